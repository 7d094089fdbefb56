#pragma once
// "绩效统计": a supervisor rates a technician's orders of the previous calendar month. Choosing a
// technician fetches them from the web service; a double-click shows an order, 合格 / 不合格 rate
// the order shown and move on; 确认并保存 keeps the counters in 绩效统计.ini and the month's
// rating in 绩效/<period>.csv (Performance.h).
//
// The order list has two hidden companions, parallel to it, holding each order's second and third
// fields; they lie beyond the right edge of the window. Only the latest technician choice fills
// the lists: a fetch that comes back after another choice is dropped.
//
// A rating belongs to its order: rating an order again replaces its rating, and the counters are
// always the number of orders rated each way. Choosing a technician clears what was shown; when
// the orders arrive, the first one not yet rated is shown (ratings saved earlier this month come
// back from the month's record), so a press always rates the order on screen. 确认并保存 with
// nothing rated since the orders came stores nothing and says so.

// moc cannot parse the standard library's concepts that Text pulls in; it needs none of it.
#ifndef Q_MOC_RUN
#include "web/Text.h"
#endif

#include <QWidget>
#include <map>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace lanjie {

struct AppContext;

class PerformanceWindow final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 632;
    static constexpr int kHeight = 544;

    explicit PerformanceWindow(AppContext& ctx, QWidget* parent = nullptr);

    // Opens a window that deletes itself when closed, as the main menu does.
    static PerformanceWindow* Open(AppContext& ctx);

    // Technician box selection changed to `index`.
    void ChooseTechnician(int index);
    // Double-click on entry `index` of the order list.
    void ShowOrder(int index);
    // 合格 (true) / 不合格 (false).
    void Rate(bool qualified);
    // 确认并保存.
    void Save();

    // Whether a fetch is on its way.
    bool Fetching() const { return m_fetching; }
    int Position() const { return m_position; }
    // The order index the field boxes show (-1: none).
    int Shown() const { return m_shown; }
    const Text& Period() const { return m_period; }

    QComboBox* TechnicianBox() const { return m_technician; }
    QLineEdit* PreviousBox() const { return m_previous; }
    QLineEdit* FirstBox() const { return m_first; }
    QLineEdit* ThirdBox() const { return m_third; }
    QPlainTextEdit* SecondBox() const { return m_second; }
    QPushButton* QualifiedButton() const { return m_pass; }
    QPushButton* UnqualifiedButton() const { return m_fail; }
    QPushButton* SaveButton() const { return m_save; }
    QLabel* TotalCounter() const { return m_total; }
    QLabel* QualifiedCounter() const { return m_qualified; }
    QLabel* UnqualifiedCounter() const { return m_unqualified; }
    QListWidget* OrderList() const { return m_orders; }
    QListWidget* SecondList() const { return m_seconds; }
    QListWidget* ThirdList() const { return m_thirds; }

private:
    void BuildControls();
    void FillTechnicians();
    void StartFetch(const Text& technician);
    void ShowFields(int index);
    void ShowPrevious();
    void ClearShown();
    void ShowCounters();
    int FirstUnrated() const;
    void LoadEarlierRatings();

    AppContext& m_ctx;
    int m_position = 0;
    // Counts technician choices; a fetch's result is shown only if no choice came after it.
    unsigned m_choice = 0;
    bool m_fetching = false;
    Text m_period;
    // The rating given to each order index, for the month's record.
    std::map<int, bool> m_ratings;
    // The order in the field boxes (-1: none), which the next press rates.
    int m_shown = -1;
    // Whether anything was rated since the orders came.
    bool m_rated = false;

    QComboBox* m_technician = nullptr;
    QLineEdit* m_previous = nullptr;
    QLineEdit* m_first = nullptr;
    QLineEdit* m_third = nullptr;
    QPlainTextEdit* m_second = nullptr;
    QPushButton* m_fail = nullptr;
    QPushButton* m_pass = nullptr;
    QPushButton* m_save = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_qualified = nullptr;
    QLabel* m_unqualified = nullptr;
    QListWidget* m_orders = nullptr;
    QListWidget* m_seconds = nullptr;
    QListWidget* m_thirds = nullptr;
};

} // namespace lanjie
