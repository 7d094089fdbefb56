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

TEST_F(DisplayLinkTest, APortInUseShowsOnTheLabelAndNothingElseHappens)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
    config.Write(ConfigFile::System, "显示屏"_gbk, "端口"_gbk, Text::Number(holder.serverPort()));
    DisplayLink second(config);
    std::vector<QString> labels;
    QObject::connect(&second, &DisplayLink::StateChanged, [&labels](const QString& text, const QColor& colour) {
        labels.push_back(text);
        EXPECT_EQ(colour, QColor(255, 0, 0));
    });
    EXPECT_FALSE(second.Listen());
    EXPECT_EQ(labels, std::vector<QString>{QStringLiteral("显示屏端口被占用")});
    second.SendToDisplay("lj1=张三=内科报修，灯不亮"_gbk); // nothing to send to, nothing fails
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
