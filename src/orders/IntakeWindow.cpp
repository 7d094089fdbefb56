/*
 * Takes a phone order: the caller number box looks up the department in the ward phone directory
 * and asks the web service for that caller's unfinished orders, the keypad builds the location,
 * and the content box collects free text and catalogue items. Work that touches the order store or
 * the network runs on workers. Results come back through OnWindowThread, which drops them once the
 * window is gone. The unfinished-orders reply passes through Shared under its mutex and is shown
 * 500 ms later by the lookup timer. Creating an order fills a new store row under the store lock,
 * saves today's day file, uploads unless the login is local, and then closes the window.
 */
#include "orders/IntakeWindow.h"

#include "app/AppContext.h"
#include "app/UiFonts.h"
#include "orders/DayFile.h"
#include "orders/ItemSelector.h"
#include "orders/WebService.h"
#include "platform/Clock.h"
#include "platform/GbkQt.h"
#include "platform/MessageBoxes.h"
#include "platform/SoundPlayer.h"
#include "ui/PlaceholderEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace lanjie {

namespace {

// Both prompts are compared against box contents. A box whose text equals its prompt counts as
// empty: OnCallerChanged ignores it and OnCreateClicked treats it as no input.
const QString kCallerPrompt = QStringLiteral("请输入来电号");
const QString kDepartmentPrompt = QStringLiteral("请输入客户名");
// The reply is split into records first, then each record into fields. "a-|-b-||-c-|-d" gives the
// records "a-|-b" and "c-|-d".
const QString kRecordSeparator = QStringLiteral("-||-");
const QString kFieldSeparator = QStringLiteral("-|-");

struct KeySpec
{
    const char16_t* caption;
    int x;
    int y;
};
// Positions are in keypad coordinates, a three-wide grid of 96×48 buttons. The caption is also the
// button's object name suffix and the value OnKeypad acts on.
constexpr KeySpec kKeys[] = {
    {u"1", 8, 16},  {u"2", 128, 16},  {u"3", 248, 16},  {u"4", 8, 80},     {u"5", 128, 80},  {u"6", 248, 80},
    {u"7", 8, 144}, {u"8", 128, 144}, {u"9", 248, 144}, {u"删除", 8, 200}, {u"0", 128, 200}, {u"确定", 248, 200},
};

// Accepts both the main Return key and the numeric pad's Enter.
bool IsEnter(QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Runs fn on the window thread while the window still exists; callable from any thread.
template <typename Fn>
void OnWindowThread(const QPointer<IntakeWindow>& window, Fn fn, Qt::ConnectionType type = Qt::QueuedConnection)
{
    // The call is queued on the application object, not the window, so it can be posted after the
    // window is deleted; the QPointer check on the window thread then skips fn.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [window, fn = std::move(fn)]() mutable {
            if (window)
                fn(window.data());
        },
        type);
}

} // namespace

// State the workers share with the window; it outlives the window while a worker holds it.
struct IntakeWindow::Shared
{
    // Guards unfinishedReply. Workers hold Shared through a shared_ptr, so a reply arriving after
    // the window closes writes into memory that still exists.
    std::mutex mutex;
    QString unfinishedReply;
};

// ---- unfinished orders pop-up --------------------------------------------------------------

UnfinishedOrdersWindow::UnfinishedOrdersWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("unfinishedOrdersWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(380, 490);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("unfinishedList"));
    m_list->setGeometry(0, 0, 376, 464);
    m_list->setFont(SongFont(20, false));
    // Places the pop-up in the bottom-right corner, 30 px above the screen edge; on a 1920×1080
    // screen it lands at (1540, 560).
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        move(s.width() - width(), s.height() - height() - 30);
    }
}

void UnfinishedOrdersWindow::ShowReply(const QString& department, const QString& reply)
{
    setWindowTitle(department + QStringLiteral("未完成记录"));
    m_list->clear();
    for (const QString& record : reply.split(kRecordSeparator)) {
        const QStringList fields = record.split(kFieldSeparator);
        // Every record with at least two fields is shown; a trailing empty record from a final
        // separator is skipped here.
        if (fields.size() < 2)
            continue; // outside the reply format
        // Inserting at row 0 reverses the reply order, so "a——b", "c——d" lists "c——d" on top.
        m_list->insertItem(0, fields[0] + QStringLiteral("——") + fields[1]);
    }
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
    // Controls must exist before the focus is set and before the initialisation worker can post
    // back to them.
    BuildControls();
    // The focus starts in the location number box, never in the caller number box: a box that
    // gained and lost the focus while empty would show its prompt.
    m_locationNumber->setFocus();

    // Opening: initialisation worker, keypad shown, no pop-up yet, the button enabled.
    StartInitialisation();
    ShowKeypad(true);
    m_create->setEnabled(true);
}

IntakeWindow::~IntakeWindow() = default;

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
    // The location number, content box and create button are filtered so Enter moves along that
    // chain (see eventFilter).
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
    // Raised above the item and order buttons, which it overlaps once moved to x 8.
    m_keypad->raise();

    // Not single-shot: OnLookupTimer stops it, so it fires once per start, 500 ms after a reply
    // arrives.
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
    // The keypad is never hidden, only moved; x 8 means on screen.
    return m_keypad->x() == 8;
}

void IntakeWindow::ShowKeypad(bool shown)
{
    // Hiding moves the keypad to x = window width, just past the right edge, keeping its y of 208.
    m_keypad->move(shown ? 8 : width(), m_keypad->y());
}

void IntakeWindow::StartInitialisation()
{
    QPointer<IntakeWindow> self(this);
    AppContext& ctx = m_ctx;
    ctx.workers.Start([self, &ctx] {
        // Under the order store lock, like every routine that fills a window from the shared
        // state. The window is filled by a queued call: waiting for the window thread while
        // holding the lock could stall every order routine when that thread is busy elsewhere
        // (closing the program waits for the workers).
        std::lock_guard lock(ctx.orders.Lock());
        // The caller number comes from the main window's state, read under the store lock.
        const QString caller = Gbk::toQString(ctx.mainWindow.caller.Get());
        QStringList locations;
        for (const Text& entry : ctx.config.ReadList(ConfigFile::System, "位置"_gbk, "位置"_gbk, "位置"_gbk))
            locations << Gbk::toQString(entry);
        // The values are copied into the queued call, so the window needs no lock to apply them.
        OnWindowThread(self, [caller, locations](IntakeWindow* w) { w->ApplyInitialisation(caller, locations); });
    });
}

void IntakeWindow::ApplyInitialisation(const QString& caller, const QStringList& locations)
{
    // setText emits textChanged at once, so OnCallerChanged runs before the next line.
    m_caller->setText(caller);    // fires the lookup
    m_locationNumber->setFocus(); // shows the keypad
    // setFocus on a box that already has the focus sends no FocusIn, so the keypad is shown here
    // as well.
    ShowKeypad(true);
    m_location->clear();
    m_location->addItems(locations);
    if (m_location->count() > 0)
        m_location->setCurrentIndex(0);
    m_initialised = true;
}

void IntakeWindow::OnCallerChanged(const QString& text)
{
    if (text == kCallerPrompt)
        return;
    QString department = kDepartmentPrompt;
    if (!text.isEmpty()) {
        // The directory is keyed by the caller number; an empty result keeps the department
        // prompt.
        const Text found = m_ctx.config.Read(ConfigFile::Phone, "病区电话"_gbk, Gbk::fromQString(text));
        if (!found.Empty())
            department = Gbk::toQString(found);
    }
    // With "612345" the box becomes "2345", and that nested OnCallerChanged does the lookup and
    // request. Each pass removes two characters and needs more than four left, so "616161" stops
    // at "6161".
    if (department == kDepartmentPrompt && text.startsWith(QStringLiteral("61")) && text.size() > 4) {
        // Extension numbers arrive with the exchange's "61" in front: look up the short form,
        // which fills the department and asks for the unfinished orders itself.
        m_caller->setText(text.mid(2));
        return;
    }
    m_department->setText(department);
    {
        // Cleared before a new request so the timer never shows the previous number's reply under
        // the new department.
        std::lock_guard lock(m_shared->mutex);
        m_shared->unfinishedReply.clear();
    }
    // Numbers shorter than four characters never ask the service.
    if (text.size() >= 4)
        StartUnfinishedOrdersRequest(text);
}

void IntakeWindow::StartUnfinishedOrdersRequest(const QString& number)
{
    QPointer<IntakeWindow> self(this);
    std::shared_ptr<Shared> shared = m_shared;
    AppContext& ctx = m_ctx;
    const Text caller = Gbk::fromQString(number);
    ctx.workers.Start([self, shared, &ctx, caller] {
        // The network call runs on the worker, not the window thread; its GBK text is stored, then
        // the timer is started on the window thread.
        const RecordsReply reply = WebService(ctx.config, &ctx.network).UnfinishedOrders(caller);
        {
            std::lock_guard lock(shared->mutex);
            shared->unfinishedReply = Gbk::toQString(reply.text);
        }
        OnWindowThread(self, [](IntakeWindow* w) { w->m_lookupTimer->start(500); });
    });
}

void IntakeWindow::OnLookupTimer()
{
    QString reply;
    {
        std::lock_guard lock(m_shared->mutex);
        reply = m_shared->unfinishedReply;
    }
    // Only a reply holding at least one field separator opens the pop-up; anything else is dropped
    // silently.
    if (reply.contains(kFieldSeparator)) {
        // Created on first use and reused for later replies while it exists.
        if (!m_unfinished)
            m_unfinished = new UnfinishedOrdersWindow(this);
        m_unfinished->ShowReply(m_department->text(), reply);
        m_unfinished->show();
    }
    m_lookupTimer->stop();
}

void IntakeWindow::OnKeypad(const QString& caption)
{
    if (caption == QStringLiteral("删除")) {
        // Clears the whole number, not one digit.
        m_locationNumber->clear();
    } else if (caption == QStringLiteral("确定")) {
        ShowKeypad(false);
        m_content->setFocus();
        // With location number "12" and combo text "X", appends "12X：" to the content.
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
    // Catalogue items end in CR LF; the edit is given plain LF, and ContentText turns each LF back
    // into CR LF, so "Y\r\n" round-trips unchanged.
    content.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_content->setPlainText(content);
    m_content->moveCursor(QTextCursor::End);
}

void IntakeWindow::OnChooseItem()
{
    ItemSelector selector(m_ctx.config, this);
    connect(&selector, &ItemSelector::ItemChosen, this, [this](const QString& item) { AppendContent(item); });
    // exec blocks until the selector closes; ItemChosen appends the item before the selector
    // accepts.
    selector.exec();
}

bool IntakeWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Not consumed: the box still receives its focus event.
    if (watched == m_locationNumber && event->type() == QEvent::FocusIn)
        ShowKeypad(true);
    if (IsEnter(event)) {
        if (watched == m_locationNumber) {
            m_content->setFocus();
            // Returning true swallows Enter, so Enter in the content box moves on instead of
            // starting a new line.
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
    // Guards against a click queued before the button was disabled.
    if (!m_create->isEnabled())
        return;
    const QString caller = m_caller->text();
    const QString department = m_department->text();
    const QString content = ContentText();

    // The ward phone directory learns every number, whatever the boxes hold.
    m_ctx.config.Write(ConfigFile::Phone, "病区电话"_gbk, Gbk::fromQString(caller), Gbk::fromQString(department));

    // Any one of content, a looked-up department or a typed caller is enough.
    const bool accepted = !content.isEmpty() || department != kDepartmentPrompt || caller != kCallerPrompt;
    if (!accepted) {
        m_ctx.messages.Show(this, QStringLiteral("提示"), QStringLiteral("请输入内容"), MessageIcon::Error);
        return;
    }
    m_create->setEnabled(false); // one window creates at most one order
    // The window closes itself when the order is made; no modal selector may be open then.
    m_chooseItem->setEnabled(false);

    struct NewOrder
    {
        Text department, caller, location, content;
    };
    // Converted to GBK on the window thread and copied by value into the worker, which never
    // touches the widgets.
    const NewOrder order{Gbk::fromQString(department), Gbk::fromQString(caller),
                         Gbk::fromQString(m_locationNumber->text() + m_location->currentText()),
                         Gbk::fromQString(content)};
    QPointer<IntakeWindow> self(this);
    AppContext& ctx = m_ctx;
    const int pendingEntry = m_pendingEntry;
    ctx.workers.Start([self, &ctx, order, pendingEntry] {
        {
            std::lock_guard lock(ctx.orders.Lock());
            OrderStore& store = ctx.orders;
            // Columns 0 to 5 hold row number, call time, department, caller, location and content.
            const int r = store.AppendRow();
            ctx.mainWindow.lastRowIndex = r;
            const Text callTime = ctx.clock.NowText();
            store.SetCellText(r, 0, Text::Number(r));
            store.SetCellText(r, 1, callTime);
            store.SetCellText(r, 2, order.department);
            store.SetCellText(r, 3, order.caller);
            store.SetCellText(r, 4, order.location);
            store.SetCellText(r, 5, order.content);
            store.SetCurrentCell(r, 0);
            // Repaints column 0 of every row from the header down in the header grey, not only the
            // new row.
            for (int row = 0; row <= r; ++row)
                store.SetBackground(row, 0, 0, kHeaderGrey);
            SetOrderStateColour(store, r, OrderState::NotDispatched);
            ApplyOrderRowTextStyle(store, r);
            // A pending entry of 0 means the window was not opened for one.
            if (pendingEntry != 0 && ctx.hooks.removePendingEntry)
                ctx.hooks.removePendingEntry(pendingEntry);
            // Saved while the lock is still held, so the file contains the new row.
            dayfile::SaveToday(store, ctx.programFolder, ctx.clock);
            if (!ctx.login.localLogin) {
                // The upload carries the call time of column 1: the service finds the order by it
                // when the dispatch is reported, so a second passing in between must not change it.
                WebService(ctx.config, &ctx.network)
                    .UploadOrder({callTime, order.department, order.caller, order.location, order.content,
                                  ctx.login.campus, ctx.login.unit});
            }
            ctx.sound.Play(ctx.programFolder / "提示音.MP3");
        }
        // Posted after the lock is released so the window thread never waits on the store.
        OnWindowThread(self, [](IntakeWindow* w) { w->close(); });
    });
}

void IntakeWindow::closeEvent(QCloseEvent* event)
{
    // The pop-up is a separate top-level window, so it has to be closed together with the intake
    // window.
    if (m_unfinished)
        m_unfinished->close();
    QDialog::closeEvent(event);
}

void OpenIntakeWindow(AppContext& ctx, QWidget* parent, bool modal, int pendingEntry)
{
    // A modal window gets no parent, and exec blocks the caller until it closes. Either way
    // WA_DeleteOnClose deletes the window when it closes.
    auto* window = new IntakeWindow(ctx, pendingEntry, modal ? nullptr : parent);
    if (modal) {
        window->exec();
        return;
    }
    window->show();
}

} // namespace lanjie
