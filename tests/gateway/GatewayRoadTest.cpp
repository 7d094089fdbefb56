// The gateway's road through the whole program against the messaging service simulator: 设置 →
// 登录微信, the QR code and the avatar in the picture box, the status texts, the start command
// from a chat, a dispatch posted there, the logout at close.
#include "ChatFixture.h"
#include "common/Patience.h"

#include "core/PickedOrder.h"
#include "orders/DayFile.h"
#include "dispatch/DispatchWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <nlohmann/json.hpp>

using namespace lanjie;
using namespace lanjie::test;

namespace {

QString Q(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

DispatchWindow* VisibleDispatchWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<DispatchWindow*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

using GatewayRoad = ChatFixture;

} // namespace

TEST_F(GatewayRoad, LoginStartCommandDispatchAndLogout)
{
    ASSERT_GT(port, 0);
    // 登录微信: the code's picture, then the start timer at one second.
    ClickMenu(Q("登录微信"));
    ASSERT_TRUE(WaitStartTimer(1000));
    EXPECT_TRUE(WaitStatus(Q("请扫描二维码登录")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main->PictureBox()->pixmap().isNull(); }, kPatienceMs));
    EXPECT_EQ(main->PictureBox()->pixmap().width(), 175); // the simulator's code picture
    EXPECT_FALSE(gateway->LoggedIn());

    // The phone scans: the account's avatar, the next text, two seconds.
    const int ticksBefore = main->TickCounter();
    sim.Scan();
    TickStartTimer();
    ASSERT_TRUE(WaitStartTimer(2000));
    EXPECT_TRUE(WaitStatus(Q("请在手机上点击【登陆】进行登陆，请勿点击【取消登陆】")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return main->PictureBox()->pixmap().width() == 96; }, kPatienceMs)); // avatar
    // The clock goes on: its label and the periodic synchronisation depend on it.
    EXPECT_TRUE(main->ClockTimer()->isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return main->TickCounter() > ticksBefore; }, kPatienceMs));

    // Confirmed: login values, initialisation, the sync timer at five seconds.
    sim.Confirm();
    TickStartTimer();
    StartReceiving();
    EXPECT_TRUE(gateway->LoggedIn());
    EXPECT_FALSE(main->GatewayStartTimer()->isActive());
    EXPECT_EQ(gateway->Session().sid.Bytes(), sim.CurrentSid());
    const std::vector<QString> walk = {
        Q("请扫描二维码登录"),     Q("请在手机上点击【登陆】进行登陆，请勿点击【取消登陆】"),
        Q("微信登录成功！"),       Q("岚捷后勤"),
        Q("微信数据初始化成功！"), Q("启动监听微信消息")};
    EXPECT_TRUE(WaitStatus(Q("启动监听微信消息")));
    EXPECT_EQ(StatusTexts(), walk);

    // A chat member asks for the service inside a longer text: that chat is the target.
    sim.Say("麻烦启动微信服务，谢谢");
    ASSERT_TRUE(WaitSent(1));
    auto sent = sim.Sent();
    EXPECT_TRUE(sent[0].accepted);
    EXPECT_EQ(sent[0].content, "微信服务已启动！");
    EXPECT_EQ(sent[0].from, sim.SelfUser());
    EXPECT_EQ(sent[0].to, chat::kGroupUser);
    EXPECT_TRUE(QTest::qWaitFor([&] { return main->DisplayLabel()->text() == Q("微信服务已启动！"); }, kPatienceMs));
    EXPECT_EQ(main->DisplayLabel()->palette().color(QPalette::WindowText), QColor(0, 0, 255));

    // The operator dispatches an order whose content holds a quote and a placeholder word of the
    // old send template: it reaches the chat as written.
    ConfigFiles config(folder.Path());
    config.AppendToList(ConfigFile::System, "派工师傅"_gbk, "派工人数"_gbk, "派工"_gbk, "张三"_gbk);
    const int row = AppendOrderRow(Ctx().orders, {Text("2026年1月5日8时0分0秒"_gbk), "内科病区"_gbk, Text("61234"),
                                                  "8101病区"_gbk, "空调\"不制冷\" TOID"_gbk});
    Ctx().mainWindow.lastRowIndex = row;
    PickOrderRow(Ctx(), row);
    Ctx().hooks.openDispatch();
    DispatchWindow* dispatch = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dispatch = VisibleDispatchWindow()) != nullptr; }, kPatienceMs));
    dispatch->ConfirmButton()->click();
    ASSERT_TRUE(WaitSent(2));
    sent = sim.Sent();
    const chat::SentMessage& notice = sent[1];
    EXPECT_TRUE(notice.accepted);
    EXPECT_EQ(notice.to, chat::kGroupUser);
    EXPECT_EQ(notice.from, sim.SelfUser());
    const std::string number = Ctx().orders.CellText(row, 9).ToUtf8();
    EXPECT_TRUE(notice.content.starts_with(number + "\r\n========================\r\n@张三\r\n")) << notice.content;
    EXPECT_TRUE(notice.content.ends_with("\r\n========================\r\n\r\n内科病区\r\n8101病区\r\n"
                                         "空调\"不制冷\" TOID\r\n========================\r\n\r\n"
                                         " 精  诚  服  务\r\n\r\n 岚  捷  平  台\r\n"))
        << notice.content;
    // The body's members in the service's order.
    const auto body = nlohmann::ordered_json::parse(notice.body);
    std::vector<std::string> keys;
    for (auto it = body["Msg"].begin(); it != body["Msg"].end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"Type", "Content", "FromUserName", "ToUserName", "LocalID", "ClientMsgId"}));
    EXPECT_EQ(body["Msg"]["Type"], 1);
    EXPECT_EQ(body["Scene"], 0);
    EXPECT_EQ(body["BaseRequest"]["Uin"].dump(), gateway->Session().uin.Bytes()); // a bare number
    EXPECT_EQ(body["BaseRequest"]["DeviceID"].get<std::string>().size(), 10u);
    const std::string localId = body["Msg"]["LocalID"];
    const std::string clientId = body["Msg"]["ClientMsgId"];
    EXPECT_EQ(localId.size(), 17u);
    EXPECT_EQ(clientId.size(), 17u);
    EXPECT_NE(localId, clientId);
    EXPECT_EQ(sim.SyncKeyMismatches(), 0);
    EXPECT_GE(sim.SyncChecks(), 1);

    // Close: the loop ends, then the logout; nothing goes out afterwards.
    main->close();
    EXPECT_EQ(gateway->RunningLoops(), 0);
    EXPECT_EQ(sim.Logouts(), 1);
    const std::size_t syncs = sim.SyncSids().size();
    QTest::qWait(1500);
    EXPECT_EQ(sim.SyncSids().size(), syncs);
    EXPECT_TRUE(Ctx().workers.WaitAll(kPatience));
}

TEST_F(GatewayRoad, NoStartCommandNoNotice)
{
    LogIn();
    sim.Say("你好");
    sim.Say("启动 微信服务"); // the words apart are no command
    sim.Say("", chat::kFriendUser);
    const std::size_t syncs = sim.SyncSids().size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.SyncSids().size() >= syncs + 2; }, kPatienceMs));
    gateway->SendDispatchMessage(Text("D1"));
    QTest::qWait(300);
    EXPECT_TRUE(sim.Sent().empty());
    EXPECT_TRUE(gateway->Target().peer.Empty());
    // The label belongs to the display link while the service has not started.
    EXPECT_NE(main->DisplayLabel()->text(), Q("微信服务已启动！"));
}

TEST_F(GatewayRoad, ThreeMessagesInOneReplyTwoConversations)
{
    LogIn();
    const int checks = sim.SyncChecks();
    // Queued together, they arrive in one reply.
    sim.Say("启动微信服务");
    sim.Say("随便说说", chat::kFriendUser);
    sim.Say("再启动微信服务一次", chat::kFriendUser);
    ASSERT_TRUE(WaitSent(2));
    QTest::qWait(300);
    const auto sent = sim.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].to, chat::kGroupUser);
    EXPECT_EQ(sent[1].to, chat::kFriendUser);
    // The later conversation is the target; the key was renewed once per message of the reply.
    EXPECT_EQ(gateway->Target().peer, Text(chat::kFriendUser));
    EXPECT_EQ(sim.SyncChecks() - checks, 3);
    EXPECT_EQ(sim.SyncKeyMismatches(), 0);

    gateway->SendDispatchMessage(Text("D2"));
    ASSERT_TRUE(WaitSent(3));
    EXPECT_EQ(sim.Sent()[2].to, chat::kFriendUser);
    EXPECT_EQ(sim.Sent()[2].content, "D2");
}

TEST_F(GatewayRoad, ASecondLoginLeavesOneLoop)
{
    LogIn();
    const std::string firstSid = sim.CurrentSid();
    LogIn();
    const std::string secondSid = sim.CurrentSid();
    ASSERT_NE(firstSid, secondSid);
    // The first login's loop has ended; from now on every receive request is the new login's,
    // about one a second.
    EXPECT_TRUE(QTest::qWaitFor([&] { return gateway->RunningLoops() == 1; }, kPatienceMs));
    const std::size_t from = sim.SyncSids().size();
    // A loop left behind would at least double the rate: no more than five in 3.5 s.
    QTest::qWait(3500);
    EXPECT_LE(sim.SyncSids().size() - from, 5u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.SyncSids().size() > from; }, kPatienceMs));
    const auto sids = sim.SyncSids();
    for (std::size_t i = from; i < sids.size(); ++i)
        EXPECT_EQ(sids[i], secondSid) << "request " << i;
    EXPECT_EQ(sim.SyncKeyMismatches(), 0);
}

TEST_F(GatewayRoad, RefusedRedirectLeavesTheProgramLoggedOut)
{
    ClickMenu(Q("登录微信"));
    ASSERT_TRUE(WaitStartTimer(1000));
    sim.Confirm(/*refuse=*/true); // scan and confirm in one: a reply with both "201" and the redirect
    TickStartTimer();
    EXPECT_TRUE(WaitStatus(Q("微信登录失败！请点击二维码重新登录")));
    EXPECT_TRUE(StatusSaid(Q("请在手机上点击【登陆】进行登陆，请勿点击【取消登陆】"))); // the "201" branch ran first
    EXPECT_FALSE(gateway->LoggedIn());
    ASSERT_TRUE(Ctx().workers.WaitAll(kPatience));
    QCoreApplication::processEvents(); // what the failed login queued for the window
    EXPECT_FALSE(main->GatewayStartTimer()->isActive());
    EXPECT_FALSE(main->GatewaySyncTimer()->isActive());
    EXPECT_FALSE(StatusSaid(Q("微信登录成功！")));

    // The picture box starts again, with a new code.
    const std::string firstUuid = sim.Uuid();
    ClickPictureBox();
    ASSERT_TRUE(WaitStartTimer(1000));
    EXPECT_NE(sim.Uuid(), firstUuid);
    sim.Confirm();
    TickStartTimer();
    StartReceiving();
    EXPECT_TRUE(gateway->LoggedIn());

    // Logged in, the picture box does nothing.
    const std::string uuid = sim.Uuid();
    ClickPictureBox();
    QTest::qWait(300);
    EXPECT_EQ(sim.Uuid(), uuid);
}

TEST_F(GatewayRoad, ClosingBeforeAnyLoginSendsNothing)
{
    main->close();
    EXPECT_EQ(sim.Logouts(), 0);
    EXPECT_TRUE(sim.Sent().empty());
}

namespace {

class StalledLogin : public ChatFixture
{
protected:
    StalledLogin() : ChatFixture(PollHold(200)) {}
};

class HttpsLogin : public ChatFixture
{
protected:
    HttpsLogin() : ChatFixture(Tls()) {}
    static chat::SimOptions Tls()
    {
        chat::SimOptions options = PollHold(3000);
        options.certFile = std::string(LANJIE_TEST_DATA) + "/tls/server.pem";
        options.keyFile = std::string(LANJIE_TEST_DATA) + "/tls/server.key";
        return options;
    }
};

} // namespace

TEST_F(StalledLogin, APollThatTimesOutStopsUntilThePictureBoxIsClicked)
{
    ClickMenu(Q("登录微信"));
    ASSERT_TRUE(WaitStartTimer(1000));
    TickStartTimer(); // nobody scans: the held poll answers 408
    ASSERT_TRUE(Ctx().workers.WaitAll(kPatience));
    QCoreApplication::processEvents(); // what the poll's end queued for the window
    EXPECT_FALSE(main->GatewayStartTimer()->isActive());
    EXPECT_EQ(StatusTexts(), std::vector<QString>{Q("请扫描二维码登录")});
    ClickPictureBox();
    EXPECT_TRUE(WaitStartTimer(1000));
}

TEST_F(HttpsLogin, TheSessionTravelsOverHttps)
{
    ASSERT_GT(port, 0);
    LogIn();
    sim.Say("启动微信服务");
    ASSERT_TRUE(WaitSent(1));
    EXPECT_TRUE(sim.Sent()[0].accepted);
    main->close();
    EXPECT_EQ(sim.Logouts(), 1);
}
