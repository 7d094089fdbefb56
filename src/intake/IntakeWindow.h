#pragma once
// The order intake window: a caller number becomes a work order.
//
// Opened for the current caller number (empty for "手动添加"). It looks the number up in the ward
// phone directory, asks the web service for the caller's unfinished orders and shows them in a
// pop-up, offers a keypad for the location number, the location list, the item selector and the
// content; "确定并下单" appends a red row, saves today's day file, uploads the order, plays the
// prompt sound and closes the window.
//
// The window remembers the pending-call entry it was opened for (0 for none): creating its order
// removes exactly that entry, so other callers still waiting keep theirs.
//
// A box showing its prompt ("请输入来电号", "请输入客户名") is empty: the order stores empty text
// there, the ward phone directory learns only a number with a department, and an order with
// nothing in any box is refused. "确定并下单" is off until the initialisation has filled the
// window, so no order is ever taken from the prompts the window opens with.

#include "intake/UnfinishedOrdersWindow.h"
#include <QDialog>
#include <QPoint>

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>
#include <vector>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace lanjie {

struct AppContext;
class PlaceholderEdit;

// Where a new intake window goes: (50, 50), or 30 pixels further right and down for each intake
// window already open there, as long as it fits the screen's work area.
QPoint IntakeWindowPosition(const std::vector<QPoint>& taken, const QRect& available, const QSize& frame);

class IntakeWindow final : public QDialog
{
    Q_OBJECT

public:
    IntakeWindow(AppContext& ctx, int pendingEntry, QWidget* parent = nullptr);
    ~IntakeWindow() override;

    static constexpr int kWidth = 385;
    static constexpr int kHeight = 506;

    PlaceholderEdit* CallerBox() const { return m_caller; }
    PlaceholderEdit* DepartmentBox() const { return m_department; }
    QLineEdit* LocationNumberBox() const { return m_locationNumber; }
    QComboBox* LocationCombo() const { return m_location; }
    QPushButton* ChooseItemButton() const { return m_chooseItem; }
    QPlainTextEdit* ContentBox() const { return m_content; }
    QPushButton* CreateButton() const { return m_create; }
    QGroupBox* Keypad() const { return m_keypad; }
    QPushButton* KeypadButton(const QString& caption) const;
    QTimer* LookupTimer() const { return m_lookupTimer; }
    UnfinishedOrdersWindow* UnfinishedWindow() const { return m_unfinished; }
    bool KeypadShown() const;
    // True once the initialisation worker has filled the window.
    bool Initialised() const { return m_initialised; }
    int PendingEntry() const { return m_pendingEntry; }

    // Content as the order stores it: lines joined by CR LF.
    QString ContentText() const;
    void AppendContent(const QString& text);

    // Event handlers, public so tests drive them as the events would.
    void OnCreateClicked();
    void OnLookupTimer();
    void OnChooseItem();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct Shared;

    void BuildControls();
    void StartInitialisation();
    void ApplyInitialisation(const QString& caller, const QStringList& locations);
    void OnCallerChanged(const QString& text);
    void StartUnfinishedOrdersRequest(const QString& number);
    void OnKeypad(const QString& caption);
    void ShowKeypad(bool shown);
    void PlaceBesideOtherIntakeWindows();

    AppContext& m_ctx;
    const int m_pendingEntry;
    std::shared_ptr<Shared> m_shared; // outlives the window for workers still running
    bool m_initialised = false;

    PlaceholderEdit* m_caller = nullptr;
    PlaceholderEdit* m_department = nullptr;
    QLineEdit* m_locationNumber = nullptr;
    QComboBox* m_location = nullptr;
    QPushButton* m_chooseItem = nullptr;
    QPlainTextEdit* m_content = nullptr;
    QPushButton* m_create = nullptr;
    QGroupBox* m_keypad = nullptr;
    QTimer* m_lookupTimer = nullptr;
    QPointer<UnfinishedOrdersWindow> m_unfinished;
};

// Opens the intake window for the current caller number: modal (returns when it closed) or
// non-modal as a child of `parent`.
void OpenIntakeWindow(AppContext& ctx, QWidget* parent, bool modal, int pendingEntry);

} // namespace lanjie
