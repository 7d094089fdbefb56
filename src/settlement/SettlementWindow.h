#pragma once
// "工单结算": fetches the next finished repair awaiting settlement from the department web
// service, draws its repair work sheet, and saves ("Work order/<order number>.png") and prints
// it. 读取 fetches on an order worker under the fetching indicator. The service reserves the
// repair for this program while the sheet shows it (renewed every minute); 清除 and closing the
// window give it back. 保存并打印 claims success and prints only once the service took the
// settlement: a repair settled elsewhere meanwhile is refused ("该工单已被结算"), and one the
// service could not be asked about stays on the board to be saved again. One window a program:
// opening it again brings the open one to the front.
//
// A material the catalogue has no price for is written in red and holds the sheet: there is no
// total, 保存并打印 names the material instead of settling, and 读取 stays available to price the
// same repair again once the catalogue has it. A sheet longer than the board scrolls.

#include "settlement/Settlement.h"
#ifndef Q_MOC_RUN
#include "orders/WebService.h"
#endif
#include "settlement/WorkSheet.h"
#include "ui/FetchingIndicatorWindow.h"

#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QCloseEvent;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;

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

    // Opens a window that deletes itself when closed, as the main menu does; while one is open,
    // brings that one to the front instead.
    static SettlementWindow* Open(AppContext& ctx, SettlementCache& cache);

    // What the operator is told when a save finds the repair settled elsewhere, or the service away.
    static constexpr const char* kAlreadySettledUtf8 = "该工单已被结算";
    static constexpr const char* kNotSavedUtf8 = "网络数据库无法连接，结算未完成，请稍后再保存";
    // 保存并打印 with a material that has no price; %1 is the list of their names.
    static constexpr const char* kUnpricedUtf8 =
        "材料“%1”没有单价，不能结算。\n请先在“耗材管理”中录入单价，再按“读取”重新计价。";

    // The buttons' handlers; public so tests drive them as a click would.
    void OnRead();
    void OnClear();
    void OnSaveAndPrint();

    // True from 读取 until its fetch has been drawn (or found nothing).
    bool Fetching() const { return m_fetching; }
    // True from 保存并打印 until the service answered the settlement.
    bool Saving() const { return m_saving; }
    // The handler of the reservation's renewal timer.
    void RenewHold();
    // What the board shows now.
    const WorkSheetItems& Items() const { return m_items; }
    const QImage& SheetImage() const { return m_image; }
    const std::optional<SettlementRecord>& Record() const { return m_record; }
    // The materials of the order on the board that have no price.
    const QStringList& Unpriced() const { return m_unpriced; }

    QLabel* Board() const { return m_board; }
    QComboBox* CampusBox() const { return m_campus; }
    PlaceholderEdit* DepartmentBox() const { return m_department; }
    QPushButton* ReadButton() const { return m_read; }
    QPushButton* ClearButton() const { return m_clear; }
    QPushButton* SaveButton() const { return m_save; }
    FetchingIndicatorWindow* Indicator() const { return m_indicator; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Show(WorkSheetItems items);
    void GiveBack();
    void SendHold(bool keep);
    void OnSettled(WebService::Settle outcome, const std::filesystem::path& file, bool fileWasThere);
    const Text& Holder();
    void ShowBlank();
    void SetDrawn(bool drawn);
    void OnFetched(SettlementFetchResult result);

    AppContext& m_ctx;
    SettlementCache& m_cache;
    WorkSheetItems m_items;
    QImage m_image;
    std::optional<SettlementRecord> m_record; // the order on the board
    QStringList m_unpriced;                   // its materials without a price
    Text m_settleKey;                         // made when it was drawn: its settlement counts once
    bool m_fetching = false;
    bool m_saving = false;
    QTimer* m_renew = nullptr;

    QScrollArea* m_boardArea = nullptr;
    QLabel* m_board = nullptr;
    QComboBox* m_campus = nullptr;
    PlaceholderEdit* m_department = nullptr;
    QPushButton* m_read = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_save = nullptr;
    QPointer<FetchingIndicatorWindow> m_indicator;
};

} // namespace lanjie
