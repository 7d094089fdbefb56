#pragma once
// "工单结算": fetches the next finished repair awaiting settlement from the department web
// service, draws its repair work sheet, and saves ("Work order/<order number>.png") and prints
// it. 读取 fetches on an order worker under the fetching indicator; 清除 blanks the sheet and
// keeps the reply, so the next 读取 draws the same order again without asking.

#include "settlement/Settlement.h"
#include "settlement/WorkSheet.h"
#include "ui/FetchingIndicatorWindow.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

namespace lanjie {

struct AppContext;
class PlaceholderEdit;

class SettlementWindow final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 1032;
    static constexpr int kHeight = 628;

    SettlementWindow(AppContext& ctx, SettlementCache& cache, QWidget* parent = nullptr);

    // Opens a window that deletes itself when closed, as the main menu does.
    static SettlementWindow* Open(AppContext& ctx, SettlementCache& cache);

    // The buttons' handlers; public so tests drive them as a click would.
    void OnRead();
    void OnClear();
    void OnSaveAndPrint();

    // True from 读取 until its fetch has been drawn (or found nothing).
    bool Fetching() const { return m_fetching; }
    // What the board shows now.
    const WorkSheetItems& Items() const { return m_items; }
    const QImage& SheetImage() const { return m_image; }
    const std::optional<SettlementRecord>& Record() const { return m_record; }

    QLabel* Board() const { return m_board; }
    QComboBox* CampusBox() const { return m_campus; }
    PlaceholderEdit* DepartmentBox() const { return m_department; }
    QPushButton* ReadButton() const { return m_read; }
    QPushButton* ClearButton() const { return m_clear; }
    QPushButton* SaveButton() const { return m_save; }
    FetchingIndicatorWindow* Indicator() const { return m_indicator; }

private:
    void Show(WorkSheetItems items);
    void ShowBlank();
    void SetDrawn(bool drawn);
    void OnFetched(SettlementFetchResult result);

    AppContext& m_ctx;
    SettlementCache& m_cache;
    WorkSheetItems m_items;
    QImage m_image;
    std::optional<SettlementRecord> m_record; // the order on the board
    bool m_fetching = false;

    QLabel* m_board = nullptr;
    QComboBox* m_campus = nullptr;
    PlaceholderEdit* m_department = nullptr;
    QPushButton* m_read = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_save = nullptr;
    QPointer<FetchingIndicatorWindow> m_indicator;
};

} // namespace lanjie
