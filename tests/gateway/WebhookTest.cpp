// Group-bot webhooks: each dispatch message is posted to every configured URL after the dispatch,
// on a sender per URL, in dispatch order; a URL that never answers holds up neither the dispatch
// nor the other URLs, and a notice it did not take is kept, shown and sent again.
#include "gateway/Webhook.h"

#include "gateway/DispatchNotices.h"

#include "app/SubsystemHooks.h"
#include "common/ContextFixture.h"
#include "common/LoopbackServer.h"
#include "core/Settings.h"
#include "dispatch/Dispatch.h"
#include "orders/DayFile.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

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
        notices = InstallSubsystemHooks(*fx.ctx);
        QObject::connect(notices.get(), &DispatchNotices::StatusAlert, [this](const QString& text) {
            std::lock_guard lock(mutex);
            texts.push_back(QStringLiteral("red:") + text);
        });
        QObject::connect(notices.get(), &DispatchNotices::StatusText, [this](const QString& text) {
            std::lock_guard lock(mutex);
            texts.push_back(text);
        });
        PrepareOrderGrid(fx.ctx->orders);
        row = AppendOrderRow(fx.ctx->orders, {"2026年1月5日8时0分0秒"_gbk, "内科病区"_gbk, Text("61234"),
                                              "8101病区"_gbk, "空调\"不制冷\"\r\n请带梯子"_gbk});
        fx.ctx->mainWindow.lastRowIndex = row;
    }

    DispatchOutcome Dispatch()
    {
        OrderIdentity identity = IdentityOf(fx.ctx->orders.Row(row));
        DispatchRequest request{
            row, identity, "张三"_gbk, "内科病区"_gbk, "8101病区"_gbk, "空调\"不制冷\"\r\n请带梯子"_gbk, false};
        return RunDispatch(*fx.ctx, request);
    }

    void Configure(const std::string& urls, const char* format = "text")
    {
        WriteSetting(fx.config, setting::kNoticeUrls, Text(urls));
        WriteSetting(fx.config, setting::kNoticeFormat, Text(format));
    }

    ~WebhookTest() override { notices->Stop(); }

    std::vector<QString> Texts()
    {
        std::lock_guard lock(mutex);
        return texts;
    }
    bool Said(const QString& text)
    {
        return WaitUntil([&] {
            const auto all = Texts();
            return std::find(all.begin(), all.end(), text) != all.end();
        });
    }

    ContextFixture fx;
    int row = 0;
    std::shared_ptr<DispatchNotices> notices;
    std::mutex mutex;
    std::vector<QString> texts;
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

    ASSERT_TRUE(WaitUntil([&] { return first.Count() == 1 && second.Count() == 1; }));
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

    // The markdown form, and a bot that refuses: the notice is kept and the operator told.
    first.SetHandler([](const RecordedRequest&) { return HttpReply(R"({"errcode":93000,"errmsg":"invalid"})"); });
    Configure(first.Base() + "/md", "markdown");
    notices->Queue("派工"_gbk);
    EXPECT_TRUE(
        Said(QStringLiteral("red:派工通知未送达（127.0.0.1:%1/md：errcode 93000），1条待补发").arg(first.Port())));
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

TEST_F(WebhookTest, ADeadUrlHoldsUpNothingAndItsNoticesAreKeptInOrder)
{
    ServerReply hang;
    hang.hang = true;
    LoopbackServer silent([hang](const RecordedRequest&) { return hang; });
    LoopbackServer alive([](const RecordedRequest&) { return HttpReply("{}"); });
    // A port nobody listens on, one that accepts and never answers, and a good one.
    Configure("http://127.0.0.1:9/x," + silent.Base() + "/x," + alive.Base() + "/y");
    EXPECT_TRUE(Dispatch().dispatched);
    // Dispatched while the silent bot still holds its notice (it gives up after its time-out).
    EXPECT_EQ(fx.ctx->orders.CellText(row, 6), "张三"_gbk);
    EXPECT_GE(notices->Waiting(), 1);
    EXPECT_TRUE(WaitUntil([&] { return alive.Count() == 1; }));
    // Both dead ones are kept and shown.
    EXPECT_TRUE(Said(QStringLiteral("red:派工通知未送达（127.0.0.1:9/x：711 发送请求失败!），1条待补发")));
    EXPECT_TRUE(WaitUntil([&] { return Texts().size() >= 2; }));

    // A bot that was away: its kept notice goes first, then the new one, in dispatch order.
    std::atomic<bool> up{false};
    LoopbackServer flaky([&up](const RecordedRequest&) {
        return up ? HttpReply(R"({"errcode":0})") : HttpReply("busy", "503 Service Unavailable");
    });
    Configure(flaky.Base() + "/f");
    notices->Queue("第一单"_gbk);
    EXPECT_TRUE(Said(
        QStringLiteral("red:派工通知未送达（127.0.0.1:%1/f：503 Service Unavailable），1条待补发").arg(flaky.Port())));
    up = true;
    notices->Queue("第二单"_gbk);
    ASSERT_TRUE(WaitUntil([&] { return flaky.Count() == 3; }));
    EXPECT_TRUE(Said(QStringLiteral("派工通知已补发（127.0.0.1:%1/f）").arg(flaky.Port())));
    const auto requests = flaky.Requests();
    EXPECT_EQ(nlohmann::json::parse(requests[1].body)["text"]["content"], "第一单");
    EXPECT_EQ(nlohmann::json::parse(requests[2].body)["text"]["content"], "第二单");
}
