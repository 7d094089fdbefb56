#pragma once
// The dispatch window ("派工" on the side toolbar): the picked order's department, location and
// content, the technicians of [派工师傅], the order number, and "确认并派工", which runs the
// dispatch on an order worker and closes the window when it is done. The window stays usable
// while the worker runs.
//
// The technician box is a combo box the operator can type into: a stand-in who is not in the
// list can be dispatched by name.
//
// The window is for the order picked in the grid, found again by its identity when the window
// opens and when the dispatch runs: a synchronisation in between may have moved it to another
// row, or out of the grid ("该工单已变动，请重新选择", nothing is dispatched).

#include "core/PickedOrder.h"
#include "web/Text.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace lanjie {

struct AppContext;
struct DispatchRequest;

class DispatchWindow final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 655;
    static constexpr int kHeight = 502;

    // `printChoice` is the remembered print choice: it ticks the box when the window opens and
    // takes the box's value on each "确认并派工". It outlives every window.
    DispatchWindow(AppContext& ctx, bool& printChoice, QWidget* parent = nullptr);

    // Opens a window for the picked order, non-modal and without parent. When the order is no
    // longer in the grid the operator is told so and no window opens (null).
    static DispatchWindow* Open(AppContext& ctx, bool& printChoice);

    QLineEdit* DepartmentField() const { return m_department; }
    QLineEdit* LocationField() const { return m_location; }
    QPlainTextEdit* ContentField() const { return m_content; }
    QComboBox* TechnicianBox() const { return m_technician; }
    QCheckBox* PrintChoice() const { return m_print; }
    QPushButton* ConfirmButton() const { return m_confirm; }
    QPlainTextEdit* SlipBox() const { return m_slip; }

    int Row() const { return m_row; }
    // False when the picked order was no longer in the grid as the window opened.
    bool OrderFound() const { return m_orderFound; }
    // The number of the order's dispatch, once it is done (chosen under the order store lock).
    const Text& OrderNumber() const { return m_orderNumber; }
    // The technician box's text: its design text "请选择派工师傅！" while no technician is there.
    QString TechnicianText() const;
    // What "确认并派工" would dispatch now.
    DispatchRequest Request() const;

    // "确认并派工", public so tests click it as the button would.
    void OnConfirm();
    void ShowSlip(const QString& slip);
    void ShowOrderChanged();

private:
    void BuildControls();
    void FillFromOrder();

    AppContext& m_ctx;
    bool& m_printChoice;
    int m_row = 0;
    OrderIdentity m_order;
    bool m_orderFound = true;
    Text m_orderNumber;

    QLineEdit* m_department = nullptr;
    QLineEdit* m_location = nullptr;
    QPlainTextEdit* m_content = nullptr;
    QComboBox* m_technician = nullptr;
    QCheckBox* m_print = nullptr;
    QPushButton* m_confirm = nullptr;
    QPlainTextEdit* m_slip = nullptr;
};

} // namespace lanjie
