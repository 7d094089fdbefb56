#pragma once
// "历史记录": browse the orders of any earlier day. The left list holds every day file found in
// mirbase (listed by an order worker, in the order the file system gives); choosing one shows it
// in the window's own grid with the texts and state colours it was saved with.
//
// The window only reads day files. Its grid has a store of its own, so it never takes the order
// store lock, and a damaged file is shown as far as it can be read without copying, moving or
// rewriting anything in mirbase (the main window's load keeps a copy of a damaged file; this one
// must not, since browsing history is no reason to change the folder).

// moc cannot parse the standard library's concepts that Text pulls in; it needs none of it.
#ifndef Q_MOC_RUN
#include "core/OrderStore.h"
#include "orders/DayFile.h"
#endif

#include <QRect>
#include <QWidget>
#include <filesystem>
#include <vector>

class QListWidget;
class QTableView;

namespace lanjie {

struct AppContext;
class OrderTableModel;

inline constexpr int kHistoryWindowWidth = 1178;
inline constexpr int kHistoryWindowHeight = 697;

// Where the file list and the grid go for a window of W × H.
struct HistoryLayout
{
    QRect fileList;
    QRect grid;
};
HistoryLayout HistoryDesignLayout();
HistoryLayout HistoryLayoutForSize(int width, int height);

// Replaces the store's rows by the file's, reading only: a damaged file gives its valid rows (with
// the standard header when its own is lost) and stays exactly as it is on disk. A missing or
// unreadable file leaves the store as it is. `damagedCopy` of the result is always empty.
dayfile::LoadResult ViewDayFile(OrderStore& store, const std::filesystem::path& file);
// The operator's warning for a file that could not be shown in full; empty when there is none.
QString ViewWarningText(const std::filesystem::path& file, const dayfile::LoadResult& result);

class HistoryWindow final : public QWidget
{
    Q_OBJECT

public:
    explicit HistoryWindow(AppContext& ctx, QWidget* parent = nullptr);
    ~HistoryWindow() override;

    // Opens a window that deletes itself when closed, as the main menu does.
    static HistoryWindow* Open(AppContext& ctx);

    // The file list's selection moved to `row`; public so tests drive it as the list would.
    void OnFileChosen(int row);
    // The listing worker's result, on the window thread.
    void ShowFileNames(const std::vector<std::filesystem::path>& names);
    // Whether the listing worker's result has arrived.
    bool Listed() const { return m_listed; }

    QListWidget* FileList() const { return m_files; }
    QTableView* Grid() const { return m_grid; }
    OrderTableModel* Model() const { return m_model; }
    const OrderStore& Store() const { return m_store; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void StartListing();
    void ApplyLayout(const HistoryLayout& layout);

    AppContext& m_ctx;
    OrderStore m_store;                         // before the model, which reads it
    std::vector<std::filesystem::path> m_names; // as the file system gave them, one per list row
    bool m_listed = false;

    QListWidget* m_files = nullptr;
    QTableView* m_grid = nullptr;
    OrderTableModel* m_model = nullptr;
};

} // namespace lanjie
