// The order creation without its window, as the intake window's worker runs it: two orders of a
// day in a row, under a web login (against a loopback service) and a local one, for a caller from
// the pending-call list and for "手动添加".

#include "intake/OrderCreation.h"

#include "common/ContextFixture.h"
#include "core/Settings.h"
#include "orders/DayFile.h"
#include "orders/WebService.h"
#include "common/LoopbackServer.h"

#include <QObject>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

using namespace lanjie;

TEST(OrderCreation, AppendsSavesUploadsAndReleasesThePendingEntry)
{
    struct Case
    {
        bool localLogin;
        int pendingEntry; // 0: "手动添加"
    };
    const Case cases[] = {{false, 7}, {false, 0}, {true, 7}, {true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.localLogin ? "local" : "web") << " login, entry " << c.pendingEntry);
        test::ContextFixture fx;
        AppContext& ctx = *fx.ctx;

        // At each upload, how many orders today's day file already held.
        std::mutex mutex;
        std::vector<int> savedAtUpload;
        test::LoopbackServer server([&](const test::RecordedRequest& r) {
            if (r.RequestLine().find("/dtzx/scjc.php") != std::string::npos) {
                OrderStore saved;
                dayfile::Load(saved, dayfile::TodayPath(fx.Folder(), fx.clock));
                std::lock_guard lock(mutex);
                savedAtUpload.push_back(saved.RowCount() - 1);
            }
            return test::HttpReply("1");
        });
        WriteSetting(fx.config, setting::kServerAddress, Text::Ascii(server.Base()));
        ctx.login.localLogin = c.localLogin;
        ctx.login.campus = "东院"_gbk;
        ctx.login.unit = "维修中心"_gbk;
        PrepareOrderGrid(ctx.orders);

        std::vector<int> entriesDone;
        QObject::connect(&ctx.events, &OrderEvents::PendingEntryDone, [&](int entry) { entriesDone.push_back(entry); });

        const NewOrder orders[] = {{"心内科"_gbk, Text::Ascii("2345"), "12床"_gbk, "水管漏水"_gbk},
                                   {"眼科"_gbk, Text::Ascii("8801"), "3门诊楼"_gbk, "灯不亮"_gbk}};
        for (int i = 0; i < 2; ++i) {
            fx.clock.Set({2024, 3, 9, 9, 10 + i, 0, 0});
            int row = 0;
            // On a worker, as the intake window runs it.
            ctx.workers.Start([&, i] { row = RunOrderCreation(ctx, orders[i], c.pendingEntry); });
            fx.WaitForWorkers();

            ASSERT_EQ(row, i + 1);
            EXPECT_EQ(ctx.mainWindow.lastRowIndex, row);
            EXPECT_EQ(ctx.orders.CellText(row, 1), fx.clock.NowText());
            EXPECT_EQ(ctx.orders.CellText(row, 2), orders[i].department);
            EXPECT_EQ(ctx.orders.CellText(row, 3), orders[i].caller);
            EXPECT_EQ(ctx.orders.CellText(row, 4), orders[i].location);
            EXPECT_EQ(ctx.orders.CellText(row, 5), orders[i].content);
            EXPECT_EQ(ctx.orders.Format(row, 5).background, kOrderRed);

            // Saved with the new row, whatever the upload does.
            OrderStore saved;
            dayfile::Load(saved, dayfile::TodayPath(fx.Folder(), fx.clock));
            EXPECT_EQ(saved.Rows(), ctx.orders.Rows());
            EXPECT_EQ(fx.sound.Played().size(), static_cast<std::size_t>(i + 1));
        }

        const auto requests = server.Requests();
        std::lock_guard lock(mutex);
        if (c.localLogin) {
            EXPECT_TRUE(requests.empty());
        } else {
            ASSERT_EQ(requests.size(), 2u);
            EXPECT_NE(requests[1].RequestLine().find(web_service::GbkValue(fx.clock.NowText()).Bytes()),
                      std::string::npos)
                << "the upload carries the row's call time";
            // The day file held each order before its upload went out.
            EXPECT_EQ(savedAtUpload, (std::vector<int>{1, 2}));
        }
        EXPECT_EQ(entriesDone, (c.pendingEntry ? std::vector<int>{7, 7} : std::vector<int>{}));
    }
}
