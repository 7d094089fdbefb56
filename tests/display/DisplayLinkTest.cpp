// The display link on real loopback sockets: the display and the other clients are real TCP
// connections, the settings a real configuration file, state carried from one message to the
// next as in a working day.

#include "display/DisplayLink.h"
#include "DisplayClient.h"
#include "common/Patience.h"
#include "common/TempDir.h"
#include "core/ConfigFiles.h"
#include "core/Settings.h"

#include <QTcpServer>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

using namespace lanjie;
using namespace lanjie::test;

namespace {

class DisplayLinkTest : public ::testing::Test
{
protected:
    DisplayLinkTest()
    {
        // A free port of the machine's choosing; the rest as the program ships.
        config.Write(ConfigFile::System, "显示屏"_gbk, "端口"_gbk, Text::Ascii("0"));
        QObject::connect(&link, &DisplayLink::StateChanged, [this](const QString& text, const QColor& colour) {
            states.push_back({text, colour});
        });
    }
    void SetUp() override
    {
        ASSERT_TRUE(link.Listen());
        ASSERT_NE(link.Port(), 0);
    }
    std::unique_ptr<DisplayClient> Connect(const QString& from = QStringLiteral("127.0.0.1"))
    {
        auto client = std::make_unique<DisplayClient>(link, from);
        EXPECT_TRUE(client->Connected());
        return client;
    }
    std::unique_ptr<DisplayClient> ConnectDisplay()
    {
        auto display = Connect();
        display->Announce();
        return display;
    }
    // The label's texts in order, colour included ("blue:显示屏已连接").
    std::vector<QString> Labels() const
    {
        std::vector<QString> texts;
        for (const DisplayState& s : states)
            texts.push_back((s.colour == QColor(0, 0, 255)   ? QStringLiteral("blue:")
                             : s.colour == QColor(255, 0, 0) ? QStringLiteral("red:")
                                                             : s.colour.name() + QLatin1Char(':')) +
                            s.text);
        return texts;
    }

    TempDir dir;
    ConfigFiles config{dir.Path()};
    DisplayLink link{config};
    std::vector<DisplayState> states;
};

const QString kBlue = QStringLiteral("blue:显示屏已连接");
const QString kRed = QStringLiteral("red:显示屏未连接");

struct RelayCase
{
    const char* sent;
    const char* shown; // "" when nothing reaches the display
};

} // namespace

// One display, one relay client, one message after the other as they come in during a day.
TEST_F(DisplayLinkTest, RelaysEachCodeUnderItsNewCodeAndIgnoresTheRest)
{
    const std::vector<RelayCase> cases = {
        {"lj3=三号楼停水", "lj2=三号楼停水"},
        {"lj3=甲=乙=丙", "lj2=甲"}, // fields after the named ones are dropped
        {"lj3=", "lj2="},           // an empty field is still a field
        {"lj0=张三=李四", "lj4=张三=李四"},
        {"lj0=张三=李四=王五", "lj4=张三=李四"},
        {"lj00=电梯检修", "lj5=电梯检修"},
        {"lj000=空调班", "lj6=空调班"},
        {"lj0000=注意安全", "lj7=注意安全"},
        {"lj0000=a=b", "lj7=a"},
        // Lacking the fields their relay needs.
        {"lj3", ""},
        {"lj0=张三", ""},
        {"lj00", ""},
        // Codes are exact and case-sensitive.
        {"LJ3=大写", ""},
        {"lj1=冒充派工", ""},
        {"lj2=已转发", ""},
        {"lj9=未知", ""},
        {"lj3 =空格", ""},
        {"显示屏=lj3", ""},
        {"随便说点什么", ""},
        // Still relaying after all of that.
        {"lj3=最后一条", "lj2=最后一条"},
    };
    auto display = ConnectDisplay();
    auto sender = Connect();
    for (const RelayCase& c : cases) {
        SCOPED_TRACE(c.sent);
        sender->Send(c.sent);
        EXPECT_EQ(display->Expect(c.shown), c.shown);
    }
    // What the display itself sends other than the announcement is any client's message.
    display->Send("lj00=自己发的");
    EXPECT_EQ(display->Expect("lj5=自己发的"), "lj5=自己发的");
    EXPECT_TRUE(sender->Received().isEmpty()) << "only the display receives";
    EXPECT_EQ(Labels(), std::vector<QString>{kBlue});
}

TEST_F(DisplayLinkTest, RelaysCarryTheBytesUnchanged)
{
    auto display = ConnectDisplay();
    auto sender = Connect();
    // GBK text as it is, a trail byte that looks like "|" included (丨 is 0xD8 0x7C).
    const QByteArray text = QByteArray::fromStdString(("东十病区丨"_gbk).Bytes());
    sender->SendBytes("lj3=" + text);
    EXPECT_EQ(display->WaitFor(4 + text.size()), "lj2=" + text);
}

TEST_F(DisplayLinkTest, TheLastAnnouncerIsTheDisplayAndOnlyItsDisconnectionTurnsTheLabelRed)
{
    auto first = ConnectDisplay();
    auto second = ConnectDisplay();
    auto sender = Connect();
    EXPECT_EQ(Labels(), (std::vector<QString>{kBlue, kBlue}));

    first->Close();
    QTest::qWait(50);
    sender->Close();
    QTest::qWait(50);
    EXPECT_EQ(Labels(), (std::vector<QString>{kBlue, kBlue})) << "another client's disconnection changes nothing";

    auto relay = Connect();
    relay->Send("lj3=给第二块屏");
    EXPECT_EQ(second->Expect("lj2=给第二块屏"), "lj2=给第二块屏");

    second->Close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return states.size() == 3; }, kPatienceMs));
    EXPECT_EQ(Labels().back(), kRed);

    // The display has gone: a dispatch line goes nowhere and nothing fails; a new announcement
    // brings the label back.
    link.SendToDisplay("lj1=张三=内科报修，灯不亮"_gbk);
    relay->Send("lj3=没人收");
    QTest::qWait(50);
    EXPECT_TRUE(relay->Received().isEmpty());
    auto again = ConnectDisplay();
    EXPECT_EQ(Labels().back(), kBlue);
    link.SendToDisplay("lj1=张三=内科报修，灯不亮"_gbk);
    EXPECT_EQ(again->Expect("lj1=张三=内科报修，灯不亮"), "lj1=张三=内科报修，灯不亮");
}

TEST_F(DisplayLinkTest, TwoClientsOnOneMachineAreTwoConnections)
{
    // Same address, different ports: the plain client leaving is not the display leaving.
    auto display = ConnectDisplay();
    auto other = Connect();
    other->Close();
    QTest::qWait(50);
    EXPECT_EQ(Labels(), std::vector<QString>{kBlue});
    link.SendToDisplay("lj1=李四=外科报修，门锁坏"_gbk);
    EXPECT_EQ(display->Expect("lj1=李四=外科报修，门锁坏"), "lj1=李四=外科报修，门锁坏");
}

TEST_F(DisplayLinkTest, BeforeAnyAnnouncementSendsGoNowhere)
{
    auto client = Connect();
    link.SendToDisplay("lj1=张三=内科报修，灯不亮"_gbk);
    client->Send("lj3=无屏");
    client->Close();
    QTest::qWait(50);
    EXPECT_TRUE(client->Received().isEmpty());
    EXPECT_TRUE(states.empty()) << "the label keeps its start-up text";
}

TEST_F(DisplayLinkTest, AClientFromAnAddressNotAllowedIsClosedAndRelaysNothing)
{
    auto display = ConnectDisplay();
    auto stranger = Connect(QStringLiteral("127.0.0.2"));
    EXPECT_TRUE(stranger->WaitClosed()) << "closed at once";
    stranger->Send("lj3=外来消息");
    stranger->Send("显示屏");
    QTest::qWait(50);
    EXPECT_TRUE(display->Received().isEmpty());
    EXPECT_EQ(Labels(), std::vector<QString>{kBlue}) << "a refused client neither takes nor drops the role";

    // The list is read at each connection: the administrator adds the address, no restart.
    config.Write(ConfigFile::System, "显示屏"_gbk, "允许"_gbk, "127.0.0.1，127.0.0.2"_gbk);
    auto colleague = Connect(QStringLiteral("127.0.0.2"));
    colleague->Send("lj3=同事消息");
    EXPECT_EQ(display->Expect("lj2=同事消息"), "lj2=同事消息");
}

TEST_F(DisplayLinkTest, SendsFromAWorkerThreadReachTheDisplayInOrder)
{
    auto display = ConnectDisplay();
    std::thread worker([this] {
        link.SendToDisplay("lj1=张三=内科报修，一"_gbk);
        link.SendToDisplay("lj1=李四=外科报修，二"_gbk);
    });
    worker.join();
    EXPECT_EQ(display->Expect("lj1=张三=内科报修，一lj1=李四=外科报修，二"),
              "lj1=张三=内科报修，一lj1=李四=外科报修，二");
}

TEST_F(DisplayLinkTest, ADisplayThatTakesNoDataIsClosedAtTheSendLimit)
{
    DisplayLink quick(config, 200);
    std::vector<QString> labels;
    QObject::connect(&quick, &DisplayLink::StateChanged,
                     [&labels](const QString& text, const QColor&) { labels.push_back(text); });
    ASSERT_TRUE(quick.Listen());
    // A display that has stopped reading: its buffers fill and stay full.
    QTcpSocket stuck;
    stuck.setReadBufferSize(1);
    stuck.connectToHost(QHostAddress::LocalHost, quick.Port());
    ASSERT_TRUE(stuck.waitForConnected(kPatienceMs));
    stuck.write(("显示屏"_gbk).Bytes().c_str());
    ASSERT_TRUE(QTest::qWaitFor([&] { return labels.size() == 1; }, kPatienceMs));

    const Text big(std::string(4 << 20, 'x'));
    for (int i = 0; i < 16; ++i)
        quick.SendToDisplay(big);
    EXPECT_TRUE(QTest::qWaitFor([&] { return labels.size() == 2; }, kPatienceMs));
    EXPECT_EQ(labels, (std::vector<QString>{QStringLiteral("显示屏已连接"), QStringLiteral("显示屏未连接")}));
}

TEST_F(DisplayLinkTest, APortInUseIsTriedAgainUntilItComesFreeAndClosingLetsItGo)
{
    // Another program (or the copy of this one that is still ending) holds the port.
    auto holder = std::make_unique<QTcpServer>();
    ASSERT_TRUE(holder->listen(QHostAddress::Any, 0));
    const quint16 port = holder->serverPort();
    config.Write(ConfigFile::System, "显示屏"_gbk, "端口"_gbk, Text::Number(port));
    DisplayLink second(config, DisplayLink::kSendWaitMs, nullptr, /*listenRetryMs=*/50);
    std::vector<QString> labels;
    QObject::connect(&second, &DisplayLink::StateChanged, [&labels](const QString& text, const QColor& colour) {
        if (labels.empty() || labels.back() != text)
            labels.push_back(text);
        EXPECT_EQ(colour, text == QStringLiteral("显示屏已连接") ? QColor(0, 0, 255) : QColor(255, 0, 0));
    });
    EXPECT_FALSE(second.Listen());
    EXPECT_TRUE(second.IsRetrying());
    EXPECT_EQ(labels, std::vector<QString>{QStringLiteral("显示屏端口被占用")});
    second.SendToDisplay("lj1=张三=内科报修，灯不亮"_gbk); // nothing to send to, nothing fails

    // The port comes free: the link takes it and waits for its display.
    holder.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.IsListening(); }, kPatienceMs));
    EXPECT_FALSE(second.IsRetrying());
    EXPECT_EQ(second.Port(), port);
    EXPECT_EQ(labels, (std::vector<QString>{QStringLiteral("显示屏端口被占用"), QStringLiteral("显示屏未连接")}));
    DisplayClient display(second);
    display.Announce();
    display.Close();

    // Closing lets the port go at once: the next copy of the program gets it.
    second.Close();
    EXPECT_FALSE(second.IsListening());
    QTcpServer next;
    EXPECT_TRUE(next.listen(QHostAddress::Any, port)) << next.errorString().toStdString();
}

TEST_F(DisplayLinkTest, AnAddressNotAllowedShowsOnTheLabelWhileNoDisplayIsConnected)
{
    auto stranger = Connect(QStringLiteral("127.0.0.2"));
    EXPECT_TRUE(stranger->WaitClosed());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !states.empty(); }, kPatienceMs));
    EXPECT_EQ(Labels(), std::vector<QString>{QStringLiteral("red:显示屏 127.0.0.2 未授权")});
    // Allowed, it becomes the display.
    config.Write(ConfigFile::System, "显示屏"_gbk, "允许"_gbk, "127.0.0.1,127.0.0.2"_gbk);
    auto display = Connect(QStringLiteral("127.0.0.2"));
    display->Announce();
    EXPECT_EQ(Labels().back(), kBlue);
}

// Each arrival of data is a message, but the network may cut one inside a double-byte
// character: the cut arrival waits for the rest.
TEST_F(DisplayLinkTest, ACharacterCutBetweenTwoArrivalsIsReadWhole)
{
    auto display = ConnectDisplay();
    auto client = Connect();
    const QByteArray relay = QByteArray::fromStdString(Text::FromUtf8("lj3=通知停水").Bytes());
    client->SendBytes(relay.left(5)); // "lj3=" and the first byte of 通
    client->SendBytes(relay.mid(5));
    EXPECT_EQ(display->Expect("lj2=通知停水"), "lj2=通知停水");

    // The announcement cut the same way still makes a display.
    auto second = Connect();
    const QByteArray announce = QByteArray::fromStdString(Text::FromUtf8("显示屏").Bytes());
    second->SendBytes(announce.left(3));
    second->SendBytes(announce.mid(3));
    EXPECT_EQ(Labels(), (std::vector<QString>{kBlue, kBlue}));
    link.SendToDisplay("lj1=张三=内科报修，灯不亮"_gbk);
    EXPECT_EQ(second->Expect("lj1=张三=内科报修，灯不亮"), "lj1=张三=内科报修，灯不亮");
}

TEST(DisplayText, WholeGbkLength)
{
    const std::string zhong = Text::FromUtf8("中").Bytes();
    struct Case
    {
        std::string bytes;
        qsizetype whole;
    };
    const std::vector<Case> cases = {
        {"", 0},
        {"lj3=a", 5},
        {"lj3=" + zhong, 6},
        {"lj3=" + zhong.substr(0, 1), 4},
        {zhong + zhong.substr(0, 1), 2},
        // A second byte that looks like a first byte belongs to the character before it.
        {std::string("\xB0\xA1"), 2},
        {std::string("\xB0\xB0\xB0"), 2},
        {std::string("\x80"), 1}, // the euro sign is one byte
    };
    for (const Case& c : cases)
        EXPECT_EQ(WholeGbkLength(QByteArray::fromStdString(c.bytes)), c.whole)
            << QByteArray::fromStdString(c.bytes).toHex().toStdString();
}

// A display that loses its power sends nothing more, not even a goodbye: keep-alive probes
// find it out. Every accepted connection carries timings that notice it within half a minute.
TEST_F(DisplayLinkTest, EveryConnectionIsWatchedWithShortKeepAliveTimings)
{
    auto display = ConnectDisplay();
    const auto ends = link.findChildren<QTcpSocket*>();
    ASSERT_EQ(ends.size(), 1);
    const int fd = static_cast<int>(ends.front()->socketDescriptor());
    auto option = [fd](int level, int name) {
        int value = -1;
        socklen_t size = sizeof value;
        EXPECT_EQ(getsockopt(fd, level, name, &value, &size), 0);
        return value;
    };
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    const int idle = option(IPPROTO_TCP, TCP_KEEPIDLE);
    const int interval = option(IPPROTO_TCP, TCP_KEEPINTVL);
    const int probes = option(IPPROTO_TCP, TCP_KEEPCNT);
    EXPECT_LE(idle + interval * probes, 30);
    // Data the display no longer acknowledges ends the connection as soon.
    EXPECT_GT(option(IPPROTO_TCP, TCP_USER_TIMEOUT), 0);
    EXPECT_LE(option(IPPROTO_TCP, TCP_USER_TIMEOUT), 30000);
}

// The real thing: in a network namespace of its own (ctest DisplayVanishes runs this binary under
// `unshare -rn`), the loopback goes down under a connected display, as a display's power would:
// no FIN, no RST, nothing. The label turns red all the same.
TEST(DisplayVanish, ADisplayThatLosesItsPowerTurnsTheLabelRed)
{
    if (!qEnvironmentVariableIsSet("LANJIE_TEST_NETNS"))
        GTEST_SKIP() << "runs in a network namespace of its own: ctest -R DisplayVanishes";
    ASSERT_EQ(std::system("ip link set lo up"), 0);
    TempDir dir;
    ConfigFiles config(dir.Path());
    config.Write(ConfigFile::System, "显示屏"_gbk, "端口"_gbk, Text::Ascii("0"));
    DisplayLink link(config);
    link.SetKeepAlive(1, 1, 2); // the program's own are 10, 5, 3: the same road, a test's pace
    std::vector<QString> labels;
    QObject::connect(&link, &DisplayLink::StateChanged,
                     [&labels](const QString& text, const QColor&) { labels.push_back(text); });
    ASSERT_TRUE(link.Listen());
    DisplayClient display(link);
    ASSERT_TRUE(display.Connected());
    display.Announce();
    ASSERT_EQ(labels, std::vector<QString>{QStringLiteral("显示屏已连接")});

    ASSERT_EQ(std::system("ip link set lo down"), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return labels.size() == 2; }, kPatienceMs));
    EXPECT_EQ(labels.back(), QStringLiteral("显示屏未连接"));
}

TEST_F(DisplayLinkTest, UnusableListenSettingsAreRefusedWithoutListening)
{
    for (const char* port : {"abc", "70000", "-1"}) {
        SCOPED_TRACE(port);
        config.Write(ConfigFile::System, "显示屏"_gbk, "端口"_gbk, Text::Ascii(port));
        DisplayLink other(config);
        EXPECT_FALSE(other.Listen());
        EXPECT_FALSE(other.IsListening());
    }
    config.Write(ConfigFile::System, "显示屏"_gbk, "端口"_gbk, Text::Ascii("0"));
    config.Write(ConfigFile::System, "显示屏"_gbk, "地址"_gbk, Text::Ascii("not-an-address"));
    DisplayLink other(config);
    EXPECT_FALSE(other.Listen());
}
