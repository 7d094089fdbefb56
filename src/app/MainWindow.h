#pragma once
// The main window: today's order grid, the roll-up menu, the pending-call list, operator, clock,
// network state, progress bar and display label. Closing it ends the program (whoever started
// the program listens to Closed).
//
// The network state is the department web service's as the last request found it, and follows
// every request. The pending-call list is kept beside the day files and comes back at the next
// start of the same day. Column widths the operator chooses are remembered for this workstation.
//
// The window thread never takes the order store lock: the grid shows the store through
// OrderTableModel; workers tell the window what it shows through AppContext's order events, and
// the call handling through its own signals, all queued to the window thread.

#include <QPointer>
#include <QRect>
#include <QWidget>

class QGroupBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QTableView;
class QTimer;

namespace lanjie {

struct AppContext;
class OrderTableModel;
class RollUpMenu;
class SideToolbar;

// Where the controls go for a window of W × H (the resize rules; left positions and the other
// sizes stay as designed).
struct MainWindowLayout
{
    QRect menu;
    QRect picture;
    QRect operatorLabel;
    QRect pendingList;
    QRect clockLabel;
    QRect orderFrame;
    QRect orderGrid; // inside the frame
    QRect progressBar;
    QRect statusLabel;
    QRect displayLabel;
};
MainWindowLayout DesignLayout();
MainWindowLayout LayoutForSize(int width, int height);

inline constexpr int kMainWindowWidth = 1170;
inline constexpr int kMainWindowHeight = 718;
// Ticks of the one-second clock timer between automatic synchronisations.
inline constexpr int kTicksPerSynchronisation = 180;

class MainWindow final : public QWidget
{
    Q_OBJECT

public:
    explicit MainWindow(AppContext& ctx, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Event handlers, public so tests drive them as the events would.
    void OnClockTick();
    void OnStatusLabelClicked();
    void OnProgressBarClicked();
    void OnGridCellClicked(int row, int column);
    void OnGridRightButton();
    void OnMenuItem(int group, int item);
    void OnPendingCallChosen(int entry);
    void OnIntakeTimer();
    void OnVoicemailTimer();
    void OnGatewayStartTimer();
    void OnGatewaySyncTimer();
    void OnPictureBoxClicked();

    // The call handling's requests (connected when the window is made).
    void StartIntakeTimer(int msec);
    void StartVoicemailTimer(int msec);
    void ShowPhoneStateCheckFailed();
    // The display link's state (and any other text the display label carries).
    void ShowDisplayState(const QString& text, const QColor& colour);

    // The messaging gateway's reports (connected when the window is made).
    void ShowGatewayStatus(const QString& text);
    // A gateway text the operator must act on: red (a dead session, a notice not delivered).
    void ShowGatewayAlert(const QString& text);
    void ShowGatewayPicture(const QByteArray& bytes);
    void ShowGatewayDisplayText(const QString& text);
    void SetGatewayStartTimer(int msec);
    void SetGatewaySyncTimer(int msec);

    void ShowNetworkState();
    // Pending-call list: inserts below "手动添加" and returns the entry's identity; removes by it.
    int InsertPendingCall(const QString& number);
    void RemovePendingEntry(int id);
    // Runs the synchronisation on a new order worker (nothing in tests that wire none).
    void StartSynchronisation();

    int TickCounter() const { return m_tickCounter; }
    // The callers waiting in the pending-call list, top first ("手动添加" not included).
    QStringList PendingNumbers() const;
    QPointer<SideToolbar> Toolbar() const { return m_toolbar; }

    RollUpMenu* Menu() const { return m_menu; }
    QTableView* Grid() const { return m_grid; }
    OrderTableModel* Model() const { return m_model; }
    QListWidget* PendingList() const { return m_pending; }
    QLabel* OperatorLabel() const { return m_operator; }
    QLabel* ClockLabel() const { return m_clock; }
    QLabel* StatusLabel() const { return m_status; }
    QLabel* DisplayLabel() const { return m_display; }
    QLabel* PictureBox() const { return m_picture; }
    QProgressBar* ProgressBar() const { return m_progress; }
    QGroupBox* OrderFrame() const { return m_frame; }
    QTimer* ClockTimer() const { return m_clockTimer; }
    QTimer* IntakeTimer() const { return m_intakeTimer; }
    QTimer* VoicemailTimer() const { return m_voicemailTimer; }
    QTimer* GatewayStartTimer() const { return m_gatewayStartTimer; }
    QTimer* GatewaySyncTimer() const { return m_gatewaySyncTimer; }

signals:
    // The window has accepted its close: the program ends.
    void Closed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void BuildMenu();
    void PrepareGrid();
    void ReadAttendantSettings();
    void UpdateClockLabel();
    void ConnectOrderEvents();
    void StartStartUpLoad();
    void RestorePendingCalls();
    void SavePendingCalls();
    void ApplyLayout(const MainWindowLayout& layout);
    void ShowRefusal();
    void SetStatus(const QString& text, const QColor& colour);
    void SetLabelColour(QLabel* label, const QColor& colour);

    AppContext& m_ctx;
    int m_tickCounter = 0;
    int m_lastPendingEntry = 0; // identity of the newest pending-call entry

    RollUpMenu* m_menu = nullptr;
    QLabel* m_picture = nullptr;
    QLabel* m_operator = nullptr;
    QListWidget* m_pending = nullptr;
    QLabel* m_clock = nullptr;
    QGroupBox* m_frame = nullptr;
    QTableView* m_grid = nullptr;
    OrderTableModel* m_model = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_display = nullptr;
    QTimer* m_clockTimer = nullptr;
    QTimer* m_intakeTimer = nullptr;
    QTimer* m_voicemailTimer = nullptr;
    QTimer* m_gatewayStartTimer = nullptr;
    QTimer* m_gatewaySyncTimer = nullptr;
    QPointer<SideToolbar> m_toolbar;
};

} // namespace lanjie
