#include "settlement/SettlementWindow.h"
#include "ui/WindowPlaces.h"
#include "ui/GbkTyping.h"

#include "core/AppContext.h"
#include "core/Log.h"
#include "orders/WebService.h"
#include "platform/GbkQt.h"
#include "platform/MessageBoxes.h"
#include "platform/Printer.h"
#include "ui/FetchingIndicatorWindow.h"
#include "ui/PlaceholderEdit.h"
#include "ui/UiFonts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QUuid>

namespace lanjie {
namespace {

const QString kTitle = QStringLiteral("提示");
// How often the reservation of the repair on the board is renewed; the service keeps it five
// minutes without a renewal.
constexpr int kRenewMs = 60 * 1000;

Text NewToken()
{
    return Text(QUuid::createUuid().toByteArray(QUuid::Id128).toStdString());
}

} // namespace

SettlementWindow::SettlementWindow(AppContext& ctx, SettlementCache& cache, QWidget* parent)
    : QWidget(parent), m_ctx(ctx), m_cache(cache)
{
    setObjectName(QStringLiteral("settlementWindow"));
    setWindowTitle(QStringLiteral("工单结算"));
    // The controls take the platform's own style, which Qt applies to every widget by itself.

    // The board scrolls when a long list of materials makes the sheet taller than its place.
    m_boardArea = new QScrollArea(this);
    m_boardArea->setObjectName(QStringLiteral("sheetArea"));
    m_boardArea->setFrameShape(QFrame::NoFrame);
    m_boardArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_boardArea->setGeometry(0, 0, kWorkSheetWidth, kWorkSheetHeight);
    m_board = new QLabel;
    m_board->setObjectName(QStringLiteral("sheetBoard"));
    m_board->setGeometry(0, 0, kWorkSheetWidth, kWorkSheetHeight);
    m_boardArea->setWidget(m_board);

    m_campus = new QComboBox(this);
    m_campus->setObjectName(QStringLiteral("campusBox"));
    m_campus->setEditable(true);
    m_campus->addItems({QStringLiteral("东院"), QStringLiteral("西院")});
    m_campus->setGeometry(8, 544, 112, 35);

    m_department = new PlaceholderEdit(QStringLiteral("请输入科室,如：东十病区"), this);
    m_department->setObjectName(QStringLiteral("departmentBox"));
    m_department->setGeometry(128, 544, 264, 32);

    auto button = [this](const QString& text, const char* name, int x) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(x, 544, 200, 32);
        return b;
    };
    m_read = button(QStringLiteral("读取"), "readButton", 400);
    m_clear = button(QStringLiteral("清除"), "clearButton", 608);
    m_save = button(QStringLiteral("保存并打印"), "saveButton", 816);
    connect(m_read, &QPushButton::clicked, this, &SettlementWindow::OnRead);
    connect(m_clear, &QPushButton::clicked, this, &SettlementWindow::OnClear);
    connect(m_save, &QPushButton::clicked, this, &SettlementWindow::OnSaveAndPrint);

    m_renew = new QTimer(this);
    m_renew->setInterval(kRenewMs);
    connect(m_renew, &QTimer::timeout, this, &SettlementWindow::RenewHold);

    ShowBlank();
    SetDrawn(false);
    m_campus->setCurrentText(Gbk::toQString(ctx.login.campus));
    resize(kWidth, kHeight);
    // What is typed here is stored as GBK: a character it cannot hold is refused as it is typed.
    RefuseTextOutsideGbk(this, m_ctx.messages);
}

SettlementWindow* SettlementWindow::Open(AppContext& ctx, SettlementCache& cache)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* open = qobject_cast<SettlementWindow*>(w); open && open->isVisible()) {
            open->showNormal();
            open->raise();
            open->activateWindow();
            return open;
        }
    }
    auto* window = new SettlementWindow(ctx, cache);
    window->setAttribute(Qt::WA_DeleteOnClose);
    PlaceAndRemember(window, ctx.config, "工单结算");
    window->show();
    return window;
}

const Text& SettlementWindow::Holder()
{
    if (m_cache.holder.Empty())
        m_cache.holder = NewToken();
    return m_cache.holder;
}

// Keeps or gives back the reservation of the repair on the board, on a worker.
void SettlementWindow::SendHold(bool keep)
{
    if (!m_record)
        return;
    const ConfigFiles& config = m_ctx.config;
    NetworkStatus* network = &m_ctx.network;
    const Text number = Gbk::fromQString(m_record->orderNumber);
    m_ctx.workers.Start([&config, network, number, unit = m_ctx.login.unit, holder = Holder(), keep] {
        WebService(config, network).HoldRepair(number, unit, holder, keep);
    });
}

void SettlementWindow::RenewHold()
{
    SendHold(true);
}

// The repair on the board goes back to the service for the next asker.
void SettlementWindow::GiveBack()
{
    m_renew->stop();
    m_cache.reply.clear();
    SendHold(false);
}

void SettlementWindow::closeEvent(QCloseEvent* event)
{
    if (!m_saving)
        GiveBack();
    QWidget::closeEvent(event);
}

void SettlementWindow::Show(WorkSheetItems items)
{
    m_items = std::move(items);
    m_image = RenderWorkSheet(m_items);
    m_board->setPixmap(QPixmap::fromImage(m_image));
    m_board->setFixedSize(m_image.size());
}

void SettlementWindow::ShowBlank()
{
    m_record.reset();
    m_unpriced.clear();
    Show(BlankWorkSheet());
}

void SettlementWindow::SetDrawn(bool drawn)
{
    m_read->setEnabled(!drawn);
    m_clear->setEnabled(drawn);
    m_save->setEnabled(drawn);
}

void SettlementWindow::OnRead()
{
    // One fetch at a time: a second one would draw over the first on the same sheet.
    if (m_fetching || !m_read->isEnabled())
        return;
    m_fetching = true;
    m_read->setEnabled(false);
    m_indicator = FetchingIndicatorWindow::Open(this);

    SettlementQuery query{m_campus->currentText(), m_department->EnteredText(), m_ctx.login.unit, Holder()};
    const QString cached = m_cache.reply;
    std::shared_future<bool> marking = m_cache.marking;
    const ConfigFiles& config = m_ctx.config;
    NetworkStatus* network = &m_ctx.network;
    m_ctx.workers.StartThen(
        [&config, network, cached, query, marking] {
            if (marking.valid())
                marking.wait();
            return FetchSettlement(WebService(config, network), cached, query);
        },
        this, [this](SettlementFetchResult result) { OnFetched(std::move(result)); });
}

void SettlementWindow::OnFetched(SettlementFetchResult result)
{
    m_fetching = false;
    CloseFetchingIndicator(m_indicator);
    if (KeepSettlementReply(result.reply))
        m_cache.reply = result.reply;
    if (!result.record) {
        // Nothing waiting: the sheet and the buttons stay as they were before the press.
        m_read->setEnabled(true);
        m_ctx.messages.Show(this, kTitle, QStringLiteral("没有新工单信息"), MessageIcon::Warning);
        return;
    }
    m_record = result.record;
    m_unpriced = UnpricedMaterials(*result.record, result.prices);
    m_settleKey = NewToken();
    Show(FilledWorkSheet(*result.record, result.prices));
    SetDrawn(true);
    // An order with a material still unpriced can be read again, the same order with new prices.
    m_read->setEnabled(!m_unpriced.isEmpty());
    m_renew->start();
}

void SettlementWindow::OnClear()
{
    if (m_saving || m_fetching)
        return;
    GiveBack();
    ShowBlank();
    SetDrawn(false);
}

void SettlementWindow::OnSaveAndPrint()
{
    if (m_saving || m_fetching)
        return;
    const QString orderNumber = m_record ? m_record->orderNumber : QString();
    if (orderNumber.isEmpty()) {
        m_ctx.messages.Show(this, kTitle, QStringLiteral("未获得工单信息"), MessageIcon::Warning);
        return;
    }
    if (!m_unpriced.isEmpty()) {
        // A sheet without the price of every material would settle the repair for too little.
        m_ctx.messages.Show(this, kTitle, QString::fromUtf8(kUnpricedUtf8).arg(m_unpriced.join(QStringLiteral("、"))),
                            MessageIcon::Warning);
        return;
    }
    const auto file = WorkSheetFile(m_ctx.programFolder, orderNumber);
    if (!file)
        qCWarning(lcFiles) << "the order number" << orderNumber << "cannot name a sheet file";
    std::error_code ec;
    const bool fileWasThere = file && std::filesystem::exists(*file, ec);
    if (!file || !SaveWorkSheetImage(m_image, *file)) {
        m_ctx.messages.Show(this, kTitle, QStringLiteral("工单结算失败"), MessageIcon::Warning);
        return;
    }

    // Settled only once the service took it; the buttons wait for its answer. A fetch of a window
    // opened meanwhile waits for it too, or the service could hand out this repair once more.
    m_saving = true;
    m_read->setEnabled(false);
    m_clear->setEnabled(false);
    m_save->setEnabled(false);
    const ConfigFiles& config = m_ctx.config;
    NetworkStatus* network = &m_ctx.network;
    auto marked = std::make_shared<std::promise<bool>>();
    m_cache.marking = marked->get_future().share();
    const Text number = Gbk::fromQString(orderNumber);
    m_ctx.workers.StartThen(
        [&config, network, marked, number, unit = m_ctx.login.unit, key = m_settleKey] {
            const WebService::Settle outcome = WebService(config, network).MarkSettled(number, unit, key);
            if (outcome != WebService::Settle::Settled)
                qCWarning(lcWeb) << "the service did not take the settlement of order" << Gbk::toQString(number)
                                 << (outcome == WebService::Settle::AlreadySettled ? "(settled already)"
                                                                                   : "(not reached)");
            marked->set_value(outcome == WebService::Settle::Settled);
            return outcome;
        },
        this,
        [this, file = *file, fileWasThere](WebService::Settle outcome) { OnSettled(outcome, file, fileWasThere); });
}

void SettlementWindow::OnSettled(WebService::Settle outcome, const std::filesystem::path& file, bool fileWasThere)
{
    m_saving = false;
    if (outcome != WebService::Settle::Settled) {
        // Nothing was settled here: the sheet file just written goes again, nothing is printed.
        std::error_code ec;
        if (!fileWasThere)
            std::filesystem::remove(file, ec);
        if (outcome == WebService::Settle::AlreadySettled) {
            m_renew->stop();
            m_cache.reply.clear();
            ShowBlank();
            SetDrawn(false);
            m_ctx.messages.Show(this, kTitle, QString::fromUtf8(kAlreadySettledUtf8), MessageIcon::Warning);
        } else {
            SetDrawn(true); // still on the board, to be saved again with the same key
            m_ctx.messages.Show(this, kTitle, QString::fromUtf8(kNotSavedUtf8), MessageIcon::Warning);
        }
        return;
    }
    const QString orderNumber = m_record ? m_record->orderNumber : QString();
    const std::vector<int> pageBreaks = WorkSheetPageBreaks(m_items, kWorkSheetPageHeight);
    m_renew->stop();
    m_ctx.messages.Show(this, kTitle, QStringLiteral("工单结算成功"), MessageIcon::Information);
    m_cache.reply.clear();
    ShowBlank();
    SetDrawn(false);

    // The paper shows what was saved: the picture is read back from the file.
    const QImage saved(QString::fromStdString(file.string()));
    Printer& printer = m_ctx.printer;
    m_ctx.workers.Start([&printer, job = WorkSheetPrintJob(saved, orderNumber, pageBreaks)] {
        if (!printer.Print(job))
            qCWarning(lcOrders) << "the work sheet" << job.name << "could not be printed";
    });
}

} // namespace lanjie
