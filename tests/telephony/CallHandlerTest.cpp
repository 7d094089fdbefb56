// The call handling, walked through the phases of a call with the simulator playing the line:
// each case checks the library calls the program made, in order, and what it did on the PC.
// One handler lives through each test, so whatever a call leaves behind meets the next call.

#include "common/CaseNames.h"
#include "common/Fakes.h"
#include "common/Patience.h"
#include "common/SimHarness.h"

#include "core/CurrentCaller.h"
#include "core/Log.h"
#include "platform/GbkQt.h"
#include "telephony/CallHandler.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>

using namespace lanjie;
using namespace lanjie::test;

namespace {

using Log = std::vector<std::string>;

long Count(const Log& log, const std::string& entry)
{
    return std::count(log.begin(), log.end(), entry);
}

long CountStarting(const Log& log, const std::string& head)
{
    return std::count_if(log.begin(), log.end(), [&head](const std::string& e) { return e.rfind(head, 0) == 0; });
}

constexpr int kGreetingMs = 150;
// The grace period after the greeting, at a test's pace (the program's is 5 s).
constexpr int kGraceMs = 100;
constexpr std::int16_t kGreetingLevel = 7777;
constexpr std::int16_t kClosingLevel = -5555;

struct CallFixture : VoiceBoxFixture
{
    FakeSoundPlayer sound;
    FakeSystemVolume volume;
    FakeClock clock{{2024, 3, 9, 8, 5, 7, 0}};
    CurrentCaller caller;
    CallHandler handler{box, sound, volume, clock, attendant, caller, dir.Path()};
    QSignalSpy numbers{&handler, &CallHandler::CallerNumberArrived};
    QSignalSpy intake{&handler, &CallHandler::StartIntakeTimer};
    QSignalSpy voicemail{&handler, &CallHandler::StartVoicemailTimer};

    void SetUp() override
    {
        // The recordings folder is the handler's to make: the program folder has none.
        WriteLineWav(dir.Path() / std::filesystem::path(u8"智能人工.wav"), kGreetingMs, kGreetingLevel);
        WriteLineWav(dir.Path() / std::filesystem::path(u8"结束.wav"), 50, kClosingLevel);
        handler.SetAttendantTimes(kGraceMs, CallHandler::kAttendantMessageLimitMs);
        OpenClean();
        // The tables send silence by hand; the device's own ear is tested where it matters.
        sim.Ok("silence-detect off");
    }

    // The attendant's greeting has played to its end and the handler has noticed.
    void WaitForGreeting()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !handler.GreetingTimer()->isActive(); }, kPatienceMs));
    }
    // ... and the caller's grace period is over: the goodbye is armed.
    void WaitForGrace()
    {
        WaitForGreeting();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !handler.GraceTimer()->isActive(); }, kPatienceMs));
    }

    // Runs line commands; "(greeting)" waits for the attendant's greeting and the grace period
    // after it to end.
    void Steps(const std::vector<std::string>& steps)
    {
        for (const auto& step : steps) {
            if (step == "(greeting)")
                WaitForGrace();
            else
                sim.Line(step);
        }
    }

    std::string ClosingCall() const { return "QNV_PlayFile(0,1,0,1," + InFolder(u8"结束.wav") + ")"; }

    std::string Quoted(const std::filesystem::path& p) const { return "\"" + p.string() + "\""; }
    std::string InFolder(const char8_t* name) const { return Quoted(dir.Path() / std::filesystem::path(name)); }
    std::string Recording(const char8_t* name) const
    {
        return Quoted(dir.Path() / "message" / std::filesystem::path(name));
    }
};

} // namespace

// --- the phase table ---------------------------------------------------------------------------

struct PhaseCase
{
    const char* name;
    std::vector<std::string> before; // line events that bring the call into its phase
    std::string event;               // the event under test
    std::vector<std::string> calls;  // library calls it makes, in order ($REC, $GREETING replaced)
    int mutes, volumeUps, stops, intakeTimers, voicemailTimers;
};
void PrintTo(const PhaseCase& c, std::ostream* os)
{
    PrintCaseName(c, os);
}

class CallPhases : public CallFixture, public ::testing::WithParamInterface<PhaseCase>
{
};

TEST_P(CallPhases, MakeTheirLibraryCallsInOrder)
{
    const PhaseCase& c = GetParam();
    caller.Set(Text::Ascii("61234"));
    Steps(c.before);
    sim.ClearLog();
    const int mutes = volume.mutes, ups = volume.ups, stops = sound.Stops();
    const int intakes = intake.count(), voicemails = voicemail.count();

    sim.Line(c.event);

    const std::string rec = Recording(u8"2024年3月9日8时5分7秒61234.wav");
    const std::string greeting = InFolder(u8"智能人工.wav");
    const std::string closing = InFolder(u8"结束.wav");
    Log expected;
    for (std::string call : c.calls) {
        for (auto [key, value] :
             {std::pair<std::string, std::string>{"$REC", rec}, {"$GREETING", greeting}, {"$CLOSING", closing}})
            if (auto at = call.find(key); at != std::string::npos)
                call.replace(at, key.size(), value);
        expected.push_back(call);
    }
    EXPECT_EQ(sim.Log(), expected);
    EXPECT_EQ(volume.mutes - mutes, c.mutes);
    EXPECT_EQ(volume.ups - ups, c.volumeUps);
    EXPECT_EQ(sound.Stops() - stops, c.stops);
    EXPECT_EQ(intake.count() - intakes, c.intakeTimers);
    EXPECT_EQ(voicemail.count() - voicemails, c.voicemailTimers);
}

const std::vector<std::string> kHookCheckOnHook = {"QNV_GetDevCtrl(0,2)", "QNV_SetDevCtrl(0,2,0)",
                                                   "QNV_GetDevCtrl(0,2)"};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CallPhases,
    ::testing::Values(
        PhaseCase{"IdleCallerNumber", {}, "call 61234", {}, 0, 0, 0, 1, 0},
        // The message is recorded once the greeting has played (see CallAttendant).
        PhaseCase{"AlertingRingAtTheCount",
                  {"call 61234", "ring 4"},
                  "ring 5",
                  {"QNV_SetDevCtrl(0,5,1)", "QNV_SetDevCtrl(0,2,1)", "QNV_SetDevCtrl(0,4,1)",
                   "QNV_PlayFile(0,1,0,1,$GREETING)", "QNV_PlayFile(0,8,1,0,$GREETING)"},
                  1,
                  0,
                  1,
                  0,
                  0},
        PhaseCase{"IdleRingAtTheCount",
                  {},
                  "ring 5",
                  {"QNV_SetDevCtrl(0,5,1)", "QNV_SetDevCtrl(0,2,1)", "QNV_SetDevCtrl(0,4,1)",
                   "QNV_PlayFile(0,1,0,1,$GREETING)", "QNV_PlayFile(0,8,1,0,$GREETING)"},
                  1,
                  0,
                  1,
                  0,
                  0},
        PhaseCase{"AlertingOtherRing", {"call 61234"}, "ring 2", {}, 0, 0, 0, 0, 0},
        PhaseCase{"AlertingCallerGivesUp", {"call 61234", "ring 1"}, "giveup", kHookCheckOnHook, 0, 1, 1, 0, 0},
        PhaseCase{"AlertingHandsetLifted",
                  {"call 61234", "ring 1"},
                  "pickup",
                  {"QNV_SetDevCtrl(0,5,1)", "QNV_RecordFile(0,1,5,1,$REC)"},
                  1,
                  0,
                  1,
                  0,
                  0},
        PhaseCase{"IdleHandsetLifted",
                  {},
                  "pickup",
                  {"QNV_SetDevCtrl(0,5,1)", "QNV_RecordFile(0,1,5,1,$REC)"},
                  1,
                  0,
                  1,
                  0,
                  0},
        PhaseCase{"OperatorCallHandsetDown",
                  {"call 61234", "pickup"},
                  "hangup",
                  Join({{"QNV_SetDevCtrl(0,5,0)"}, kHookCheckOnHook, {"QNV_RecordFile(0,10,0,0,$REC)"}}),
                  0,
                  1,
                  1,
                  0,
                  0},
        PhaseCase{"OperatorCallRemoteHangUp",
                  {"call 61234", "pickup"},
                  "remote-hangup",
                  {"QNV_SetDevCtrl(0,2,0)", "QNV_RecordFile(0,10,0,0,$REC)", "QNV_SetDevCtrl(0,5,0)"},
                  0,
                  1,
                  1,
                  0,
                  1},
        PhaseCase{"AttendantCallRemoteHangUp",
                  {"call 61234", "ring 5", "(greeting)"},
                  "remote-hangup",
                  {"QNV_SetDevCtrl(0,2,0)", "QNV_RecordFile(0,10,0,0,$REC)", "QNV_SetDevCtrl(0,5,0)"},
                  0,
                  1,
                  1,
                  0,
                  1},
        PhaseCase{"HandsetDownAfterRemoteHangUp",
                  {"call 61234", "pickup", "remote-hangup"},
                  "hangup",
                  Join({{"QNV_SetDevCtrl(0,5,0)"}, kHookCheckOnHook, {"QNV_RecordFile(0,10,0,0,$REC)"}}),
                  0,
                  1,
                  1,
                  0,
                  0},
        PhaseCase{"SilenceWithoutAttendant", {"call 61234", "pickup"}, "silence", {}, 0, 0, 0, 0, 0},
        PhaseCase{"SilenceDuringTheGreeting", {"call 61234", "ring 5"}, "silence", {}, 0, 0, 0, 0, 0},
        PhaseCase{"SilenceAfterTheGreeting",
                  {"call 61234", "ring 5", "(greeting)"},
                  "silence",
                  {"QNV_SetDevCtrl(0,4,1)", "QNV_PlayFile(0,1,0,1,$CLOSING)", "QNV_PlayFile(0,8,2,0,$CLOSING)"},
                  0,
                  0,
                  0,
                  0,
                  0},
        PhaseCase{"UnknownEvent", {"call 61234"}, "event 9 1 x", {}, 0, 0, 0, 0, 0}),
    CaseName<PhaseCase>);

// --- rings -------------------------------------------------------------------------------------

using CallRings = CallFixture;

TEST_F(CallRings, OnlyTheRingWhoseCountEqualsTheSettingAnswers)
{
    sim.Line("call 61234");
    // The answered line rings no more, so the count that answers comes last.
    for (int ring : {1, 2, 3, 4, 6, 7, 5}) {
        SCOPED_TRACE(ring);
        sim.ClearLog();
        sim.Line("ring " + std::to_string(ring));
        EXPECT_EQ(Count(sim.Log(), "QNV_SetDevCtrl(0,2,1)"), ring == 5 ? 1 : 0);
    }
    EXPECT_EQ(volume.mutes, 1);
}

TEST_F(CallRings, ARingCountChangedWhileRunningCountsFromTheNextRing)
{
    attendant.ringCount = 2;
    sim.Line("ring 1");
    sim.Line("ring 2");
    EXPECT_EQ(Count(sim.Log(), "QNV_SetDevCtrl(0,2,1)"), 1);
    sim.Line("remote-hangup");
    attendant.ringCount = 9;
    sim.ClearLog();
    for (int ring = 1; ring <= 8; ++ring)
        sim.Line("ring " + std::to_string(ring));
    EXPECT_EQ(Count(sim.Log(), "QNV_SetDevCtrl(0,2,1)"), 0);
}

TEST_F(CallRings, TheAttendantAnswersEveryCallOfTheNightNotOnlyTheFirst)
{
    for (const char* number : {"61234", "62345", "63456"}) {
        SCOPED_TRACE(number);
        sim.ClearLog();
        sim.Line(std::string("call ") + number);
        for (int ring = 1; ring <= 5; ++ring)
            sim.Line("ring"); // the line counts its rings itself
        EXPECT_EQ(Count(sim.Log(), "QNV_SetDevCtrl(0,2,1)"), 1);
        WaitForGreeting();
        sim.Line("remote-hangup");
    }
}

// --- callers -----------------------------------------------------------------------------------

using CallCallers = CallFixture;

TEST_F(CallCallers, EachNumberRingsIsListedAndStartsTheIntakeTimerInArrivalOrder)
{
    sim.Line("call 61234");
    sim.Line("giveup");
    sim.ClearLog();
    sim.Line("call 62345");
    ASSERT_EQ(numbers.count(), 2);
    EXPECT_EQ(numbers[0][0].toString(), QStringLiteral("61234"));
    EXPECT_EQ(numbers[1][0].toString(), QStringLiteral("62345")); // inserted last, so on top
    ASSERT_EQ(intake.count(), 2);
    EXPECT_EQ(intake[1][0].toInt(), 500);
    EXPECT_EQ(caller.Get(), Text::Ascii("62345"));
    const auto ringTone = dir.Path() / std::filesystem::path(u8"铃声.MP3");
    EXPECT_EQ(sound.Played(), (std::vector<std::filesystem::path>{ringTone, ringTone}));
    EXPECT_TRUE(sim.Log().empty()); // a caller's number alone does nothing on the line
}

TEST_F(CallCallers, TheCallerNumberIsNotClearedWhenACallEnds)
{
    sim.Line("call 61234");
    sim.Line("pickup");
    sim.Line("hangup");
    EXPECT_EQ(caller.Get(), Text::Ascii("61234"));
    // The next call answered without a number is filed under the one left over.
    sim.ClearLog();
    sim.Line("pickup");
    EXPECT_EQ(sim.Log().back(), "QNV_RecordFile(0,1,5,1," + Recording(u8"2024年3月9日8时5分7秒61234.wav") + ")");
}

TEST_F(CallCallers, RemoteHangUpThenHandsetDownRunsTheHangUpActionsTwice)
{
    sim.Line("call 61234");
    sim.Line("pickup");
    sim.Line("remote-hangup");
    sim.Line("hangup");
    const Log log = sim.Log();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& e) { return e.rfind("QNV_RecordFile(0,10,0,0,", 0) == 0; }),
              2);
    EXPECT_EQ(Count(log, "QNV_SetDevCtrl(0,5,0)"), 2);
    EXPECT_EQ(volume.ups, 2);
    EXPECT_EQ(voicemail.count(), 1);
}

// --- recordings --------------------------------------------------------------------------------

using CallRecordings = CallFixture;

TEST_F(CallRecordings, NamesAreDateTimeAndTheNumberKeptToDialCharacters)
{
    struct Case
    {
        std::string number; // GBK bytes as the line gives them
        LocalTime at;
        const char8_t* name;
    };
    const Case cases[] = {
        {"61234", {2024, 3, 9, 8, 5, 7, 0}, u8"2024年3月9日8时5分7秒61234.wav"},
        {"", {2024, 12, 31, 23, 59, 59, 0}, u8"2024年12月31日23时59分59秒.wav"},
        {"+86 138-0013-8000", {2025, 1, 2, 3, 4, 5, 0}, u8"2025年1月2日3时4分5秒+8613800138000.wav"},
        {"*57*0#", {2024, 3, 9, 8, 5, 7, 0}, u8"2024年3月9日8时5分7秒*57*0#.wav"},
        {"../../etc/passwd", {2024, 3, 9, 8, 5, 7, 0}, u8"2024年3月9日8时5分7秒.wav"},
        {"..\\..\\61234", {2024, 3, 9, 8, 5, 7, 0}, u8"2024年3月9日8时5分7秒61234.wav"},
        {"张三"
         "/62345",
         {2024, 3, 9, 8, 5, 7, 0},
         u8"2024年3月9日8时5分7秒62345.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        caller.Set(Text::FromUtf8(c.number));
        clock.Set(c.at);
        const auto path = handler.NewRecordingPath();
        EXPECT_EQ(path, dir.Path() / "message" / std::filesystem::path(c.name));
        EXPECT_EQ(path.parent_path(), dir.Path() / "message");
        // Every recording of a day begins with that day's date, which is how they are listed.
        EXPECT_EQ(
            Text::FromUtf8(std::string(path.filename().string())).StartsWith(DatePart(clock.NowText()) + "日"_gbk),
            true);
    }
}

TEST_F(CallRecordings, ANumberFromTheLineCannotPlaceARecordingOutsideTheFolder)
{
    sim.Line("call ../../outside");
    sim.Line("pickup");
    sim.Line("hangup");
    EXPECT_FALSE(std::filesystem::exists(dir.Path().parent_path() / "outside.wav"));
    std::vector<std::filesystem::path> made;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "message"))
        made.push_back(entry.path().filename());
    EXPECT_EQ(made, std::vector<std::filesystem::path>{std::filesystem::path(u8"2024年3月9日8时5分7秒.wav")});
    // The number itself reaches the list and the intake window as it came.
    EXPECT_EQ(numbers[0][0].toString(), QStringLiteral("../../outside"));
}

TEST_F(CallRecordings, TheFolderIsMadeWithTheCallHandlingAndAgainWhenItHasGone)
{
    const auto folder = dir.Path() / "message";
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    for (int call = 1; call <= 2; ++call) {
        SCOPED_TRACE(call);
        std::filesystem::remove_all(folder); // someone tidied up while the program ran
        clock.Set({2024, 3, 9, 8, 5, call, 0});
        sim.Line("call 61234");
        sim.Line("pickup");
        sim.Line("hangup");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
    }
}

TEST_F(CallRecordings, AFolderThatCannotBeMadeIsLoggedForTheAdministrator)
{
    std::filesystem::remove_all(dir / "message");
    WriteFileBytes(dir / "message", "not a folder");
    StartFileLog(dir.Path());
    sim.Line("call 61234");
    sim.Line("pickup");
    sim.Line("hangup");
    StopFileLog();
    const std::string log = ReadFileBytes(LogFilePath(dir.Path()));
    EXPECT_NE(log.find("lanjie.telephony: recordings folder cannot be made: " + (dir / "message").string()),
              std::string::npos)
        << log;
    EXPECT_EQ(ReadFileBytes(dir / "message"), "not a folder");
}

TEST_F(CallRecordings, AnAnsweredCallLeavesARealRecordingNamedByWhenItWasAnswered)
{
    clock.Set({2024, 3, 9, 23, 59, 58, 0});
    sim.Line("call 61234");
    sim.Line("pickup");
    clock.Set({2024, 3, 10, 0, 0, 3, 0}); // the call runs past midnight
    sim.Line("hangup");
    const auto file = dir.Path() / "message" / std::filesystem::path(u8"2024年3月9日23时59分58秒61234.wav");
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(ReadFileBytes(file).substr(0, 4), "RIFF");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "message"), {}), 1);
}

// --- the attendant ------------------------------------------------------------------------------

using CallAttendant = CallFixture;

TEST_F(CallAttendant, RecordsTheMessageAndArmsTheGoodbyeOnlyOnceTheGreetingHasPlayed)
{
    sim.Line("call 61234");
    const auto answered = std::chrono::steady_clock::now();
    sim.Line("ring 5");
    // While the caller listens: nothing recorded, and a pause plays no goodbye over the greeting.
    EXPECT_EQ(CountStarting(sim.Log(), "QNV_RecordFile(0,1,"), 0);
    EXPECT_FALSE(handler.ClosingPromptOn());
    sim.Line("silence");
    EXPECT_EQ(Count(sim.Log(), ClosingCall()), 0);

    ASSERT_TRUE(QTest::qWaitFor([this] { return CountStarting(sim.Log(), "QNV_RecordFile(0,1,") == 1; }, kPatienceMs));
    EXPECT_GE(std::chrono::steady_clock::now() - answered, std::chrono::milliseconds(kGreetingMs));
    EXPECT_EQ(sim.Log().back(), "QNV_RecordFile(0,1,5,1," + Recording(u8"2024年3月9日8时5分7秒61234.wav") + ")");
    WaitForGrace();
    EXPECT_TRUE(handler.ClosingPromptOn());

    sim.Line("say 200");
    QTest::qWait(250);
    sim.Line("silence");
    EXPECT_EQ(Count(sim.Log(), ClosingCall()), 1);
    sim.Line("silence");
    EXPECT_EQ(Count(sim.Log(), ClosingCall()), 1); // once
    QTest::qWait(80);                              // the caller hears the goodbye out
    sim.Line("remote-hangup");

    // The message holds the caller and the goodbye, not a sample of the greeting.
    const auto message =
        LineSamples(dir.Path() / "message" / std::filesystem::path(u8"2024年3月9日8时5分7秒61234.wav"));
    ASSERT_GT(message.size(), 8u * 200);
    EXPECT_EQ(std::count(message.begin(), message.end(), kGreetingLevel), 0);
    EXPECT_GT(std::count_if(message.begin(), message.begin() + 8 * 200, [](std::int16_t v) { return v > 1000; }), 100);
    EXPECT_GT(std::count(message.begin(), message.end(), kClosingLevel), 0);
}

TEST_F(CallAttendant, WhatEndsTheCallDuringTheGreetingCancelsTheMessage)
{
    struct Case
    {
        const char* event;
        long recordings; // started after the answer
    };
    const Case cases[] = {
        {"remote-hangup", 0}, {"pickup", 1}, // the operator takes over: the operator's recording, no message
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        sim.Line("call 61234");
        sim.Line("ring 5");
        sim.ClearLog();
        sim.Line(c.event);
        QTest::qWait(kGreetingMs + 100);
        EXPECT_FALSE(handler.GreetingTimer()->isActive());
        EXPECT_EQ(CountStarting(sim.Log(), "QNV_RecordFile(0,1,"), c.recordings);
        EXPECT_FALSE(handler.ClosingPromptOn());
        if (std::string(c.event) == "pickup") {
            sim.Line("silence");
            sim.Line("hangup");
        }
        EXPECT_EQ(Count(sim.Log(), ClosingCall()), 0);
    }
}

TEST_F(CallAttendant, AGreetingWhoseLengthCannotBeReadIsNotWaitedFor)
{
    std::filesystem::remove(dir.Path() / std::filesystem::path(u8"智能人工.wav"));
    sim.Line("ring 5");
    ASSERT_TRUE(QTest::qWaitFor([this] { return CountStarting(sim.Log(), "QNV_RecordFile(0,1,") == 1; }, kPatienceMs));
    EXPECT_EQ(handler.GreetingTimer()->interval(), 0) << "no guessed length was waited out";
    WaitForGrace();
    EXPECT_TRUE(handler.ClosingPromptOn());
}

// The caller needs a moment to start after the greeting: a pause then is no end of the message,
// and the recording never begins with the goodbye. A caller who is still speaking at the limit
// is ended with the goodbye all the same.
TEST_F(CallAttendant, SilenceWithinTheGracePeriodPlaysNothingAndTheLimitEndsALongMessage)
{
    handler.SetAttendantTimes(400, 700);
    sim.Line("call 61234");
    sim.Line("ring 5");
    WaitForGreeting();
    ASSERT_TRUE(handler.GraceTimer()->isActive());
    sim.Line("silence"); // right after the greeting, while the caller draws breath
    EXPECT_EQ(Count(sim.Log(), ClosingCall()), 0);
    EXPECT_FALSE(handler.ClosingPromptOn());
    sim.Line("say 3000"); // and then speaks on and on
    ASSERT_TRUE(QTest::qWaitFor([this] { return Count(sim.Log(), ClosingCall()) == 1; }, kPatienceMs));
    EXPECT_FALSE(handler.MessageLimitTimer()->isActive());
    EXPECT_FALSE(handler.ClosingPromptOn()) << "said once";
    sim.Line("silence");
    EXPECT_EQ(Count(sim.Log(), ClosingCall()), 1);
    QTest::qWait(80); // the caller hears the goodbye out
    sim.Line("remote-hangup");

    const auto message =
        LineSamples(dir.Path() / "message" / std::filesystem::path(u8"2024年3月9日8时5分7秒61234.wav"));
    ASSERT_GT(message.size(), 8u * 400);
    EXPECT_EQ(std::count(message.begin(), message.begin() + 8 * 400, kClosingLevel), 0)
        << "the message begins with the caller, not the goodbye";
    EXPECT_GT(std::count(message.begin(), message.end(), kClosingLevel), 0);
}

// --- closing prompt ----------------------------------------------------------------------------

// Two calls in a row on one handler: however the attendant's call ended, the next caller talking
// to the operator never hears the goodbye at a pause.
struct GoodbyeCase
{
    const char* name;
    std::vector<std::string> attendantCallEnds; // after the greeting has played
    std::vector<std::string> nextCall;          // ends on the silence under test
};
void PrintTo(const GoodbyeCase& c, std::ostream* os)
{
    PrintCaseName(c, os);
}

class CallClosingPrompt : public CallFixture, public ::testing::WithParamInterface<GoodbyeCase>
{
};

TEST_P(CallClosingPrompt, NeverReachesTheNextCaller)
{
    const GoodbyeCase& c = GetParam();
    Steps({"call 61234", "ring 5", "(greeting)", "say 100"});
    ASSERT_TRUE(handler.ClosingPromptOn());
    if (c.attendantCallEnds.empty())
        box.SetHook(0, 0); // 挂断 on the side toolbar: the line goes on hook, no event
    Steps(c.attendantCallEnds);
    Steps(c.nextCall);
    EXPECT_EQ(Count(sim.Log(), ClosingCall()), 0);
    EXPECT_FALSE(handler.ClosingPromptOn());
}

INSTANTIATE_TEST_SUITE_P(
    Table, CallClosingPrompt,
    ::testing::Values(
        GoodbyeCase{"RemoteHangUpThenOperatorCall", {"remote-hangup"}, {"call 62345", "pickup", "say 100", "silence"}},
        GoodbyeCase{"RemoteHangUpThenCallerNumberOnly", {"remote-hangup"}, {"call 62345", "event 14"}},
        GoodbyeCase{"OperatorTakesOverTheMessage", {"pickup"}, {"silence"}},
        // The handset lifted without a caller's number (the number left over from before).
        GoodbyeCase{"RemoteHangUpThenOperatorCallWithoutNumber", {"remote-hangup"}, {"ring 1", "pickup", "silence"}},
        // The line was put on hook without an event; the next caller's number turns it off.
        GoodbyeCase{"HungUpByButtonThenCallerNumber", {}, {"call 62345", "event 14"}}),
    CaseName<GoodbyeCase>);

using CallGoodbye = CallFixture;

TEST_F(CallGoodbye, PlaysOnceForEveryAttendantCallOfTheNight)
{
    for (int call = 1; call <= 2; ++call) {
        SCOPED_TRACE(call);
        sim.ClearLog();
        Steps({"call 61234", "ring 5", "(greeting)", "say 50", "silence", "silence", "remote-hangup"});
        EXPECT_EQ(Count(sim.Log(), ClosingCall()), 1);
    }
}
