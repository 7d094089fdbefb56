#include "intake/IntakeWindow.h"
#include "ui/GbkTyping.h"

#include "intake/OrderCreation.h"
#include "intake/UnfinishedOrdersWindow.h"

#include "core/AppContext.h"
#include "core/Settings.h"
#include "orders/ItemSelector.h"
#include "orders/WebService.h"
#include "platform/GbkQt.h"
#include "platform/MessageBoxes.h"
#include "ui/PlaceholderEdit.h"
#include "ui/UiFonts.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace lanjie {

namespace {

const QString kCallerPrompt = QStringLiteral("请输入来电号");
const QString kDepartmentPrompt = QStringLiteral("请输入客户名");
const QString kFieldSeparator = QStringLiteral("-|-");

struct KeySpec
{
    const char16_t* caption;
    int x;
    int y;
};
constexpr KeySpec kKeys[] = {
    {u"1", 8, 16},  {u"2", 128, 16},  {u"3", 248, 16},  {u"4", 8, 80},     {u"5", 128, 80},  {u"6", 248, 80},
    {u"7", 8, 144}, {u"8", 128, 144}, {u"9", 248, 144}, {u"删除", 8, 200}, {u"0", 128, 200}, {u"确定", 248, 200},
};

bool IsEnter(QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

// State the workers share with the window; it outlives the window while a worker holds it.
struct IntakeWindow::Shared
{
    std::mutex mutex;
    QString unfinishedReply;
};

QPoint IntakeWindowPosition(const std::vector<QPoint>& taken, const QRect& available, const QSize& frame)
{
    const QPoint first(50, 50);
    for (int step = 0; step < 20; ++step) {
        const QPoint p = first + QPoint(30, 30) * step;
        const bool fits = p.x() + frame.width() <= available.x() + available.width() &&
                          p.y() + frame.height() <= available.y() + available.height();
        if (step > 0 && !fits)
            break;
        if (std::find(taken.begin(), taken.end(), p) == taken.end())
            return p;
    }
    return first;
}

// ---- intake window -------------------------------------------------------------------------

IntakeWindow::IntakeWindow(AppContext& ctx, int pendingEntry, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_pendingEntry(pendingEntry), m_shared(std::make_shared<Shared>())
{
    setObjectName(QStringLiteral("intakeWindow"));
    setWindowTitle(QStringLiteral("岚捷平台"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kWidth, kHeight);
    move(50, 50);
    BuildControls();
    // The focus starts in the location number box, never in the caller number box: a box that
    // gained and lost the focus while empty would show its prompt.
    m_locationNumber->setFocus();

    // Opening: initialisation worker, keypad shown, no pop-up yet. The button waits for the
    // initialisation: until it has filled the window the boxes hold their prompts, and an order
    // taken then would be stored, uploaded and learned with them (the initialisation waits for
    // the order store lock, which a synchronisation holds through its request).
    StartInitialisation();
    ShowKeypad(true);
    m_create->setEnabled(false);
    PlaceBesideOtherIntakeWindows();
    // What is typed here is stored as GBK: a character it cannot hold is refused as it is typed.
    RefuseTextOutsideGbk(this, m_ctx.messages);
}

IntakeWindow::~IntakeWindow() = default;

void IntakeWindow::PlaceBesideOtherIntakeWindows()
{
    // A second caller's window must not hide the first one exactly.
    std::vector<QPoint> taken;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != this && qobject_cast<IntakeWindow*>(w) && w->isVisible())
            taken.push_back(w->pos());
    }
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect available = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
    move(IntakeWindowPosition(taken, available, frameGeometry().size()));
}

void IntakeWindow::BuildControls()
{
    m_caller = new PlaceholderEdit(kCallerPrompt, this);
    m_caller->setObjectName(QStringLiteral("callerBox"));
    m_caller->setGeometry(8, 16, 360, 48);
    m_caller->setFont(SongFont(28, true));
    m_caller->SetTextColor(QColor(255, 0, 0));
    connect(m_caller, &QLineEdit::textChanged, this, &IntakeWindow::OnCallerChanged);

    m_department = new PlaceholderEdit(kDepartmentPrompt, this);
    m_department->setObjectName(QStringLiteral("departmentBox"));
    m_department->setGeometry(8, 72, 360, 48);
    QFont departmentFont = SongFont(28, true);
    departmentFont.setFamilies(QStringList{QStringLiteral("NSimSun"), QStringLiteral("新宋体")} +
                               departmentFont.families());
    m_department->setFont(departmentFont);
    m_department->SetTextColor(QColor(0, 0, 255));

    m_locationNumber = new QLineEdit(this);
    m_locationNumber->setObjectName(QStringLiteral("locationNumberBox"));
    m_locationNumber->setGeometry(8, 128, 112, 80);
    m_locationNumber->setFont(SongFont(32, true));
    m_locationNumber->installEventFilter(this);

    m_location = new QComboBox(this);
    m_location->setObjectName(QStringLiteral("locationCombo"));
    m_location->setGeometry(120, 149, 256, 41);
    m_location->setFont(SongFont(24, true));

    m_chooseItem = new QPushButton(QStringLiteral("选择项目"), this);
    m_chooseItem->setObjectName(QStringLiteral("chooseItemButton"));
    m_chooseItem->setGeometry(16, 209, 344, 55);
    m_chooseItem->setFont(SongFont(28, true));
    m_chooseItem->setAutoDefault(false);
    connect(m_chooseItem, &QPushButton::clicked, this, &IntakeWindow::OnChooseItem);

    m_content = new QPlainTextEdit(this);
    m_content->setObjectName(QStringLiteral("contentBox"));
    m_content->setGeometry(0, 272, 368, 128);
    m_content->setFont(SongFont(24, true));
    m_content->installEventFilter(this);

    m_create = new QPushButton(QStringLiteral("确定并下单"), this);
    m_create->setObjectName(QStringLiteral("createButton"));
    m_create->setGeometry(104, 408, 176, 64);
    m_create->setFont(SongFont(28, true));
    m_create->setAutoDefault(false);
    m_create->installEventFilter(this);
    connect(m_create, &QPushButton::clicked, this, &IntakeWindow::OnCreateClicked);

    m_keypad = new QGroupBox(this);
    m_keypad->setObjectName(QStringLiteral("keypad"));
    m_keypad->setGeometry(392, 208, 360, 256);
    // Shown, the keypad lies over the item and order buttons: paint it opaque.
    m_keypad->setAutoFillBackground(true);
    for (const KeySpec& key : kKeys) {
        const QString caption = QString::fromUtf16(key.caption);
        auto* button = new QPushButton(caption, m_keypad);
        button->setObjectName(QStringLiteral("key_") + caption);
        button->setGeometry(key.x, key.y, 96, 48);
        button->setFont(SongFont(28, true));
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::NoFocus); // typing on the keypad keeps the focus where it is
        connect(button, &QPushButton::clicked, this, [this, caption] { OnKeypad(caption); });
    }
    m_keypad->raise();

    m_lookupTimer = new QTimer(this);
    m_lookupTimer->setObjectName(QStringLiteral("lookupTimer"));
    connect(m_lookupTimer, &QTimer::timeout, this, &IntakeWindow::OnLookupTimer);
}

QPushButton* IntakeWindow::KeypadButton(const QString& caption) const
{
    return m_keypad->findChild<QPushButton*>(QStringLiteral("key_") + caption);
}

bool IntakeWindow::KeypadShown() const
{
    return m_keypad->x() == 8;
}

void IntakeWindow::ShowKeypad(bool shown)
{
    m_keypad->move(shown ? 8 : width(), m_keypad->y());
}

void IntakeWindow::StartInitialisation()
{
    AppContext& ctx = m_ctx;
    // The number this window opened for: while the worker waits for the lock the next call may
    // already have made another number the current one.
    const QString caller = Gbk::toQString(ctx.mainWindow.caller.Get());
    ctx.workers.StartThen(
        [&ctx] {
            // Under the order store lock, like every routine that fills a window from the shared
            // state. The window is filled by a queued call: waiting for the window thread while
            // holding the lock could stall every order routine when that thread is busy elsewhere
            // (closing the program waits for the workers).
            std::lock_guard lock(ctx.orders.Lock());
            QStringList locations;
            for (const Text& entry : ReadLocations(ctx.config))
                locations << Gbk::toQString(entry);
            return locations;
        },
        this, [this, caller](const QStringList& locations) { ApplyInitialisation(caller, locations); });
}

void IntakeWindow::ApplyInitialisation(const QString& caller, const QStringList& locations)
{
    m_caller->setText(caller);    // fires the lookup
    m_locationNumber->setFocus(); // shows the keypad
    ShowKeypad(true);
    m_location->clear();
    m_location->addItems(locations);
    if (m_location->count() > 0)
        m_location->setCurrentIndex(0);
    m_initialised = true;
    m_create->setEnabled(true);
}

void IntakeWindow::OnCallerChanged(const QString& text)
{
    if (text == kCallerPrompt)
        return;
    QString department = kDepartmentPrompt;
    if (!text.isEmpty()) {
        const Text found = WardDepartment(m_ctx.config, Gbk::fromQString(text));
        if (!found.Empty())
            department = Gbk::toQString(found);
    }
    if (department == kDepartmentPrompt && text.startsWith(QStringLiteral("61")) && text.size() > 4) {
        // Extension numbers arrive with the exchange's "61" in front: look up the short form,
        // which fills the department and asks for the unfinished orders itself.
        m_caller->setText(text.mid(2));
        return;
    }
    m_department->setText(department);
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->unfinishedReply.clear();
    }
    if (text.size() >= 4)
        StartUnfinishedOrdersRequest(text);
}

void IntakeWindow::StartUnfinishedOrdersRequest(const QString& number)
{
    std::shared_ptr<Shared> shared = m_shared;
    AppContext& ctx = m_ctx;
    const Text caller = Gbk::fromQString(number);
    ctx.workers.StartThen(
        [shared, &ctx, caller] {
            const RecordsReply reply = WebService(ctx.config, &ctx.network).UnfinishedOrders(caller);
            std::lock_guard lock(shared->mutex);
            shared->unfinishedReply = Gbk::toQString(reply.text);
        },
        this, [this] { m_lookupTimer->start(500); });
}

void IntakeWindow::OnLookupTimer()
{
    QString reply;
    {
        std::lock_guard lock(m_shared->mutex);
        reply = m_shared->unfinishedReply;
    }
    if (reply.contains(kFieldSeparator)) {
        if (!m_unfinished)
            m_unfinished = new UnfinishedOrdersWindow(this);
        m_unfinished->ShowReply(m_department->EnteredText(), reply);
        m_unfinished->show();
        m_unfinished->PlaceOnScreenOf(this);
    }
    m_lookupTimer->stop();
}

void IntakeWindow::OnKeypad(const QString& caption)
{
    if (caption == QStringLiteral("删除")) {
        m_locationNumber->clear();
    } else if (caption == QStringLiteral("确定")) {
        ShowKeypad(false);
        m_content->setFocus();
        AppendContent(m_locationNumber->text() + m_location->currentText() + QStringLiteral("："));
    } else {
        m_locationNumber->setText(m_locationNumber->text() + caption);
    }
}

QString IntakeWindow::ContentText() const
{
    // The edit control keeps paragraphs; the order keeps the CR LF line ends it was typed with.
    return m_content->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

void IntakeWindow::AppendContent(const QString& text)
{
    QString content = m_content->toPlainText() + text;
    content.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_content->setPlainText(content);
    m_content->moveCursor(QTextCursor::End);
}

void IntakeWindow::OnChooseItem()
{
    ItemSelector selector(m_ctx.config, this);
    connect(&selector, &ItemSelector::ItemChosen, this, [this](const QString& item) { AppendContent(item); });
    selector.exec();
}

bool IntakeWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_locationNumber && event->type() == QEvent::FocusIn)
        ShowKeypad(true);
    if (IsEnter(event)) {
        if (watched == m_locationNumber) {
            // As the keypad's 确定: the location goes into the content before the operator types
            // there, and the keypad no longer covers the content box.
            OnKeypad(QStringLiteral("确定"));
            return true;
        }
        if (watched == m_content) {
            m_create->setFocus();
            return true;
        }
        if (watched == m_create) {
            if (m_create->isEnabled())
                m_create->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void IntakeWindow::OnCreateClicked()
{
    if (!m_create->isEnabled() || !m_initialised)
        return;
    // A box showing its prompt is empty: the prompt is never stored, uploaded or learned.
    const QString caller = m_caller->EnteredText();
    const QString department = m_department->EnteredText();
    const QString content = ContentText();

    // The ward phone directory learns every number with its department, also for a refused order.
    if (!caller.isEmpty() && !department.isEmpty())
        LearnWardDepartment(m_ctx.config, Gbk::fromQString(caller), Gbk::fromQString(department));

    const bool accepted = !content.isEmpty() || !department.isEmpty() || !caller.isEmpty();
    if (!accepted) {
        m_ctx.messages.Show(this, QStringLiteral("提示"), QStringLiteral("请输入内容"), MessageIcon::Error);
        return;
    }
    m_create->setEnabled(false); // one window creates at most one order
    // The window closes itself when the order is made; no modal selector may be open then.
    m_chooseItem->setEnabled(false);

    const NewOrder order{Gbk::fromQString(department), Gbk::fromQString(caller),
                         Gbk::fromQString(m_locationNumber->text() + m_location->currentText()),
                         Gbk::fromQString(content)};
    AppContext& ctx = m_ctx;
    const int pendingEntry = m_pendingEntry;
    ctx.workers.StartThen([&ctx, order, pendingEntry] { RunOrderCreation(ctx, order, pendingEntry); }, this,
                          [this] { close(); });
}

void IntakeWindow::closeEvent(QCloseEvent* event)
{
    if (m_unfinished)
        m_unfinished->close();
    QDialog::closeEvent(event);
}

void OpenIntakeWindow(AppContext& ctx, QWidget* parent, bool modal, int pendingEntry)
{
    auto* window = new IntakeWindow(ctx, pendingEntry, modal ? nullptr : parent);
    if (modal) {
        window->exec();
        return;
    }
    window->show();
}

} // namespace lanjie
