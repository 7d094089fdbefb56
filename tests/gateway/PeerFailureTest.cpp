// The gateway through the whole program when the messaging service misbehaves: several rounds of
// receiving, a session the service forgets, a service that takes requests and never answers.
#include "ChatFixture.h"
#include "common/LoopbackServer.h"
#include "common/Patience.h"

#include "core/PickedOrder.h"
#include "dispatch/Dispatch.h"
#include "orders/DayFile.h"

#include <QLabel>

#include <algorithm>
#include <mutex>

using namespace lanjie;
using namespace lanjie::test;

namespace {

QString Q(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

bool Has(const std::vector<QString>& texts, const QString& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

using PeerFailure = ChatFixture;

} // namespace

// Each reply that carries a message hands out a new sync key, and the next receive request must
// carry it: the simulator counts every request whose key is not the one it handed out last.
TEST_F(PeerFailure, SeveralRoundsOfMessagesEachRenewTheSyncKey)
{
    LogIn();
    const int checks = sim.SyncChecks();
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        sim.Say("第" + std::to_string(round) + "条消息");
        const std::size_t before = sim.SyncSids().size();
        // The request that takes the message, then the one that must carry the key it renewed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sim.SyncSids().size() >= before + 2; }, kPatienceMs));
        EXPECT_EQ(sim.SyncKeyMismatches(), 0);
    }
    EXPECT_EQ(sim.SyncChecks() - checks, 3);
    EXPECT_EQ(gateway->RunningLoops(), 1);
}

TEST_F(PeerFailure, ASessionTheServiceForgotStopsTheLoopAndItsNoticesWaitForTheNextLogin)
{
    LogIn();
    sim.Say("启动微信服务");
    ASSERT_TRUE(WaitSent(1));

    // The phone logs the account out: the next receive reply says Ret 1101.
    sim.ExpireSession();
    const QString dropped = Q("微信已掉线，请点击二维码重新登录");
    ASSERT_TRUE(WaitAlert(dropped));
    EXPECT_TRUE(QTest::qWaitFor([&] { return gateway->RunningLoops() == 0; }, kPatienceMs));
    EXPECT_FALSE(gateway->LoggedIn());
    EXPECT_TRUE(QTest::qWaitFor([&] { return main->StatusLabel()->text() == dropped; }, kPatienceMs));
    EXPECT_EQ(main->StatusLabel()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    const std::size_t syncs = sim.SyncSids().size();

    // A dispatch meanwhile: its chat notice is kept, and the operator is told.
    Ctx().hooks.sendDispatchNotice(Text("D1"));
    ASSERT_TRUE(WaitAlert(Q("派工通知未送达（微信：微信未登录），1条待补发")));
    EXPECT_EQ(sim.SyncSids().size(), syncs) << "no receive request after the session ended";
    EXPECT_EQ(sim.Sent().size(), 1u);

    // The picture box starts a new login, as it does before the first one.
    ClickPictureBox();
    ASSERT_TRUE(WaitStartTimer(kGatewayCodeShownMs));
    sim.Scan();
    TickStartTimer();
    ASSERT_TRUE(WaitStartTimer(kGatewayScannedMs));
    sim.Confirm();
    TickStartTimer();
    StartReceiving();
    EXPECT_TRUE(gateway->LoggedIn());

    // The chat names itself again: the kept notice follows the answer.
    sim.Say("启动微信服务");
    ASSERT_TRUE(WaitSent(3));
    const auto sent = sim.Sent();
    EXPECT_EQ(sent[1].content, "微信服务已启动！");
    EXPECT_EQ(sent[2].content, "D1");
    EXPECT_TRUE(sent[2].accepted);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Has(NoticeTexts(), Q("派工通知已补发（微信）")); }, kPatienceMs));
}

// The service refuses what the program sends (it answers with a non-zero Ret): the answer to the
// start command and the dispatch notices say so; a refused notice is kept and goes once the
// service takes messages again, before the next one.
TEST_F(PeerFailure, RefusedSendsAreShownAndTheNoticesKeptInOrder)
{
    LogIn();
    sim.RefuseSends();
    sim.Say("启动微信服务");
    ASSERT_TRUE(WaitAlert(Q("微信回复未送达（微信拒收）")));
    Ctx().hooks.sendDispatchNotice(Text("D1"));
    ASSERT_TRUE(WaitAlert(Q("派工通知未送达（微信：微信拒收），1条待补发")));

    sim.RefuseSends(false);
    Ctx().hooks.sendDispatchNotice(Text("D2"));
    ASSERT_TRUE(WaitSent(4));
    const auto sent = sim.Sent();
    EXPECT_EQ(sent[2].content, "D1");
    EXPECT_EQ(sent[3].content, "D2");
    EXPECT_TRUE(sent[2].accepted && sent[3].accepted);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Has(NoticeTexts(), Q("派工通知已补发（微信）")); }, kPatienceMs));
}

// The service takes every request and never answers; a group bot does the same. Closing the main
// window tries the logout and gives up, and nothing of the gateway or its notices goes on: the
// program can end at once instead of after the service's time-outs (30 s to send, 60 s for the
// receive request).
TEST_F(PeerFailure, ClosingWithASilentServiceAndASilentBotLeavesNothingWaiting)
{
    LogIn();
    sim.Say("启动微信服务");
    ASSERT_TRUE(WaitSent(1));
    ServerReply hang;
    hang.hang = true;
    LoopbackServer bot([hang](const RecordedRequest&) { return hang; });
    ConfigFiles config(folder.Path());
    WriteSetting(config, setting::kNoticeUrls, Text(bot.Base() + "/send?key=k"));

    sim.GoSilent();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.HeldRequests() >= 1; }, kPatienceMs)); // the receive request

    // 确认并派工 meanwhile: the row, the day file and the order lock are done with at once; the
    // notices are still with the silent peers.
    const int row = AppendOrderRow(
        Ctx().orders, {Text("2026年1月5日8时0分0秒"_gbk), "内科病区"_gbk, Text("61234"), "8101病区"_gbk, "灯不亮"_gbk});
    Ctx().mainWindow.lastRowIndex = row;
    const DispatchRequest request{
        row, IdentityOf(Ctx().orders.Row(row)), "张三"_gbk, "内科病区"_gbk, "8101病区"_gbk, "灯不亮"_gbk, false};
    ASSERT_TRUE(RunDispatch(Ctx(), request).dispatched);
    EXPECT_EQ(Ctx().orders.CellText(row, 6), "张三"_gbk);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.HeldRequests() >= 2 && bot.Count() >= 1; }, kPatienceMs));
    EXPECT_EQ(startUp->Notices()->Waiting(), 2) << "both notices still under way";
    {
        std::unique_lock lock(Ctx().orders.Lock(), std::try_to_lock);
        EXPECT_TRUE(lock.owns_lock()) << "no peer holds the order lock";
    }

    main->close();
    EXPECT_EQ(sim.HeldRequests(), 3) << "the logout was tried";
    EXPECT_EQ(gateway->RunningLoops(), 0);
    // Every worker of the gateway has given up its request; a worker still waiting for the
    // service would hold the program's end for its time-out.
    EXPECT_TRUE(Ctx().workers.WaitAll(std::chrono::seconds(10)));
    EXPECT_TRUE(startUp->Notices()->WaitSettled(0));
}
