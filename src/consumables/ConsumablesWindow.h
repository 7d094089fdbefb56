#pragma once
// "耗材管理": the consumables catalogue the web service keeps for the operator's unit. 读取 (or
// Enter in the search box) lists the catalogue or the consumables matching the keyword; a
// double-click loads a record into the form; 确认并提交 sends the form's record, which the service
// adds or updates by name. The unit prices kept here are the ones settlement prices a sheet with.
//
// Every request runs on an order worker; the window keeps painting. While a search runs 读取 is
// off (a second search would fill the list twice). Loading and submitting show the fetching
// indicator and keep the list and form still until the reply is in, so their effects come in
// the same order as if the window had waited for the reply.

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace lanjie {

struct AppContext;
class FetchingIndicatorWindow;
class PlaceholderEdit;

class ConsumablesWindow final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 528;
    static constexpr int kHeight = 604;

    explicit ConsumablesWindow(AppContext& ctx, QWidget* parent = nullptr);
    ~ConsumablesWindow() override;

    // Opens a window that deletes itself when closed, as the main menu does.
    static ConsumablesWindow* Open(AppContext& ctx);

    // 读取 / Enter in the search box.
    void Search();
    // Double-click on a result entry.
    void LoadRecord(const QString& name);
    // 确认并提交.
    void Submit();

    // Whether a search, a load or a submit is waiting for the web service.
    bool Searching() const { return m_searching; }
    bool Busy() const { return m_busy; }

    PlaceholderEdit* SearchBox() const { return m_search; }
    QPushButton* ReadButton() const { return m_read; }
    QListWidget* ResultList() const { return m_results; }
    QLineEdit* NameBox() const { return m_name; }
    QLineEdit* InitialsBox() const { return m_initials; }
    QLineEdit* StockBox() const { return m_stock; }
    QLineEdit* PriceBox() const { return m_price; }
    QLineEdit* LabourBox() const { return m_labour; }
    QPushButton* SubmitButton() const { return m_submit; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    QLineEdit* AddField(const QString& caption, const QString& objectName, int y);
    // Keeps the list and form still while a load or submit waits (the indicator shows meanwhile).
    void SetBusy(bool busy);
    void UpdateButtons();
    void CloseIndicator(QPointer<FetchingIndicatorWindow>& indicator, bool wasActive);

    AppContext& m_ctx;
    bool m_searching = false;
    bool m_busy = false;
    QPointer<FetchingIndicatorWindow> m_searchIndicator;
    QPointer<FetchingIndicatorWindow> m_busyIndicator;
    QPointer<QWidget> m_focusBeforeBusy;

    PlaceholderEdit* m_search = nullptr;
    QPushButton* m_read = nullptr;
    QListWidget* m_results = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_initials = nullptr;
    QLineEdit* m_stock = nullptr;
    QLineEdit* m_price = nullptr;
    QLineEdit* m_labour = nullptr;
    QPushButton* m_submit = nullptr;
};

} // namespace lanjie
