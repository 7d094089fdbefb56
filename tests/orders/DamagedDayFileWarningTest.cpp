// The warning about a damaged day file tells the operator how many orders were recovered: the
// number the grid then shows, not counting its header row.

#include "app/MainWindow.h"
#include "common/ContextFixture.h"
#include "common/Patience.h"
#include "history/HistoryWindow.h"
#include "orders/DayFile.h"
#include "orders/OrderTableModel.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace lanjie;
using lanjie::test::kPatienceMs;
namespace fs = std::filesystem;

namespace {

// Returns the bytes of a damaged day-file sample from the test data folder.
std::string Fixture(const char* name)
{
    return test::ReadFileBytes(fs::path(LANJIE_TEST_DATA) / "dayfiles" / name);
}

} // namespace

TEST(DamagedDayFileWarning, CountsTheOrdersTheGridShows)
{
    const struct
    {
        const char* fixture;
        int orders;
    } cases[] = {{"truncated.td", 2}, {"corrupt-row.td", 2}, {"wrong-version.td", 0}, {"garbage.td", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        // The count as it appears in the warning; for truncated.td this reads " 2 行有效记录".
        const QString recovered = QStringLiteral(" %1 行有效记录").arg(c.orders);

        // Today's file, found damaged when the main window starts.
        test::ContextFixture f;
        f.ctx->login.permissionLevel = 2;
        f.ctx->login.localLogin = true;
        // Today's path depends on the fixture clock, so the damaged bytes land where the main
        // window looks.
        const fs::path today = dayfile::TodayPath(f.Folder(), f.clock);
        fs::create_directories(today.parent_path());
        test::WriteFileBytes(today, Fixture(c.fixture));
        // The same bytes are also written as an older day's file for the history window part.
        test::WriteFileBytes(dayfile::Folder(f.Folder()) / "2024年3月8日.td", Fixture(c.fixture));
        {
            // Scoped, so the main window is destroyed before the history window opens.
            MainWindow main(*f.ctx);
            main.show();
            f.Settle();
            // rowCount minus one leaves out the header row.
            EXPECT_EQ(main.Model()->rowCount() - 1, c.orders);
            const auto shown = f.messages.Shown();
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_TRUE(shown[0].text.contains(QStringLiteral("已载入其中") + recovered))
                << shown[0].text.toStdString();
        }

        // An older day's file, shown in the history window.
        f.messages.Clear();
        HistoryWindow history(*f.ctx);
        history.show();
        f.Settle();
        // Listed may turn true only later, so the test waits for it before searching the list.
        ASSERT_TRUE(QTest::qWaitFor([&] { return history.Listed(); }, kPatienceMs));
        QListWidget* list = history.FileList();
        const auto found = list->findItems(QStringLiteral("2024年3月8日.td"), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        // Clicking the centre of the item's rect opens that day's file.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.first()).center());
        f.Settle();
        EXPECT_EQ(history.Model()->rowCount() - 1, c.orders);
        const auto shown = f.messages.Shown();
        ASSERT_EQ(shown.size(), 1u);
        // The history window's wording is 只显示其中, where the main window says 已载入其中.
        EXPECT_TRUE(shown[0].text.contains(QStringLiteral("只显示其中") + recovered)) << shown[0].text.toStdString();
    }
}
