#include "orders/DayFile.h"
#include "common/Fakes.h"

#include "common/TempDir.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace lanjie;
using lanjie::test::FakeClock;
namespace fs = std::filesystem;

namespace {

fs::path Fixture(const std::string& name)
{
    return fs::path(LANJIE_TEST_DATA) / "dayfiles" / name;
}

// Header, then one row in each state, the way the routines leave them.
void FillThreeStates(OrderStore& store)
{
    PrepareOrderGrid(store);
    const Text texts[3][kOrderColumns] = {
        {"1"_gbk, "2024年3月9日8时5分7秒"_gbk, "心内科"_gbk, "8801"_gbk, "3病区"_gbk, "空调不制冷"_gbk, Text(), Text(),
         Text(), Text()},
        {"2"_gbk, "2024年3月9日9时0分1秒"_gbk, "骨科"_gbk, "8802"_gbk, "5病房"_gbk, "水龙头\\漏水\t换阀\r\n"_gbk,
         "张师傅"_gbk, "2024年3月9日9时10分0秒"_gbk, Text(), "A20240309001"_gbk},
        {"3"_gbk, "2024年3月9日10时0分0秒"_gbk, "药剂科"_gbk, "8803"_gbk, "1楼"_gbk, "灯不亮"_gbk, "李师傅"_gbk,
         "2024年3月9日10时5分0秒"_gbk, "2024年3月9日11时0分0秒"_gbk, "0"_gbk},
    };
    const OrderState states[3] = {OrderState::NotDispatched, OrderState::Dispatched, OrderState::Completed};
    for (int i = 0; i < 3; ++i) {
        const int r = store.AppendRow();
        for (int c = 0; c < kOrderColumns; ++c)
            store.SetCellText(r, c, texts[i][c]);
        store.SetBackground(r, 0, 0, kHeaderGrey);
        SetOrderStateColour(store, r, states[i]);
        ApplyOrderRowTextStyle(store, r);
    }
}

class DayFileTest : public ::testing::Test
{
protected:
    test::TempDir dir;
    FakeClock clock{{2024, 3, 9, 8, 5, 7, 0}};
};

} // namespace

TEST_F(DayFileTest, PathIsMirbaseDatePartAndSuffixTakenAtEachCall)
{
    EXPECT_EQ(dayfile::TodayPath(dir.Path(), clock), dir.Path() / "mirbase" / "2024年3月9日.td");
    clock.Set({2024, 12, 31, 0, 0, 0, 0}); // midnight: the text is the date part alone
    EXPECT_EQ(dayfile::TodayPath(dir.Path(), clock), dir.Path() / "mirbase" / "2024年12月31日.td");
}

TEST_F(DayFileTest, RoundTripKeepsRowsTextsColoursAndStyles)
{
    OrderStore store;
    FillThreeStates(store);
    const auto file = dayfile::TodayPath(dir.Path(), clock);
    ASSERT_FALSE(dayfile::Exists(dir.Path(), clock));
    ASSERT_TRUE(dayfile::SaveToday(store, dir.Path(), clock)); // creates the missing folder
    EXPECT_TRUE(dayfile::Exists(dir.Path(), clock));

    OrderStore loaded;
    loaded.SetRowCount(7);
    const auto result = dayfile::Load(loaded, file);
    EXPECT_EQ(result.status, dayfile::LoadResult::Status::Loaded);
    EXPECT_EQ(loaded.RowCount(), 4);
    EXPECT_EQ(loaded.Rows(), store.Rows());

    // Spot checks of what the rows mean, not only that they are equal.
    EXPECT_EQ(loaded.Format(0, 5).background, kHeaderGrey);
    EXPECT_EQ(loaded.Format(0, 5).foreground, kHeaderTextRed);
    EXPECT_TRUE(loaded.Format(0, 5).centred);
    EXPECT_EQ(loaded.Format(1, 0).background, kHeaderGrey);
    EXPECT_EQ(loaded.Format(1, 9).background, kOrderRed);
    EXPECT_EQ(loaded.Format(2, 1).background, kOrderYellow);
    EXPECT_EQ(loaded.Format(3, 1).background, std::nullopt);
    EXPECT_EQ(loaded.Format(3, 4).textSize, kOrderRowTextSize);
    EXPECT_TRUE(loaded.Format(3, 4).bold);
    EXPECT_EQ(loaded.CellText(2, 5), "水龙头\\漏水\t换阀\r\n"_gbk);

    // Byte-exact: saving what was loaded gives the same file.
    const std::string first = test::ReadFileBytes(file);
    ASSERT_TRUE(dayfile::Save(loaded, file));
    EXPECT_EQ(test::ReadFileBytes(file), first);
}

TEST_F(DayFileTest, ReadsTheDocumentedLayoutWrittenByAnotherTool)
{
    // good.td was written from the format description alone, not by this code.
    const std::string bytes = test::ReadFileBytes(Fixture("good.td"));
    const auto parsed = dayfile::Parse(bytes);
    ASSERT_FALSE(parsed.damaged);
    ASSERT_EQ(parsed.rows.size(), 4u);
    EXPECT_EQ(parsed.rows[2][5].text, "水龙头漏水\\需换阀"_gbk);
    EXPECT_EQ(parsed.rows[2][1].format.background, kOrderYellow);
    EXPECT_EQ(dayfile::Serialise(parsed.rows), bytes);
}

TEST_F(DayFileTest, GbkTrailByteBackslashSurvives)
{
    // 嘰 is 0x87 0x5C in GBK: its trail byte is a backslash.
    OrderStore store;
    PrepareOrderGrid(store);
    const int r = store.AppendRow();
    const Text tricky = "嘰\\n嘰\\"_gbk;
    ASSERT_NE(tricky.Bytes().find('\x5c'), std::string::npos);
    store.SetCellText(r, 5, tricky);
    const auto file = dir / "x.td";
    ASSERT_TRUE(dayfile::Save(store, file));
    OrderStore loaded;
    dayfile::Load(loaded, file);
    EXPECT_EQ(loaded.CellText(r, 5), tricky);
}

TEST_F(DayFileTest, EverySpecialCharacterAtEveryPlaceOfALongTextRoundTrips)
{
    // Texts are escaped in runs, many bytes at a time: a special character may sit anywhere in
    // such a run, at its start, its end or between two runs.
    const std::string base = Text("东十病区12床水龙头漏水请尽快"_gbk).Bytes() + "abcdefgh";
    OrderStore store;
    PrepareOrderGrid(store);
    std::vector<Text> written;
    for (const char special : {'\\', '\t', '\n', '\r', '\x01'}) {
        for (std::size_t at = 0; at <= base.size(); ++at) {
            std::string text = base;
            text.insert(at, 1, special);
            const int r = store.AppendRow();
            store.SetCellText(r, 5, Text(text));
            written.push_back(Text(text));
        }
    }
    const auto file = dir / "specials.td";
    ASSERT_TRUE(dayfile::Save(store, file));
    OrderStore loaded;
    ASSERT_EQ(dayfile::Load(loaded, file).status, dayfile::LoadResult::Status::Loaded);
    ASSERT_EQ(loaded.RowCount(), static_cast<int>(written.size()) + 1);
    for (std::size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ(loaded.CellText(static_cast<int>(i) + 1, 5), written[i]) << "row " << i + 1;
    // No raw line feed or carriage return is left inside a cell: one line per row.
    const std::string bytes = test::ReadFileBytes(file);
    std::size_t rowLines = 0;
    for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1))
        rowLines += bytes.size() > at + 11 && bytes.compare(at + 10, 2, "R ") == 0;
    EXPECT_EQ(rowLines, written.size() + 1);
    EXPECT_EQ(bytes.find('\r'), std::string::npos);
}

TEST_F(DayFileTest, DamagedFilesGiveTheirValidRowsAndKeepTheOriginal)
{
    struct Case
    {
        const char* fixture;
        int validOrders;  // order rows taken from the file
        int rowCount;     // rows in the store afterwards (a lost header is put back)
        Text lastColumn2; // department of the last row
    };
    const Case cases[] = {
        {"truncated.td", 2, 3, "骨科"_gbk},
        {"corrupt-row.td", 2, 3, "药剂科"_gbk},
        {"wrong-version.td", 0, 1, "科室"_gbk},
        {"garbage.td", 0, 1, "科室"_gbk},
        // A row claiming the highest index there is: taken, it would let any row follow it.
        {"row-index-overflow.td", 3, 4, "药剂科"_gbk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        test::TempDir folder;
        const auto file = dayfile::TodayPath(folder.Path(), clock);
        fs::create_directories(file.parent_path());
        const std::string original = test::ReadFileBytes(Fixture(c.fixture));
        test::WriteFileBytes(file, original);

        OrderStore store;
        const auto result = dayfile::Load(store, file);
        EXPECT_EQ(result.status, dayfile::LoadResult::Status::Damaged);
        EXPECT_EQ(result.validOrders, c.validOrders);
        EXPECT_EQ(store.RowCount(), c.rowCount);
        EXPECT_EQ(store.CellText(store.RowCount() - 1, 2), c.lastColumn2);
        EXPECT_EQ(store.CellText(0, 0), "序号"_gbk);
        EXPECT_EQ(store.Format(0, 0).background, kHeaderGrey);

        ASSERT_EQ(result.damagedCopy, fs::path(file.string() + ".damaged"));
        EXPECT_EQ(test::ReadFileBytes(result.damagedCopy), original);
        EXPECT_FALSE(dayfile::WarningText(file, result).isEmpty());

        // The day goes on: the next save replaces the file, the kept copy stays.
        ASSERT_TRUE(dayfile::Save(store, file));
        EXPECT_EQ(test::ReadFileBytes(result.damagedCopy), original);
        OrderStore again;
        EXPECT_EQ(dayfile::Load(again, file).status, dayfile::LoadResult::Status::Loaded);
        // Kept copies are not day files.
        EXPECT_EQ(dayfile::List(folder.Path()).size(), 1u);
    }
}

TEST_F(DayFileTest, AnOversizedCellIsCutAtAWholeCharacterAndTheOriginalKept)
{
    OrderStore store;
    FillThreeStates(store);
    // One ASCII byte first, so the cap falls in the middle of a two-byte character.
    Text huge = "x"_gbk;
    for (int i = 0; i < 50000; ++i)
        huge += "漏"_gbk;
    ASSERT_GT(huge.Size(), dayfile::kMaxCellBytes);
    store.SetCellText(2, 5, huge);
    const auto file = dayfile::TodayPath(dir.Path(), clock);
    ASSERT_TRUE(dayfile::Save(store, file));
    const std::string original = test::ReadFileBytes(file);

    OrderStore loaded;
    const auto result = dayfile::Load(loaded, file);
    EXPECT_EQ(result.status, dayfile::LoadResult::Status::Damaged);
    EXPECT_EQ(result.validOrders, 3);
    ASSERT_EQ(loaded.RowCount(), 4);
    const Text cell = loaded.CellText(2, 5);
    EXPECT_EQ(cell.Size(), dayfile::kMaxCellBytes - 1); // "x" and whole characters only
    EXPECT_EQ(huge.Bytes().compare(0, cell.Size(), cell.Bytes()), 0);
    // Everything else of the row and the day is as saved.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < kOrderColumns; ++c) {
            if (r != 2 || c != 5) {
                EXPECT_EQ(loaded.CellText(r, c), store.CellText(r, c)) << r << "," << c;
            }
        }
    }
    EXPECT_EQ(loaded.Format(2, 5).background, store.Format(2, 5).background);
    EXPECT_EQ(test::ReadFileBytes(result.damagedCopy), original);

    // A cell of exactly the cap is no damage.
    store.SetCellText(2, 5, Text(std::string(dayfile::kMaxCellBytes, 'a')));
    ASSERT_TRUE(dayfile::Save(store, file));
    OrderStore again;
    EXPECT_EQ(dayfile::Load(again, file).status, dayfile::LoadResult::Status::Loaded);
    EXPECT_EQ(again.CellText(2, 5).Size(), dayfile::kMaxCellBytes);
}

TEST_F(DayFileTest, DamagedCopiesAreNeverOverwritten)
{
    const auto file = dir / "mirbase" / "2024年3月9日.td";
    fs::create_directories(file.parent_path());
    test::WriteFileBytes(file, test::ReadFileBytes(Fixture("truncated.td")));
    OrderStore store;
    EXPECT_EQ(dayfile::Load(store, file).damagedCopy.filename().string(), "2024年3月9日.td.damaged");
    // The same damage read again reuses its copy.
    EXPECT_EQ(dayfile::Load(store, file).damagedCopy.filename().string(), "2024年3月9日.td.damaged");
    // Different damage gets a new name.
    test::WriteFileBytes(file, test::ReadFileBytes(Fixture("garbage.td")));
    const auto result = dayfile::Load(store, file);
    EXPECT_EQ(result.damagedCopy.filename().string(), "2024年3月9日.td.damaged-2");
    EXPECT_EQ(test::ReadFileBytes(file.string() + ".damaged"), test::ReadFileBytes(Fixture("truncated.td")));
}

TEST_F(DayFileTest, MissingFileLeavesTheStoreAlone)
{
    OrderStore store;
    FillThreeStates(store);
    const auto result = dayfile::Load(store, dir / "mirbase" / "none.td");
    EXPECT_EQ(result.status, dayfile::LoadResult::Status::Missing);
    EXPECT_EQ(store.RowCount(), 4);
    EXPECT_TRUE(dayfile::WarningText(dir / "none.td", result).isEmpty());
}

TEST_F(DayFileTest, FailedSaveKeepsRowsAndTheNextSaveSucceeds)
{
    OrderStore store;
    FillThreeStates(store);
    // A plain file where the folder should be: the save cannot happen.
    test::WriteFileBytes(dir / "mirbase", "not a folder");
    EXPECT_FALSE(dayfile::SaveToday(store, dir.Path(), clock));
    EXPECT_EQ(store.RowCount(), 4);
    fs::remove(dir / "mirbase");
    EXPECT_TRUE(dayfile::SaveToday(store, dir.Path(), clock));
    OrderStore loaded;
    dayfile::Load(loaded, dayfile::TodayPath(dir.Path(), clock));
    EXPECT_EQ(loaded.Rows(), store.Rows());
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "mirbase"), fs::directory_iterator()), 1);
}

TEST_F(DayFileTest, MidnightRolloverWritesTheNewDateAndLeavesTheOldFile)
{
    OrderStore store;
    FillThreeStates(store);
    clock.Set({2024, 3, 9, 23, 59, 59, 0});
    ASSERT_TRUE(dayfile::SaveToday(store, dir.Path(), clock));
    const auto before = test::ReadFileBytes(dir / "mirbase" / "2024年3月9日.td");

    clock.Set({2024, 3, 10, 0, 0, 1, 0});
    const int r = store.AppendRow();
    store.SetCellText(r, 0, Text::Number(r));
    ASSERT_TRUE(dayfile::SaveToday(store, dir.Path(), clock));

    EXPECT_EQ(test::ReadFileBytes(dir / "mirbase" / "2024年3月9日.td"), before);
    OrderStore next;
    dayfile::Load(next, dir / "mirbase" / "2024年3月10日.td");
    EXPECT_EQ(next.RowCount(), 5); // the previous day's rows are still in the grid
    EXPECT_EQ(next.CellText(4, 0), "4"_gbk);
}

TEST_F(DayFileTest, ListGivesTdFileNamesOnly)
{
    EXPECT_TRUE(dayfile::List(dir.Path()).empty()); // no folder yet
    ASSERT_TRUE(dayfile::CreateFolder(dir.Path()));
    test::WriteFileBytes(dir / "mirbase" / "2024年3月9日.td", "");
    test::WriteFileBytes(dir / "mirbase" / "2024年3月10日.td", "");
    test::WriteFileBytes(dir / "mirbase" / "notes.txt", "");
    fs::create_directories(dir / "mirbase" / "sub.td");
    auto names = dayfile::List(dir.Path());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], fs::path("2024年3月10日.td"));
    EXPECT_EQ(names[1], fs::path("2024年3月9日.td"));
}

TEST_F(DayFileTest, OverlappingSavesNeverInterleave)
{
    OrderStore store;
    FillThreeStates(store);
    const auto file = dir / "mirbase" / "t.td";
    std::vector<std::thread> savers;
    for (int t = 0; t < 4; ++t)
        savers.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                store.SetCellText(1, 5, Text::Number(i));
                EXPECT_TRUE(dayfile::Save(store, file));
            }
        });
    for (auto& s : savers)
        s.join();
    const auto parsed = dayfile::Parse(test::ReadFileBytes(file));
    EXPECT_FALSE(parsed.damaged);
    EXPECT_EQ(parsed.rows.size(), 4u);
}

TEST_F(DayFileTest, CrLfCopyOfADayFileStillReads)
{
    std::string bytes = test::ReadFileBytes(Fixture("good.td"));
    std::string crlf;
    for (char ch : bytes) {
        if (ch == '\n')
            crlf += '\r';
        crlf += ch;
    }
    const auto parsed = dayfile::Parse(crlf);
    EXPECT_FALSE(parsed.damaged);
    EXPECT_EQ(parsed.rows, dayfile::Parse(bytes).rows);
}

TEST_F(DayFileTest, UnreadableFileIsMovedAsideBeforeTheDaysFirstSave)
{
    // Something that exists under today's name but cannot be read (a folder here: the tests run
    // as root, who reads every file).
    const fs::path today = dayfile::TodayPath(dir.Path(), clock);
    fs::create_directories(today / "inside");
    test::WriteFileBytes(today / "inside" / "keep.txt", "kept");

    OrderStore store;
    PrepareOrderGrid(store);
    const auto result = dayfile::Load(store, today);
    EXPECT_EQ(result.status, dayfile::LoadResult::Status::Unreadable);
    EXPECT_EQ(store.RowCount(), 1);
    ASSERT_FALSE(result.damagedCopy.empty());
    EXPECT_EQ(test::ReadFileBytes(result.damagedCopy / "inside" / "keep.txt"), "kept");
    EXPECT_TRUE(dayfile::WarningText(today, result).contains(QStringLiteral(".unreadable")));

    // The day's first save starts a new file and leaves what was there untouched.
    FillThreeStates(store);
    ASSERT_TRUE(dayfile::SaveToday(store, dir.Path(), clock));
    EXPECT_TRUE(fs::is_regular_file(today));
    EXPECT_TRUE(fs::exists(result.damagedCopy / "inside" / "keep.txt"));
}
