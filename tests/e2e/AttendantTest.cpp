// Calls through the whole program on a fresh install: the program folder as the build leaves it,
// the start window, a local login with full rights, and the simulator as the telephone line.
// The night: nobody answers, the attendant takes a message, the caller hangs up and 留言列表
// shows the message; the next caller talks to the operator and hears no goodbye.

#include "InstalledProgram.h"
#include "common/Patience.h"

#include "app/LoginWindow.h"
#include "app/MainWindow.h"
#include "app/StartUp.h"
#include "platform/Clock.h"
#include "telephony/CallHandler.h"
#include "telephony/VoicemailWindow.h"
#include "ui/ImageButton.h"

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

using namespace lanjie;
using namespace lanjie::test;
namespace fs = std::filesystem;

namespace {

constexpr std::int16_t kGreetingLevel = 7777;

struct Night : ::testing::Test
{
    Simulator sim; // before the program opens the device
    InstalledProgram program;
    std::unique_ptr<StartUp> startUp;
    MainWindow* main = nullptr;

    void SetUp() override
    {
        // Where the installation's web service would be; nothing listens here.
        ConfigFiles(program.Folder())
            .Write(ConfigFile::System, "服务器"_gbk, "地址"_gbk, Text::Ascii("http://127.0.0.1:9"));
    }

    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != main)
                w->close();
        if (main)
            main->close();
        if (startUp)
            startUp->Context().workers.WaitAll(kPatience);
    }

    // The start window, 本地登录 ticked, 登陆: the main window of an operator with full rights.
    void LogIn()
    {
        startUp = std::make_unique<StartUp>(program.Folder(), program / "password.key");
        LoginWindow* login = startUp->OpenStartWindow();
        login->LocalBox()->setChecked(true);
        QTest::mouseClick(login->LoginButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([this] { return (main = startUp->Main()) && main->isVisible(); }, kPatienceMs));
        ASSERT_EQ(startUp->Context().login.permissionLevel, 2);
        ASSERT_TRUE(startUp->Context().voiceBox->IsOpen());
    }

    bool Logged(const std::string& entry)
    {
        const auto log = sim.Log();
        return std::find(log.begin(), log.end(), entry) != log.end();
    }
    bool LoggedStarting(const std::string& head)
    {
        const auto log = sim.Log();
        return std::any_of(log.begin(), log.end(), [&head](const std::string& e) { return e.rfind(head, 0) == 0; });
    }
    std::string Played(const char8_t* sound) { return "QNV_PlayFile(0,1,0,1,\"" + (program / sound).string() + "\")"; }

    int SilenceEvents()
    {
        const std::string state = sim.Ok("state");
        const std::string key = "silence events ";
        const auto at = state.find(key);
        return at == std::string::npos ? -1 : std::stoi(state.substr(at + key.size()));
    }

    VoicemailWindow* OpenVoicemail()
    {
        for (auto* w : main->findChildren<VoicemailWindow*>())
            if (w->isVisible())
                return w;
        return nullptr;
    }

    std::vector<fs::path> Recordings() const
    {
        std::vector<fs::path> out;
        if (fs::is_directory(program / "message"))
            for (const auto& e : fs::directory_iterator(program / "message"))
                out.push_back(e.path());
        return out;
    }
};

} // namespace

TEST_F(Night, AFreshInstallRecordsTheCallsTheOperatorAnswers)
{
    LogIn();
    EXPECT_TRUE(fs::is_directory(program / "message"));
    sim.Ok("call 61234");
    sim.Ok("ring");
    sim.Ok("pickup");
    ASSERT_TRUE(QTest::qWaitFor([this] { return LoggedStarting("QNV_RecordFile(0,1,5,1,"); }, kPatienceMs));
    sim.Ok("say 200");
    QTest::qWait(250);
    sim.Ok("hangup");
    ASSERT_TRUE(QTest::qWaitFor([this] { return LoggedStarting("QNV_RecordFile(0,10,"); }, kPatienceMs));

    const auto recordings = Recordings();
    ASSERT_EQ(recordings.size(), 1u);
    EXPECT_TRUE(recordings[0].filename().string().ends_with("61234.wav")) << recordings[0];
    const auto samples = LineSamples(recordings[0]);
    EXPECT_GT(std::count_if(samples.begin(), samples.end(), [](auto v) { return v > 3000; }), 8 * 50);
}

TEST_F(Night, TheAttendantTakesAMessageAndTheNextCallerHearsNoGoodbye)
{
    // The shipped greeting lasts 20 s; this one 300 ms, at a level nothing else on the line has.
    WriteLineWav(program / u8"智能人工.wav", 300, kGreetingLevel);
    LogIn();

    // Nobody answers: the attendant picks up at the fifth ring and greets the caller.
    sim.Ok("call 61234");
    for (int ring = 1; ring <= 5; ++ring)
        sim.Ok("ring");
    ASSERT_TRUE(QTest::qWaitFor([this] { return Logged(Played(u8"智能人工.wav")); }, kPatienceMs));
    // Once the greeting has played the message is recorded; the caller speaks past the grace
    // period (a pause within it plays nothing) and falls silent, the device hears the silence and
    // the goodbye plays.
    ASSERT_TRUE(QTest::qWaitFor([this] { return LoggedStarting("QNV_RecordFile(0,1,5,1,"); }, kPatienceMs));
    sim.Ok("say " + std::to_string(CallHandler::kAttendantGraceMs + 500));
    ASSERT_TRUE(QTest::qWaitFor([this] { return Logged(Played(u8"结束.wav")); }, kPatienceMs));
    QTest::qWait(200);
    sim.Ok("remote-hangup");

    // 留言列表 opens by itself with the one message, which holds the caller and not the greeting.
    VoicemailWindow* voicemail = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (voicemail = OpenVoicemail()) != nullptr; }, kPatienceMs));
    EXPECT_EQ(voicemail->windowTitle(), QStringLiteral("留言系统——今日：1条"));
    ASSERT_EQ(voicemail->RecordingsList()->count(), 1);
    const QString entry = voicemail->RecordingsList()->item(0)->text();
    EXPECT_TRUE(entry.endsWith(QStringLiteral("61234"))) << entry.toStdString();
    const auto message = LineSamples(RecordingFile(program.Folder(), entry));
    ASSERT_GT(message.size(), 8u * 500);
    EXPECT_EQ(std::count(message.begin(), message.end(), kGreetingLevel), 0);
    EXPECT_GT(std::count_if(message.begin(), message.begin() + 8 * 500, [](auto v) { return v > 3000; }), 8 * 100);

    // Morning: the next caller talks to the operator, pauses, and hears no goodbye.
    sim.ClearLog();
    const int silences = SilenceEvents();
    sim.Ok("call 62345");
    sim.Ok("ring");
    sim.Ok("pickup");
    sim.Ok("say 300");
    ASSERT_TRUE(QTest::qWaitFor([&] { return SilenceEvents() > silences; }, kPatienceMs));
    sim.Deliver();
    QTest::qWait(100);
    EXPECT_FALSE(Logged(Played(u8"结束.wav")));
    sim.Ok("hangup");
    ASSERT_TRUE(QTest::qWaitFor([this] { return Recordings().size() == 2; }, kPatienceMs));
}
