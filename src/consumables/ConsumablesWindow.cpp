/*
 * Implements the consumables window: a search box and result list on the left, and a five-field
 * record form on the right. A search, a double-clicked name or a submit runs a web-service request
 * on the context's workers, and StartThen brings the reply back to this window to fill the list or
 * the form. Two flags guard the requests. m_searching covers a running search and disables only
 * 读取, while m_busy covers a record load or submit and disables every control. Each request opens a
 * fetching indicator, which the reply closes before the operator carries on typing.
 */
#include "consumables/ConsumablesWindow.h"
#include "ui/WindowPlaces.h"
#include "ui/GbkTyping.h"

#include "core/AppContext.h"
#include "consumables/Consumables.h"
#include "orders/WebService.h"
#include "platform/GbkQt.h"
#include "platform/MessageBoxes.h"
#include "ui/FetchingIndicatorWindow.h"
#include "ui/PlaceholderEdit.h"
#include "ui/UiFonts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace lanjie {

namespace {

// Only key presses count; both the main Return key and the keypad Enter key are taken as Enter.
bool IsEnter(QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

QString SearchPrompt()
{
    return QString::fromUtf16(consumables::kSearchPrompt);
}

} // namespace

ConsumablesWindow::ConsumablesWindow(AppContext& ctx, QWidget* parent) : QWidget(parent, Qt::Window), m_ctx(ctx)
{
    setObjectName(QStringLiteral("consumablesWindow"));
    setWindowTitle(QStringLiteral("耗材管理"));
    setFixedSize(kWidth, kHeight);
    BuildControls();
    // What is typed here is stored as GBK: a character it cannot hold is refused as it is typed.
    RefuseTextOutsideGbk(this, m_ctx.messages);
}

ConsumablesWindow::~ConsumablesWindow()
{
    // Closes any indicator still open when the window goes, for instance one whose request has not
    // answered yet.
    CloseFetchingIndicator(m_searchIndicator);
    CloseFetchingIndicator(m_busyIndicator);
}

ConsumablesWindow* ConsumablesWindow::Open(AppContext& ctx)
{
    auto* window = new ConsumablesWindow(ctx);
    // The window deletes itself when closed, so the returned pointer is only good while it is
    // open.
    window->setAttribute(Qt::WA_DeleteOnClose);
    PlaceAndRemember(window, ctx.config, "耗材管理");
    window->show();
    return window;
}

void ConsumablesWindow::BuildControls()
{
    const QFont font = SongFont(24, true);

    m_search = new PlaceholderEdit(SearchPrompt(), this);
    m_search->setObjectName(QStringLiteral("searchBox"));
    m_search->setGeometry(0, 4, 200, 40);
    m_search->setFont(SongFont(16, true)); // the whole prompt fits

    // The filter turns Enter in the search box into a search; see eventFilter.
    m_search->installEventFilter(this);

    m_read = new QPushButton(QStringLiteral("读取"), this);
    m_read->setObjectName(QStringLiteral("readButton"));
    m_read->setGeometry(200, 4, 56, 40);
    m_read->setFont(font);
    connect(m_read, &QPushButton::clicked, this, &ConsumablesWindow::Search);

    m_results = new QListWidget(this);
    m_results->setObjectName(QStringLiteral("resultList"));
    m_results->setGeometry(0, 48, 256, 520);
    m_results->setFont(font);
    connect(m_results, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { LoadRecord(item->text()); });

    m_name = AddField(QStringLiteral("名称："), QStringLiteral("nameBox"), 16);
    m_initials = AddField(QStringLiteral("简拼："), QStringLiteral("initialsBox"), 64);
    m_stock = AddField(QStringLiteral("库存："), QStringLiteral("stockBox"), 112);
    m_price = AddField(QStringLiteral("单价："), QStringLiteral("priceBox"), 160);
    m_labour = AddField(QStringLiteral("人工："), QStringLiteral("labourBox"), 208);
    // Filled from the name; Tab passes it by (a click still reaches it for a correction).
    m_initials->setFocusPolicy(Qt::ClickFocus);
    // Every change of the name, whether typed or set by LoadRecord, rewrites the initials box.
    connect(m_name, &QLineEdit::textChanged, this,
            [this](const QString& name) { m_initials->setText(consumables::Initials(name)); });

    m_submit = new QPushButton(QStringLiteral("确认并提交"), this);
    m_submit->setObjectName(QStringLiteral("submitButton"));
    m_submit->setGeometry(296, 272, 208, 40);
    m_submit->setFont(font);
    m_submit->installEventFilter(this);
    connect(m_submit, &QPushButton::clicked, this, &ConsumablesWindow::Submit);

    // The initials box gets no filter and is left out of the tab order, so both Tab and the Enter
    // chain pass it by.
    for (QLineEdit* box : {m_name, m_stock, m_price, m_labour})
        box->installEventFilter(this);
    setTabOrder(m_search, m_read);
    setTabOrder(m_read, m_results);
    setTabOrder(m_results, m_name);
    setTabOrder(m_name, m_stock);
    setTabOrder(m_stock, m_price);
    setTabOrder(m_price, m_labour);
    setTabOrder(m_labour, m_submit);
}

// The caption sits at x 272 and a 176-wide box at x 336 on the same row; callers space the rows 48
// pixels apart (16, 64, ... 208).
QLineEdit* ConsumablesWindow::AddField(const QString& caption, const QString& objectName, int y)
{
    const QFont font = SongFont(24, true);
    auto* label = new QLabel(caption, this);
    label->setGeometry(272, y, 64, 40);
    label->setFont(font);
    auto* box = new QLineEdit(this);
    box->setObjectName(objectName);
    box->setGeometry(336, y, 176, 40);
    box->setFont(font);
    return box;
}

bool ConsumablesWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true swallows the Enter, so the watched widget never sees it; other events, and
    // Enter on unwatched widgets, go on to the default handling.
    if (IsEnter(event)) {
        if (watched == m_search) {
            Search();
            return true;
        }
        // name -> stock -> price -> labour -> 确认并提交, where Enter presses it.
        if (watched == m_name) {
            m_stock->setFocus();
            return true;
        }
        if (watched == m_stock) {
            m_price->setFocus();
            return true;
        }
        if (watched == m_price) {
            m_labour->setFocus();
            return true;
        }
        if (watched == m_labour) {
            m_submit->setFocus();
            return true;
        }
        // Enter on a disabled submit button is still swallowed, so nothing is sent while busy.
        if (watched == m_submit) {
            if (m_submit->isEnabled())
                m_submit->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ConsumablesWindow::UpdateButtons()
{
    // 读取 needs both flags clear; 确认并提交 waits only for m_busy, so a submit can start while a search
    // is still loading.
    m_read->setEnabled(!m_searching && !m_busy);
    m_submit->setEnabled(!m_busy);
}

void ConsumablesWindow::SetBusy(bool busy)
{
    // The focus is noted before the controls are disabled, since disabling moves it away; it is
    // given back only if it is still inside this window.
    if (busy)
        m_focusBeforeBusy = QApplication::focusWidget();
    m_busy = busy;
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_search, m_results, m_name, m_initials, m_stock, m_price, m_labour})
        w->setEnabled(!busy);
    UpdateButtons();
    if (!busy && m_focusBeforeBusy && m_focusBeforeBusy->window() == this)
        m_focusBeforeBusy->setFocus();
}

void ConsumablesWindow::CloseIndicator(QPointer<FetchingIndicatorWindow>& indicator, bool wasActive)
{
    CloseFetchingIndicator(indicator);
    // The indicator may have taken the activation (its going gives it back asynchronously, if at
    // all); the operator goes on typing here.
    if (wasActive)
        activateWindow();
}

void ConsumablesWindow::Search()
{
    // Refused without notice while another search, a load or a submit is running.
    if (m_searching || m_busy)
        return;
    m_searching = true;
    UpdateButtons();
    // Read before the indicator opens, because opening it may take the activation away from this
    // window.
    const bool wasActive = isActiveWindow();
    m_searchIndicator = FetchingIndicatorWindow::Open(this);

    // An emptied box (the prompt goes when the box takes the focus) lists everything too.
    const Text keyword = Gbk::fromQString(m_search->EnteredText());
    // Keyword and unit are copied into the worker lambda; only the context is shared by reference,
    // and the service is built on the worker thread.
    const Text unit = m_ctx.login.unit;
    AppContext& ctx = m_ctx;
    m_ctx.workers.StartThen(
        [&ctx, keyword, unit] {
            const WebService service(ctx.config, &ctx.network);
            // An empty keyword asks for the whole catalogue; any other keyword asks by name.
            return keyword.Empty() ? service.ConsumablesCatalogue(unit) : service.ConsumablesByName(keyword, unit);
        },
        this,
        [this, wasActive](const RecordsReply& reply) {
            // The old list is cleared first, so a reply without records leaves the list empty
            // under the warning.
            m_results->clear();
            if (!consumables::HasRecords(reply)) {
                // The indicator closes and 读取 comes back before the warning shows.
                CloseIndicator(m_searchIndicator, wasActive);
                m_searching = false;
                UpdateButtons();
                m_ctx.messages.Show(this, QStringLiteral("提示"), QStringLiteral("没有耗材信息"), MessageIcon::Warning);
                return;
            }
            m_results->addItems(consumables::ListedNames(reply));
            CloseIndicator(m_searchIndicator, wasActive);
            m_searching = false;
            UpdateButtons();
        });
}

void ConsumablesWindow::LoadRecord(const QString& name)
{
    if (m_busy)
        return;
    SetBusy(true);
    const bool wasActive = isActiveWindow();
    m_busyIndicator = FetchingIndicatorWindow::Open(this);

    // The listed name is sent back as the keyword; the form takes the first record of the reply.
    const Text keyword = Gbk::fromQString(name);
    const Text unit = m_ctx.login.unit;
    AppContext& ctx = m_ctx;
    m_ctx.workers.StartThen(
        [&ctx, keyword, unit] { return WebService(ctx.config, &ctx.network).ConsumablesByName(keyword, unit); }, this,
        [this, wasActive](const RecordsReply& reply) {
            if (!consumables::HasRecords(reply)) {
                CloseIndicator(m_busyIndicator, wasActive);
                SetBusy(false);
                m_ctx.messages.Show(this, QStringLiteral("提示"), QStringLiteral("没有耗材信息"), MessageIcon::Warning);
                return;
            }
            // The name first: writing it makes initials, which the service's own then replace.
            const consumables::Form form = consumables::FormOfFirstRecord(reply);
            if (form.name)
                m_name->setText(*form.name);
            if (form.initials)
                m_initials->setText(*form.initials);
            if (form.stock)
                m_stock->setText(*form.stock);
            if (form.price)
                m_price->setText(*form.price);
            if (form.labour)
                m_labour->setText(*form.labour);
            CloseIndicator(m_busyIndicator, wasActive);
            SetBusy(false);
        });
}

void ConsumablesWindow::Submit()
{
    if (m_busy)
        return;
    // Any empty box, initials included, stops the submit silently, with no message.
    for (const QLineEdit* box : {m_name, m_initials, m_stock, m_price, m_labour}) {
        if (box->text().isEmpty())
            return;
    }
    ConsumableSubmit item;
    item.name = Gbk::fromQString(m_name->text());
    item.unitPrice = Gbk::fromQString(m_price->text());
    item.labourPrice = Gbk::fromQString(m_labour->text());
    item.stock = Gbk::fromQString(m_stock->text());
    item.initials = Gbk::fromQString(m_initials->text());
    // The unit is taken from the current login.
    item.unit = m_ctx.login.unit;

    SetBusy(true);
    const bool wasActive = isActiveWindow();
    m_busyIndicator = FetchingIndicatorWindow::Open(this);
    AppContext& ctx = m_ctx;
    m_ctx.workers.StartThen(
        [&ctx, item] { return WebService(ctx.config, &ctx.network).SubmitConsumable(item); }, this,
        [this, wasActive](bool accepted) {
            CloseIndicator(m_busyIndicator, wasActive);
            SetBusy(false);
            // On failure the boxes keep their text, so the operator can submit again.
            if (!accepted) {
                m_ctx.messages.Show(this, QStringLiteral("提示"), QStringLiteral("提交失败"), MessageIcon::Warning);
                return;
            }
            m_ctx.messages.Show(this, QStringLiteral("提示"), QStringLiteral("提交成功"), MessageIcon::Information);
            // Clearing the name rewrites the initials through textChanged before they are cleared
            // outright; stock, price and labour restart at 0 rather than empty.
            m_name->clear();
            m_initials->clear();
            m_stock->setText(QStringLiteral("0"));
            m_price->setText(QStringLiteral("0"));
            m_labour->setText(QStringLiteral("0"));
        });
}

} // namespace lanjie
