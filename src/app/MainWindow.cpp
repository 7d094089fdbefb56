/*
 * Runs the main window. Down the left side are the roll-up menu, a picture box, the operator
 * label, the pending-call list and the clock. The order grid sits in a frame on the right, and the
 * progress bar and status and display labels run along the bottom. The constructor builds and
 * wires the controls, prepares the grid and restores today's pending callers, then runs the
 * start-up load on a worker and starts a synchronisation once it finishes. A one-second clock tick
 * refreshes the clock, resends the outbox and periodically synchronises again. Most menu, call and
 * gateway actions go through the context's hooks, and each is checked before use because any hook
 * may be empty.
 */
#include "app/MainWindow.h"

#include "app/PendingCallFile.h"
#include "app/SideToolbar.h"
#include "core/AppContext.h"
#include "core/Settings.h"
#include "orders/OrderGridView.h"
#include "orders/OrderTableModel.h"
#include "orders/ServiceOutbox.h"
#include "orders/StartUpLoad.h"
#include "platform/Clock.h"
#include "platform/GbkQt.h"
#include "platform/MessageBoxes.h"
#include "platform/NetworkStatus.h"
#include "platform/SoundPlayer.h"
#include "ui/RollUpMenu.h"
#include "ui/UiFonts.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPixmap>
#include <QProgressBar>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace lanjie {

namespace {

// The two state colours shared by the status label (network) and the display label.
const QColor kConnectedBlue(0, 0, 255);
const QColor kDisconnectedRed(255, 0, 0);

// Clamps a negative width or height to 0. LayoutForSize subtracts from the window size, so a small
// window can go negative: at height 60 the order frame's height is 60 - 2*40 = -20 and becomes 0.
QRect Sized(const QRect& r)
{
    return QRect(r.x(), r.y(), std::max(r.width(), 0), std::max(r.height(), 0));
}

// The roll-up menu: groups of captions, each item with its action.
struct MainMenuItem
{
    QString caption;
    // A None item is looked up in the hooks' action map like any other; with no entry, a click
    // only passes the rights check and does nothing.
    MenuAction action = MenuAction::None;
};
struct MainMenuGroup
{
    QString caption;
    QString hint;
    std::vector<MainMenuItem> items;
};

// Built once on first use. The order of the groups gives the group indices in the roll-up menu,
// and BuildMenu opens only group 0.
const std::vector<MainMenuGroup>& MainMenuTable()
{
    using A = MenuAction;
    static const std::vector<MainMenuGroup> table = {
        {QStringLiteral("工作记录"),
         QStringLiteral("当日工作表"),
         {{QStringLiteral("总记录"), A::Synchronise},
          {QStringLiteral("维修中心"), A::None},
          {QStringLiteral("设备处"), A::None},
          {QStringLiteral("信息中心"), A::None},
          {QStringLiteral("电梯班"), A::None},
          {QStringLiteral("空调班"), A::None},
          {QStringLiteral("总机班"), A::None},
          {QStringLiteral("保卫处"), A::None},
          {QStringLiteral("基建处"), A::None}}},
        {QStringLiteral("历史记录"), QString(), {{QStringLiteral("历史记录"), A::History}, {QString(), A::None}}},
        {QStringLiteral("工单管理"),
         QStringLiteral("绩效审核"),
         {{QStringLiteral("绩效审核"), A::Performance},
          {QStringLiteral("科室审核"), A::None},
          {QStringLiteral("工单结算"), A::Settlement},
          {QStringLiteral("耗材管理"), A::Consumables}}},
        {QStringLiteral("设置"),
         QString(),
         {{QStringLiteral("项目操作"), A::ItemAdd},
          {QStringLiteral("人员操作"), A::Personnel},
          {QStringLiteral("位置操作"), A::Locations},
          {QStringLiteral("电话转接"), A::Forwarding},
          {QStringLiteral("留言列表"), A::Voicemail},
          {QStringLiteral("登录微信"), A::GatewayLogin},
          {QStringLiteral("关于"), A::About}}},
    };
    return table;
}

} // namespace

// The positions at design size. The menu's 152 plus the frame's 1016 gives 1168 wide, and the
// progress bar ending at 656 + 40 gives 696 high.
MainWindowLayout DesignLayout()
{
    MainWindowLayout l;
    l.menu = QRect(0, 0, 152, 296);
    l.picture = QRect(0, 304, 152, 152);
    l.operatorLabel = QRect(0, 464, 152, 40);
    l.pendingList = QRect(0, 504, 152, 104);
    l.clockLabel = QRect(0, 608, 152, 48);
    l.orderFrame = QRect(152, 0, 1016, 656);
    l.orderGrid = QRect(4, 8, 1004, 632);
    l.progressBar = QRect(-8, 656, 1144, 40);
    l.statusLabel = QRect(0, 666, 1136, 24);
    l.displayLabel = QRect(8, 666, 144, 24);
    return l;
}

// Stretches the frame and grid to the window, pins the bottom row to the bottom edge and stacks
// the left column upward from the status label. The menu gets whatever height is left. For 1280 by
// 800: frame 1128 by 720, grid 1118 by 710, progress bar top 760, status and display top 736,
// clock 688, pending list 584, operator label 544, picture 392, so the menu is 392 high.
MainWindowLayout LayoutForSize(int width, int height)
{
    MainWindowLayout l = DesignLayout();
    l.orderFrame.setWidth(width - l.menu.width());
    // Leaves two progress-bar heights at the bottom: one for the status row and one for the bar
    // itself.
    l.orderFrame.setHeight(height - 2 * l.progressBar.height());
    l.orderGrid.setWidth(l.orderFrame.width() - 10);
    l.orderGrid.setHeight(l.orderFrame.height() - 10);
    l.progressBar.setWidth(width);
    l.progressBar.moveTop(height - l.progressBar.height());
    l.statusLabel.setWidth(l.progressBar.width());
    l.statusLabel.moveTop(l.progressBar.top() - l.statusLabel.height());
    l.displayLabel.setWidth(l.pendingList.width());
    l.displayLabel.moveTop(l.statusLabel.top());
    l.clockLabel.moveTop(l.statusLabel.top() - l.clockLabel.height());
    l.pendingList.moveTop(l.clockLabel.top() - l.pendingList.height());
    l.operatorLabel.moveTop(l.pendingList.top() - l.operatorLabel.height());
    l.picture.moveTop(l.operatorLabel.top() - l.picture.height());
    l.menu.setHeight(l.picture.top());
    return l;
}

MainWindow::MainWindow(AppContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("岚捷平台"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);

    // The controls must exist before any signal can reach handlers that use them.
    BuildControls();
    ConnectOrderEvents();
    // Each request to the service reports from its own thread; the label follows on this one.
    connect(&m_ctx.network, &NetworkStatus::Changed, this, &MainWindow::ShowNetworkState);
    // So does the number of uploads and reports waiting for the service.
    connect(&m_ctx.outbox, &Outbox::WaitingChanged, this, &MainWindow::ShowNetworkState, Qt::QueuedConnection);

    // Creation, in this order.
    PrepareGrid();
    // Row 0 is always the manual entry. Restored and new callers start at row 1, which is why
    // PendingNumbers and RemovePendingEntry skip row 0.
    m_pending->addItem(QStringLiteral("手动添加"));
    // Callers still waiting when the program last closed today; before the voice box opens, so a
    // new call lands above them.
    RestorePendingCalls();
    m_operator->setText(QStringLiteral("操作：") + Gbk::toQString(m_ctx.login.operatorName));
    // Reads the attendant settings into the shared main-window values before the voice box may be
    // opened.
    ReadAttendantSettings();
    // The voice box is opened only for an operator with full rights, and only when a subsystem
    // supplied the hook.
    if (m_ctx.login.FullRights() && m_ctx.hooks.openVoiceBox)
        m_ctx.hooks.openVoiceBox();
    // Last, so the load runs against a grid and store that are already prepared.
    StartStartUpLoad();

    resize(kMainWindowWidth, kMainWindowHeight);
    // Shown at once rather than after the first tick; the tick counter starts with the timer.
    UpdateClockLabel();
    m_clockTimer->start();
}

MainWindow::~MainWindow() = default;

// Creates every child widget and places it at design size; resizeEvent later applies the real
// layout. The picture box, progress bar, status label and grid viewport get this window as their
// event filter, so their clicks arrive in eventFilter.
void MainWindow::BuildControls()
{
    const MainWindowLayout design = DesignLayout();

    m_menu = new RollUpMenu(this);
    m_menu->setObjectName(QStringLiteral("rollUpMenu"));
    BuildMenu();

    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("pictureBox"));
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setScaledContents(true);
    m_picture->installEventFilter(this);

    m_operator = new QLabel(this);
    m_operator->setObjectName(QStringLiteral("operatorLabel"));
    m_operator->setFont(SongFont(20, true));
    m_operator->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);

    m_pending = new QListWidget(this);
    m_pending->setObjectName(QStringLiteral("pendingCallList"));
    m_pending->setFont(SongFont(21, true));
    connect(m_pending, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { OnPendingCallChosen(m_pending->row(item)); });

    m_clock = new QLabel(this);
    m_clock->setObjectName(QStringLiteral("clockLabel"));
    m_clock->setFont(SongFont(19, true));
    m_clock->setAlignment(Qt::AlignCenter);

    m_frame = new QGroupBox(this);
    m_frame->setObjectName(QStringLiteral("orderFrame"));

    // The model reads the shared order store held by the context.
    m_model = new OrderTableModel(m_ctx.orders, this);
    m_grid = new QTableView(m_frame);
    m_grid->setObjectName(QStringLiteral("orderGrid"));
    m_grid->setModel(m_model);
    SetUpOrderGridView(m_grid);
    // Mouse presses land on the viewport, not the view, so the filter is installed there to see
    // right clicks.
    m_grid->viewport()->installEventFilter(this);
    connect(m_grid, &QTableView::clicked, this,
            [this](const QModelIndex& index) { OnGridCellClicked(index.row(), index.column()); });
    // The model names the current cell. A row or column outside the grid (such as -1 for none)
    // clears the current cell and the selection instead of pointing at a cell that does not exist.
    connect(m_model, &OrderTableModel::currentCellChanged, this, [this](int row, int column) {
        if (row < 0 || column < 0 || row >= m_model->rowCount() || column >= m_model->columnCount()) {
            m_grid->selectionModel()->clearCurrentIndex();
            m_grid->clearSelection();
            return;
        }
        // Current without selecting: the cell keeps its state colour, the focus frame marks it.
        const QModelIndex index = m_model->index(row, column);
        m_grid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        m_grid->scrollTo(index);
    });

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progressBar"));
    // A 0 to 100 range until the first ProgressChanged sets the real maximum.
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->installEventFilter(this);

    // Transparent labels: no background of their own, the window shows through.
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    m_status->setFont(SongFont(19, true));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setCursor(Qt::PointingHandCursor);
    m_status->installEventFilter(this);

    m_display = new QLabel(QStringLiteral("显示屏未连接"), this);
    m_display->setObjectName(QStringLiteral("displayLabel"));
    m_display->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    // Red and "not connected" until gateway or display text turns it blue or another colour.
    SetLabelColour(m_display, kDisconnectedRed);

    m_clockTimer = new QTimer(this);
    m_clockTimer->setObjectName(QStringLiteral("clockTimer"));
    // One tick per second. OnClockTick counts these ticks to time each synchronisation.
    m_clockTimer->setInterval(1000);
    connect(m_clockTimer, &QTimer::timeout, this, &MainWindow::OnClockTick);

    // The intake, voicemail and gateway timers each stop themselves in their handler, so each
    // start gives a single firing.
    m_intakeTimer = new QTimer(this);
    m_intakeTimer->setObjectName(QStringLiteral("intakeTimer"));
    connect(m_intakeTimer, &QTimer::timeout, this, &MainWindow::OnIntakeTimer);
    m_voicemailTimer = new QTimer(this);
    m_voicemailTimer->setObjectName(QStringLiteral("voicemailTimer"));
    connect(m_voicemailTimer, &QTimer::timeout, this, &MainWindow::OnVoicemailTimer);
    m_gatewayStartTimer = new QTimer(this);
    m_gatewayStartTimer->setObjectName(QStringLiteral("gatewayStartTimer"));
    connect(m_gatewayStartTimer, &QTimer::timeout, this, &MainWindow::OnGatewayStartTimer);
    m_gatewaySyncTimer = new QTimer(this);
    m_gatewaySyncTimer->setObjectName(QStringLiteral("gatewaySyncTimer"));
    connect(m_gatewaySyncTimer, &QTimer::timeout, this, &MainWindow::OnGatewaySyncTimer);

    // The real size is not known yet; resizeEvent replaces this layout.
    ApplyLayout(design);
}

// Each item carries its MenuAction in its item data. OnMenuItem reads it back from the group and
// item indices it is given.
void MainWindow::BuildMenu()
{
    for (const MainMenuGroup& group : MainMenuTable()) {
        const int g = m_menu->AddGroup(group.caption, group.hint);
        for (const MainMenuItem& item : group.items)
            m_menu->AddItem(g, item.caption, QVariant::fromValue(item.action));
        // Only the day's work opens at start; every caption stays in sight above the picture box.
        m_menu->SetExpanded(g, g == 0);
    }
    connect(m_menu, &RollUpMenu::itemChosen, this, &MainWindow::OnMenuItem);
}

// The store is prepared and the model refreshed before column widths are applied, so the grid
// already has its columns.
void MainWindow::PrepareGrid()
{
    PrepareOrderGrid(m_ctx.orders);
    m_model->Refresh();
    ApplyOrderColumnWidths(m_grid, RememberedOrderColumnWidths(m_ctx.config));
    // Remembered once the operator lets go of the border, not at every pixel of the drag.
    connect(OrderColumnResizer::Of(m_grid), &OrderColumnResizer::ColumnResized, this,
            [this] { RememberOrderColumnWidths(m_ctx.config, m_grid); });
}

void MainWindow::ReadAttendantSettings()
{
    LoadAttendantSettings(m_ctx.config, m_ctx.mainWindow.attendant);
}

void MainWindow::ConnectOrderEvents()
{
    // Queued: the routines emit from their workers; a window gone by then gets nothing.
    const OrderEvents* events = &m_ctx.events;
    // Guards against odd reports. A negative maximum becomes 0, and a value of 150 with maximum
    // 100 shows as 100.
    connect(
        events, &OrderEvents::ProgressChanged, this,
        [this](int value, int maximum) {
            m_progress->setMaximum(std::max(maximum, 0));
            m_progress->setValue(std::clamp(value, 0, std::max(maximum, 0)));
        },
        Qt::QueuedConnection);
    connect(events, &OrderEvents::PendingEntryDone, this, &MainWindow::RemovePendingEntry, Qt::QueuedConnection);
    connect(events, &OrderEvents::StatusText, this, &MainWindow::SetStatus, Qt::QueuedConnection);
}

// The worker lambda captures the context by reference. AppContext destroys its workers first,
// waiting for them, so the context is still there while the load runs. The completion lambda
// receives the load's warning text.
void MainWindow::StartStartUpLoad()
{
    AppContext& ctx = m_ctx;
    ctx.workers.StartThen([&ctx] { return RunStartUpLoad(ctx); }, this,
                          [this](const QString& warning) {
                              ShowNetworkState();
                              // After a login with the service the board is filled at once rather than at the 181st
                              // tick. Started only now, so it writes over the loaded rows and never the other way
                              // round.
                              if (!m_ctx.login.localLogin)
                                  StartSynchronisation();
                              // The warning box has no parent window, so it does not depend on
                              // this window.
                              if (!warning.isEmpty())
                                  m_ctx.messages.Show(nullptr, QStringLiteral("警告"), warning, MessageIcon::Warning);
                          });
}

void MainWindow::RestorePendingCalls()
{
    // Only today's file is read. Each restored number gets a fresh id from the same counter that
    // InsertPendingCall uses, so ids never repeat within a run.
    const QStringList numbers = pending_calls::Load(pending_calls::PathFor(m_ctx.programFolder, m_ctx.clock.NowText()));
    for (const QString& number : numbers) {
        auto* item = new QListWidgetItem(number);
        item->setData(Qt::UserRole, ++m_lastPendingEntry);
        m_pending->addItem(item);
    }
}

void MainWindow::SavePendingCalls()
{
    // Named by the date of the change, so a list from yesterday never comes back tomorrow.
    pending_calls::Save(pending_calls::PathFor(m_ctx.programFolder, m_ctx.clock.NowText()), PendingNumbers());
}

// Rows 1 and up, top to bottom, which is the order Save writes and Load returns.
QStringList MainWindow::PendingNumbers() const
{
    QStringList numbers;
    for (int i = 1; i < m_pending->count(); ++i)
        numbers.push_back(m_pending->item(i)->text());
    return numbers;
}

void MainWindow::ApplyLayout(const MainWindowLayout& l)
{
    m_menu->setGeometry(Sized(l.menu));
    m_picture->setGeometry(Sized(l.picture));
    m_operator->setGeometry(Sized(l.operatorLabel));
    m_pending->setGeometry(Sized(l.pendingList));
    m_clock->setGeometry(Sized(l.clockLabel));
    m_frame->setGeometry(Sized(l.orderFrame));
    m_grid->setGeometry(Sized(l.orderGrid));
    m_progress->setGeometry(Sized(l.progressBar));
    m_status->setGeometry(Sized(l.statusLabel));
    m_display->setGeometry(Sized(l.displayLabel));
    // The display label sits on the status label; keep it above.
    m_display->raise();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Recomputed from the current size each time, always starting from the design layout.
    ApplyLayout(LayoutForSize(width(), height()));
}

// Logs out of the gateway, closes the voice box and the toolbar, and always accepts the close
// before emitting Closed.
void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_ctx.hooks.gatewayLogout)
        m_ctx.hooks.gatewayLogout();
    if (m_ctx.hooks.closeVoiceBox)
        m_ctx.hooks.closeVoiceBox();
    if (m_toolbar)
        m_toolbar->close();
    event->accept();
    emit Closed();
}

// Left presses on the status label, progress bar and picture box call their handlers and still
// pass through. A right press on the grid viewport clears the current cell and is swallowed, so
// the view never acts on it.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (watched == m_status && mouse->button() == Qt::LeftButton)
            OnStatusLabelClicked();
        else if (watched == m_progress && mouse->button() == Qt::LeftButton)
            OnProgressBarClicked();
        else if (watched == m_picture && mouse->button() == Qt::LeftButton)
            OnPictureBoxClicked();
        else if (watched == m_grid->viewport() && mouse->button() == Qt::RightButton) {
            OnGridRightButton();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::UpdateClockLabel()
{
    // Splits the clock text at 日. The part after goes on the first line; the part before, with 日
    // put back, goes on the second. Text with no 日 gives one piece, so the first line is empty and
    // the second is the whole text followed by 日.
    const auto pieces = m_ctx.clock.NowText().Split("日"_gbk);
    const QString time = pieces.size() > 1 ? Gbk::toQString(pieces[1]) : QString();
    const QString date = pieces.empty() ? QString() : Gbk::toQString(pieces[0]) + QStringLiteral("日");
    m_clock->setText(time + QLatin1Char('\n') + date);
}

void MainWindow::OnClockTick()
{
    UpdateClockLabel();
    ResendOutboxWhenDue(m_ctx);
    // With a constant N, the synchronisation runs on tick N+1 and the counter restarts at 0, so it
    // repeats every N+1 seconds. A local login only refreshes the network label.
    if (++m_tickCounter > kTicksPerSynchronisation) {
        ShowNetworkState();
        if (!m_ctx.login.localLogin)
            StartSynchronisation();
        m_tickCounter = 0;
    }
}

// The status label doubles as a retry button: it refreshes the state and, after a service login,
// synchronises at once.
void MainWindow::OnStatusLabelClicked()
{
    ShowNetworkState();
    if (!m_ctx.login.localLogin)
        StartSynchronisation();
}

void MainWindow::OnProgressBarClicked()
{
    ShowNetworkState();
}

// Only column 0 picks a row, and only with full rights. PickOrderRow records the row before the
// toolbar is shown.
void MainWindow::OnGridCellClicked(int row, int column)
{
    if (column != 0)
        return;
    if (!m_ctx.login.FullRights()) {
        ShowRefusal();
        return;
    }
    PickOrderRow(m_ctx, row);
    // One toolbar: the picked row is a single shared value, so a second one would only mislead.
    if (!m_toolbar) {
        // Placed 40 pixels in from the main window's right edge and 80 below its top, the first
        // time only.
        m_toolbar = new SideToolbar(m_ctx, this);
        const QRect frame = geometry();
        m_toolbar->move(frame.right() - m_toolbar->width() - 40, frame.top() + 80);
    }
    m_toolbar->show();
    m_toolbar->raise();
    m_toolbar->activateWindow();
}

void MainWindow::OnGridRightButton()
{
    m_grid->selectionModel()->clearCurrentIndex();
    m_grid->clearSelection();
}

// Synchronise is handled here. Every other action runs its hook from the map, and a missing or
// empty hook does nothing.
void MainWindow::OnMenuItem(int group, int item)
{
    if (!m_ctx.login.FullRights()) {
        ShowRefusal();
        return;
    }
    const auto action = m_menu->ItemData(group, item).value<MenuAction>();
    if (action == MenuAction::Synchronise) {
        StartSynchronisation();
        return;
    }
    const auto it = m_ctx.hooks.menuActions.find(action);
    if (it != m_ctx.hooks.menuActions.end() && it->second)
        it->second();
}

// Row 0 clears the caller and opens intake with id 0. Any other row sets the caller to that number
// and passes the row's id, which later comes back in PendingEntryDone.
void MainWindow::OnPendingCallChosen(int entry)
{
    if (entry < 0 || entry >= m_pending->count())
        return;
    if (!m_ctx.login.FullRights()) {
        ShowRefusal();
        return;
    }
    if (!m_ctx.hooks.openIntake)
        return;
    if (entry == 0) {
        m_ctx.mainWindow.caller.Set(Text());
        m_ctx.hooks.openIntake(nullptr, true, 0);
        return;
    }
    // The order creation for this entry has it removed (PendingEntryDone); a caller whose
    // window was closed without an order stays in the list.
    QListWidgetItem* item = m_pending->item(entry);
    m_ctx.mainWindow.caller.Set(Gbk::fromQString(item->text()));
    m_ctx.hooks.openIntake(nullptr, true, item->data(Qt::UserRole).toInt());
}

// The newest caller goes to row 1, just under the manual entry. The list file is rewritten, and
// the new id is returned for the order creation to report back.
int MainWindow::InsertPendingCall(const QString& number)
{
    auto* item = new QListWidgetItem(number);
    item->setData(Qt::UserRole, ++m_lastPendingEntry);
    m_pending->insertItem(1, item);
    SavePendingCalls();
    return m_lastPendingEntry;
}

// Removes only the first row with this id. An unknown id changes nothing and writes no file.
void MainWindow::RemovePendingEntry(int id)
{
    // Entry 0 is "手动添加" and stays.
    for (int i = 1; i < m_pending->count(); ++i) {
        if (m_pending->item(i)->data(Qt::UserRole).toInt() == id) {
            delete m_pending->takeItem(i);
            SavePendingCalls();
            return;
        }
    }
}

void MainWindow::OnIntakeTimer()
{
    m_intakeTimer->stop();
    // The timer was started for the caller inserted last.
    if (m_ctx.hooks.openIntake)
        m_ctx.hooks.openIntake(this, false, m_lastPendingEntry);
}

// Unlike the other timer handlers, this one opens the window before stopping the timer.
void MainWindow::OnVoicemailTimer()
{
    if (m_ctx.hooks.openVoicemail)
        m_ctx.hooks.openVoicemail(this);
    m_voicemailTimer->stop();
}

void MainWindow::OnGatewayStartTimer()
{
    m_gatewayStartTimer->stop();
    if (m_ctx.hooks.gatewayPoll)
        m_ctx.hooks.gatewayPoll();
}

void MainWindow::OnGatewaySyncTimer()
{
    m_gatewaySyncTimer->stop();
    if (m_ctx.hooks.gatewayReceive)
        m_ctx.hooks.gatewayReceive();
}

void MainWindow::OnPictureBoxClicked()
{
    if (m_ctx.hooks.gatewayPictureClicked)
        m_ctx.hooks.gatewayPictureClicked();
}

void MainWindow::ShowGatewayStatus(const QString& text)
{
    m_status->setText(text);
}

void MainWindow::ShowGatewayAlert(const QString& text)
{
    SetStatus(text, QColor(255, 0, 0));
}

void MainWindow::ShowGatewayPicture(const QByteArray& bytes)
{
    QPixmap picture;
    // The bytes are decoded as any image format Qt can load.
    if (picture.loadFromData(bytes))
        m_picture->setPixmap(picture);
    else
        m_picture->clear(); // whatever came was no picture
}

void MainWindow::ShowGatewayDisplayText(const QString& text)
{
    m_display->setText(text);
    SetLabelColour(m_display, kConnectedBlue);
}

// Zero or a negative value stops the timer instead of starting it.
void MainWindow::SetGatewayStartTimer(int msec)
{
    if (msec > 0)
        m_gatewayStartTimer->start(msec);
    else
        m_gatewayStartTimer->stop();
}

// Zero or a negative value stops the timer instead of starting it.
void MainWindow::SetGatewaySyncTimer(int msec)
{
    if (msec > 0)
        m_gatewaySyncTimer->start(msec);
    else
        m_gatewaySyncTimer->stop();
}

void MainWindow::StartIntakeTimer(int msec)
{
    m_intakeTimer->start(msec);
}

void MainWindow::StartVoicemailTimer(int msec)
{
    m_voicemailTimer->start(msec);
}

void MainWindow::ShowPhoneStateCheckFailed()
{
    m_clock->setText(QStringLiteral("电话状态检测失败"));
}

void MainWindow::ShowDisplayState(const QString& text, const QColor& colour)
{
    m_display->setText(text);
    SetLabelColour(m_display, colour);
}

// The waiting note for the outbox count gets a leading space only when there is one. The text is
// blue when the network reports a connection, otherwise red with a prompt to click and retry.
void MainWindow::ShowNetworkState()
{
    QString note = WaitingNote(m_ctx.outbox.WaitingCount());
    if (!note.isEmpty())
        note.prepend(QLatin1Char(' '));
    if (m_ctx.network.IsConnected())
        SetStatus(QStringLiteral("网络数据库已连接！") + note, kConnectedBlue);
    else
        SetStatus(QStringLiteral("网络数据库未连接！请点击此处重试....") + note, kDisconnectedRed);
}

// Runs the synchronise hook on a worker, not on this thread; an empty hook starts nothing.
void MainWindow::StartSynchronisation()
{
    if (m_ctx.hooks.synchronise)
        m_ctx.workers.Start(m_ctx.hooks.synchronise);
}

void MainWindow::ShowRefusal()
{
    m_ctx.messages.Show(this, QStringLiteral("提示"), QStringLiteral("权限限制，不可操作！"), MessageIcon::Warning);
}

void MainWindow::SetStatus(const QString& text, const QColor& colour)
{
    m_status->setText(text);
    SetLabelColour(m_status, colour);
}

// Sets only the text colour in the label's palette; the background stays as it was.
void MainWindow::SetLabelColour(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace lanjie
