// Group-bot webhooks: each dispatch message is posted to every configured URL, on the dispatch's
// worker, and a URL that never answers costs the dispatch no more than the notice time-out.
#include "gateway/Webhook.h"

#include "common/ContextFixture.h"
#include "app/SubsystemHooks.h"
#include "core/Settings.h"
#include "orders/DayFile.h"
#include "dispatch/Dispatch.h"
#include "common/LoopbackServer.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>

using namespace lanjie;
using namespace lanjie::test;

namespace {

class WebhookTest : public ::testing::Test
{
protected:
    WebhookTest()
    {
        fx.ctx->login.permissionLevel = 2;
        fx.ctx->login.localLogin = true; // no department web service in these tests
        InstallSubsystemHooks(*fx.ctx);
        PrepareOrderGrid(fx.ctx->orders);
        row = AppendOrderRow(fx.ctx->orders, {"2026年1月5日8时0分0秒"_gbk, "内科病区"_gbk, Text("61234"),
                                              "8101病区"_gbk, "空调\"不制冷\"\r\n请带梯子"_gbk});
        fx.ctx->mainWindow.lastRowIndex = row;
    }

    DispatchOutcome Dispatch()
    {
        OrderIdentity identity = IdentityOf(fx.ctx->orders.Row(row));
        DispatchRequest request{row,
                                identity,
                                "张三"_gbk,
                                "内科病区"_gbk,
                                "8101病区"_gbk,
                                "空调\"不制冷\"\r\n请带梯子"_gbk,
                                false};
        return RunDispatch(*fx.ctx, request);
    }

    void Configure(const std::string& urls, const char* format = "text")
    {
        WriteSetting(fx.config, setting::kNoticeUrls, Text(urls));
        WriteSetting(fx.config, setting::kNoticeFormat, Text(format));
    }

    ContextFixture fx;
    int row = 0;
};

const char* kMessageUtf8 = "202403091\n========================\n@张三\n========================\n";
const char* kTailUtf8 = "\n========================\n\n内科病区\n8101病区\n空调\"不制冷\"\n请带梯子\n"
                        "========================\n\n 精  诚  服  务\n\n 岚  捷  平  台\n";

} // namespace

TEST_F(WebhookTest, ADispatchReachesEveryConfiguredUrl)
{
    LoopbackServer first([](const RecordedRequest&) { return HttpReply(R"({"errcode":0,"errmsg":"ok"})"); });
    LoopbackServer second([](const RecordedRequest&) { return HttpReply(R"({"errcode":0,"errmsg":"ok"})"); });
    Configure(first.Base() + "/cgi-bin/webhook/send?key=abc , " + second.Base() + "/robot/send?access_token=t,");
    ASSERT_TRUE(Dispatch().dispatched);

    ASSERT_EQ(first.Count(), 1u);
    ASSERT_EQ(second.Count(), 1u);
    EXPECT_EQ(first.Last().RequestLine(), "POST /cgi-bin/webhook/send?key=abc HTTP/1.1");
    EXPECT_EQ(second.Last().RequestLine(), "POST /robot/send?access_token=t HTTP/1.1");
    EXPECT_TRUE(first.Last().HasHeader("Content-Type: application/json; charset=utf-8"));
    for (const auto& server : {&first, &second}) {
        const auto body = nlohmann::ordered_json::parse(server->Last().body);
        EXPECT_EQ(body.begin().key(), "msgtype");
        EXPECT_EQ(body["msgtype"], "text");
        const std::string content = body["text"]["content"];
        EXPECT_TRUE(content.starts_with(kMessageUtf8)) << content;
        EXPECT_TRUE(content.ends_with(kTailUtf8)) << content;
    }

    // The markdown form, and a bot that refuses (logged, the dispatch unaffected).
    first.SetHandler([](const RecordedRequest&) { return HttpReply(R"({"errcode":93000,"errmsg":"invalid"})"); });
    Configure(first.Base() + "/md", "markdown");
    EXPECT_EQ(PostWebhookNotices(fx.config, "派工"_gbk, fx.ctx->workers), 0);
    const auto body = nlohmann::json::parse(first.Last().body);
    EXPECT_EQ(body["msgtype"], "markdown");
    EXPECT_EQ(body["markdown"]["content"], "派工");
}

TEST_F(WebhookTest, NoUrlsNoRequests)
{
    LoopbackServer server;
    EXPECT_TRUE(WebhookUrls(fx.config).empty());
    EXPECT_TRUE(Dispatch().dispatched);
    EXPECT_EQ(server.Count(), 0u);
}

TEST_F(WebhookTest, ADeadUrlDelaysTheDispatchByItsTimeOutAtMost)
{
    ServerReply hang;
    hang.hang = true;
    LoopbackServer silent([hang](const RecordedRequest&) { return hang; });
    LoopbackServer alive([](const RecordedRequest&) { return HttpReply("{}"); });
    // A port nobody listens on, one that accepts and never answers, and a good one.
    Configure("http://127.0.0.1:9/x," + silent.Base() + "/x," + alive.Base() + "/y");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Dispatch().dispatched);
    const auto took = std::chrono::steady_clock::now() - start;
    // Room for a busy machine, yet short of a second time-out waited out.
    EXPECT_LT(took, std::chrono::milliseconds(kNoticeTimeoutSeconds * 1000 + 4000));
    EXPECT_EQ(alive.Count(), 1u);
    EXPECT_EQ(fx.ctx->orders.CellText(row, 6), "张三"_gbk); // dispatched all the same
}
