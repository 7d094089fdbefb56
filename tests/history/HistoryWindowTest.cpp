/*
 * Tests the history window, which lists saved day files and shows a chosen one in a copy of the
 * order grid. A context fixture supplies the data folder, clock, message recorder and workers.
 * Helpers write day files into the day-file folder, open the window and wait for the listing
 * worker's names, and click a name as the operator does. The tests cover the layout rule, the
 * listing of regular .td files in file-system order, the header-only grid before any choice, a
 * cell-by-cell match with the main grid, damaged and vanished files, and the menu opening a
 * parentless window that may close before its list arrives.
 */
#include "history/HistoryWindow.h"

#include "app/MainWindow.h"
#include "app/SubsystemHooks.h"
#include "common/ContextFixture.h"
#include "common/ListText.h"
#include "common/Patience.h"
#include "orders/DayFile.h"
#include "orders/OrderTableModel.h"

#include <QApplication>
#include <QBrush>
#include <QFont>
#include <QHeaderView>
#include <QListWidget>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <map>

using namespace lanjie;
using lanjie::test::kPatienceMs;
using lanjie::test::ListTexts;
namespace fs = std::filesystem;

namespace {

fs::path Fixture(const char* name)
{
    // Prepared day files live under the test data folder's dayfiles subfolder.
    return fs::path(LANJIE_TEST_DATA) / "dayfiles" / name;
}

// Every file and folder under a folder with its bytes and modification time: what "untouched"
// means. A folder's time also catches a temporary file made and removed again.
struct FileState
{
    std::string bytes;
    fs::file_time_type modified;
    bool operator==(const FileState&) const = default;
};
std::map<std::string, FileState> Snapshot(const fs::path& folder)
{
    // Keys are paths relative to the root, so two snapshots compare by name. A folder is recorded
    // as the text <folder> along with its time.
    std::map<std::string, FileState> files;
    std::error_code ec;
    // The error_code form stops the walk quietly on a missing folder, giving an empty map instead
    // of an exception.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        files[it->path().lexically_relative(folder).string()] = {it->is_regular_file() ? test::ReadFileBytes(it->path())
                                                                                       : std::string("<folder>"),
                                                                 fs::last_write_time(it->path())};
    return files;
}

// A day's grid with the header and one order in each state.
void FillDay(OrderStore& store, const char* department)
{
    // The header row plus the three state rows gives 4 rows, the count later tests expect after
    // choosing such a day.
    PrepareOrderGrid(store);
    const OrderState states[] = {OrderState::NotDispatched, OrderState::Dispatched, OrderState::Completed};
    for (auto state : states) {
        const int r =
            AppendOrderRow(store, {"2024年3月9日8时5分7秒"_gbk, Text::FromUtf8(department), Text(), Text(), Text()});
        // Each row gets the colouring of its own state, so a chosen file carries all three.
        SetOrderStateColour(store, r, state);
    }
}

class HistoryWindowTest : public ::testing::Test
{
protected:
    // The folder the window lists, derived from the fixture's data folder.
    fs::path Mirbase() const { return dayfile::Folder(f.Folder()); }

    void WriteDay(const std::string& name, const char* department, int extraRows = 0)
    {
        OrderStore store;
        FillDay(store, department);
        // Blank extra rows: extraRows 5 gives 4 + 5 = 9 rows.
        for (int i = 0; i < extraRows; ++i)
            store.AppendRow();
        // A failed ASSERT here only leaves this helper; the calling test still goes on.
        ASSERT_TRUE(dayfile::Save(store, Mirbase() / name));
    }
    void CopyFixture(const char* fixture, const std::string& name)
    {
        // The folder may not exist yet when a prepared file is the first one copied in.
        fs::create_directories(Mirbase());
        test::WriteFileBytes(Mirbase() / name, test::ReadFileBytes(Fixture(fixture)));
    }

    // Opens the window and waits for the listing worker's names to arrive.
    HistoryWindow& Open()
    {
        // Replaces any window an earlier Open made.
        window = std::make_unique<HistoryWindow>(*f.ctx);
        window->show();
        f.WaitForWorkers();
        // The worker has finished, but Listed only turns true once events are handled, which
        // qWaitFor does while it waits.
        EXPECT_TRUE(QTest::qWaitFor([this] { return window->Listed(); }, kPatienceMs));
        return *window;
    }
    QStringList Names() const { return ListTexts(window->FileList()); }
    // Clicks the file name as the operator does.
    void Choose(const QString& name)
    {
        QListWidget* list = window->FileList();
        const auto found = list->findItems(name, Qt::MatchExactly);
        // Exactly one match, so the click cannot land on a similar name.
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        // Scrolling first keeps the item inside the viewport, so the clicked rectangle really hits
        // it.
        list->scrollToItem(found.first());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.first()).center());
    }
    QString Cell(int row, int column) const
    {
        return window->Model()->data(window->Model()->index(row, column)).toString();
    }

    test::ContextFixture f;
    std::unique_ptr<HistoryWindow> window;
};

} // namespace

TEST(HistoryLayoutTest, ResizeRules)
{
    struct Case
    {
        int w, h;
        QRect list, grid;
    };
    // The list stays 161 wide at x 0. The grid starts at x 161, is w − 166 wide and h − 30 high:
    // 1000 gives 834, 1178 gives 1012, 400 gives 234; 600 gives 570.
    const Case cases[] = {
        {1000, 600, QRect(0, 0, 161, 570), QRect(161, 0, 834, 570)},
        {1178, 697, QRect(0, 0, 161, 667), QRect(161, 0, 1012, 667)},
        {400, 300, QRect(0, 0, 161, 270), QRect(161, 0, 234, 270)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const auto l = HistoryLayoutForSize(c.w, c.h);
        EXPECT_EQ(l.fileList, c.list);
        EXPECT_EQ(l.grid, c.grid);
    }
}

TEST_F(HistoryWindowTest, WindowIsResizableAndItsControlsFollowTheSize)
{
    auto& w = Open();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("历史记录"));
    // The default size is the second layout case.
    EXPECT_EQ(w.size(), QSize(1178, 697));
    EXPECT_NE(w.minimumSize(), w.maximumSize());
    w.resize(1000, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.Grid()->geometry(), QRect(161, 0, 834, 570));
    EXPECT_EQ(w.FileList()->geometry(), QRect(0, 0, 161, 570));
    // A window narrower than the list leaves the grid with no width rather than a negative one.
    w.resize(120, 20);
    QCoreApplication::processEvents();
    // The height 20 − 30 is negative too, so both sides come out zero.
    EXPECT_EQ(w.Grid()->geometry().size(), QSize(0, 0));
}

TEST_F(HistoryWindowTest, OpeningShowsTheHeaderRowAndListsDayFilesInFileSystemOrder)
{
    // Two real day files, then distractors: a .txt file, a .damaged copy whose extension is not
    // .td, and a folder whose name ends in .td.
    WriteDay("2024年3月9日.td", "心内科");
    WriteDay("2024年3月10日.td", "眼科");
    test::WriteFileBytes(Mirbase() / "说明.txt", "not a day file");
    test::WriteFileBytes(Mirbase() / "2024年3月8日.td.damaged", "kept copy");
    fs::create_directories(Mirbase() / "旧.td"); // a folder, not a file

    // The order the file system gives: nothing is sorted.
    QStringList expected;
    // The same iterator and filter the listing must match, so the test expects whatever order the
    // file system yields.
    for (const auto& entry : fs::directory_iterator(Mirbase()))
        if (entry.path().extension() == ".td" && entry.is_regular_file())
            expected << QString::fromStdString(entry.path().filename().string());
    ASSERT_EQ(expected.size(), 2);

    auto& w = Open();
    EXPECT_EQ(Names(), expected);
    EXPECT_TRUE(Names().contains(QStringLiteral("2024年3月9日.td")));
    EXPECT_TRUE(Names().contains(QStringLiteral("2024年3月10日.td")));
    EXPECT_EQ(w.FileList()->font().pixelSize(), 19);
    EXPECT_TRUE(w.FileList()->font().bold());

    // Nothing chosen yet: the header row alone, in the order grid's header style.
    ASSERT_EQ(w.Model()->rowCount(), 1);
    const char* headers[] = {"序号", "来电时间", "科室",     "电话",     "地点",
                             "内容", "派工",     "派工时间", "完成时间", "单号"};
    const int widths[] = {60, 250, 200, 80, 120, 243, 80, 250, 250, 120};
    for (int c = 0; c < kOrderColumns; ++c) {
        SCOPED_TRACE(c);
        const QModelIndex index = w.Model()->index(0, c);
        EXPECT_EQ(Cell(0, c), QString::fromUtf8(headers[c]));
        EXPECT_EQ(w.Grid()->columnWidth(c), widths[c]);
        EXPECT_EQ(index.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(192, 192, 192));
        EXPECT_EQ(index.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 0, 0));
        EXPECT_TRUE(index.data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHCenter);
        EXPECT_EQ(index.data(Qt::FontRole).value<QFont>().pixelSize(), 24);
        EXPECT_TRUE(index.data(Qt::FontRole).value<QFont>().bold());
    }
    EXPECT_EQ(w.Grid()->rowHeight(0), 40);
    EXPECT_FALSE(w.Grid()->horizontalHeader()->isVisible());
    EXPECT_FALSE(w.Grid()->verticalHeader()->isVisible());
}

TEST_F(HistoryWindowTest, NoMirbaseFolderLeavesTheListEmptyAndCreatesNothing)
{
    // Opening with no day-file folder must neither create it nor show a message.
    auto& w = Open();
    EXPECT_EQ(w.FileList()->count(), 0);
    EXPECT_EQ(w.Model()->rowCount(), 1);
    EXPECT_FALSE(fs::exists(Mirbase()));
    EXPECT_TRUE(f.messages.Shown().empty());
}

TEST_F(HistoryWindowTest, TodaysFileShowsTheSameRowsAndColoursAsTheMainGrid)
{
    // Five blank rows make this file 9 rows, unlike the main grid's 5, so a stale row would show.
    WriteDay("2024年3月10日.td", "眼科", 5);
    // Today's file as order routines leave it, one synchronised row included.
    {
        OrderStore today;
        FillDay(today, "心内科");
        // Three state rows plus this one give the 5 rows the main grid must load.
        const int r = today.AppendRow();
        const char* texts[] = {"4", "2024年3月9日9时0分0秒",  "骨科", "8802", "5病房", "水龙头漏水\\需换阀", "未派工",
                               "",  "2024年3月9日9时30分0秒", "0"};
        for (int c = 0; c < kOrderColumns; ++c)
            today.SetCellText(r, c, Text::FromUtf8(texts[c]));
        // The colour is derived from the row's texts, as order routines do.
        ColourRowByState(today, r);
        // Saved under the fixture clock's day, which is the 2024年3月9日.td chosen below.
        ASSERT_TRUE(dayfile::SaveToday(today, f.Folder(), f.clock));
    }

    f.ctx->login.permissionLevel = 2;
    MainWindow mainWindow(*f.ctx);
    mainWindow.show();
    f.WaitForWorkers();
    QCoreApplication::processEvents();
    ASSERT_EQ(mainWindow.Model()->rowCount(), 5);

    auto& w = Open();
    Choose(QStringLiteral("2024年3月10日.td")); // something else first: the next file replaces it
    ASSERT_EQ(w.Model()->rowCount(), 9);
    Choose(QStringLiteral("2024年3月9日.td"));

    const QAbstractItemModel* mine = w.Model();
    const QAbstractItemModel* theirs = mainWindow.Model();
    ASSERT_EQ(mine->rowCount(), theirs->rowCount());
    // The stores match row for row, not only what the models show.
    EXPECT_EQ(w.Store().Rows(), f.ctx->orders.Rows());
    const int roles[] = {Qt::DisplayRole, Qt::BackgroundRole, Qt::ForegroundRole, Qt::FontRole, Qt::TextAlignmentRole};
    for (int r = 0; r < theirs->rowCount(); ++r) {
        EXPECT_EQ(w.Grid()->rowHeight(r), mainWindow.Grid()->rowHeight(r)) << r;
        for (int c = 0; c < kOrderColumns; ++c)
            for (int role : roles)
                EXPECT_EQ(mine->index(r, c).data(role), theirs->index(r, c).data(role))
                    << "row " << r << " column " << c << " role " << role;
    }
    // Column widths must match the main grid too, not only the header defaults.
    for (int c = 0; c < kOrderColumns; ++c)
        EXPECT_EQ(w.Grid()->columnWidth(c), mainWindow.Grid()->columnWidth(c)) << c;
    // The synchronised row: 未派工 but completed shows the default background.
    EXPECT_FALSE(mine->index(4, 5).data(Qt::BackgroundRole).isValid());
    EXPECT_EQ(Cell(4, 5), QStringLiteral("水龙头漏水\\需换阀"));
    EXPECT_TRUE(f.messages.Shown().empty());
}

TEST_F(HistoryWindowTest, DamagedFileShowsItsValidRowsWarnsAndStaysUntouched)
{
    struct Case
    {
        const char* fixture;
        int rows;
        const char* lastDepartment;
    };
    const Case cases[] = {
        {"truncated.td", 3, "骨科"},
        {"corrupt-row.td", 3, "药剂科"},
        {"wrong-version.td", 1, "科室"},
        {"garbage.td", 1, "科室"},
    };
    for (const auto& c : cases)
        CopyFixture(c.fixture, c.fixture);
    CopyFixture("good.td", "2024年3月9日.td");
    // Taken before opening, so anything the window writes, renames or leaves behind would show in
    // the comparison.
    const auto before = Snapshot(f.Folder());

    auto& w = Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        Choose(QStringLiteral("2024年3月9日.td")); // a full day first, so the damaged one must replace it
        ASSERT_EQ(w.Model()->rowCount(), 4);
        // Cleared here so that only the damaged file's warning is counted.
        f.messages.Clear();

        Choose(QString::fromUtf8(c.fixture));
        EXPECT_EQ(w.Model()->rowCount(), c.rows);
        EXPECT_EQ(Cell(0, 0), QStringLiteral("序号"));
        EXPECT_EQ(w.Model()->index(0, 0).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(192, 192, 192));
        EXPECT_EQ(Cell(c.rows - 1, 2), QString::fromUtf8(c.lastDepartment));
        const auto shown = f.messages.Shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, QStringLiteral("警告"));
        EXPECT_EQ(shown[0].icon, MessageIcon::Warning);
        EXPECT_TRUE(shown[0].text.contains(QString::fromUtf8(c.fixture)));
        // The warning names the file itself; no kept copy is made or named.
        EXPECT_FALSE(shown[0].text.contains(QStringLiteral(".damaged")));
        f.messages.Clear();
    }
    // The window is gone and its workers are done before the comparison, so nothing can write
    // after it.
    window.reset();
    f.WaitForWorkers();
    // Bytes, times, and no kept copy or temporary file beside them.
    EXPECT_EQ(Snapshot(f.Folder()), before);
}

TEST_F(HistoryWindowTest, FileGoneSinceTheListingWarnsAndKeepsTheGrid)
{
    WriteDay("2024年3月9日.td", "心内科");
    WriteDay("2024年3月10日.td", "眼科");
    auto& w = Open();
    Choose(QStringLiteral("2024年3月9日.td"));
    ASSERT_EQ(w.Model()->rowCount(), 4);
    fs::remove(Mirbase() / "2024年3月10日.td");

    Choose(QStringLiteral("2024年3月10日.td"));
    // The grid still holds the earlier file: row 1 is its first order.
    EXPECT_EQ(Cell(1, 2), QStringLiteral("心内科"));
    const auto shown = f.messages.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, QStringLiteral("警告"));
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("2024年3月10日.td")));
    // Listed when the window opened; a new file waits for the next opening.
    WriteDay("2024年3月11日.td", "药剂科");
    QCoreApplication::processEvents();
    // Still the two names listed at opening.
    EXPECT_EQ(w.FileList()->count(), 2);
}

TEST_F(HistoryWindowTest, MenuOpensItWithoutParentAndClosingBeforeTheListArrivesIsSafe)
{
    WriteDay("2024年3月9日.td", "心内科");
    // Installing the hooks registers the menu actions, including History.
    InstallSubsystemHooks(*f.ctx);
    ASSERT_TRUE(f.ctx->hooks.menuActions.count(MenuAction::History));

    // The list of top-level windows before the action, so the new one is the only widget not in
    // it.
    const auto before = QApplication::topLevelWidgets();
    f.ctx->hooks.menuActions[MenuAction::History]();
    HistoryWindow* opened = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (!before.contains(widget))
            opened = qobject_cast<HistoryWindow*>(widget);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->parentWidget(), nullptr);
    EXPECT_TRUE(opened->isVisible());
    EXPECT_FALSE(opened->isModal());
    EXPECT_TRUE(opened->testAttribute(Qt::WA_DeleteOnClose));

    // Closed (and deleted) before the worker's names are delivered: they are dropped.
    QPointer<HistoryWindow> guard(opened);
    opened->close();
    // Delivers the deferred delete at once, so the window is gone before the worker's names come.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    // The worker then finishes and its result is delivered with no window to receive it.
    f.WaitForWorkers();
    QCoreApplication::processEvents();
}
