// The simulator as a telephone line: the program's tests prove only as much as the line they run
// on. Driven from the program's side through VoiceBox and from the caller's side through the
// same commands lanjie-phone sends.

#include "common/Patience.h"
#include "common/SimHarness.h"

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <chrono>

using namespace lanjie;
using namespace lanjie::test;

namespace {

using Steady = std::chrono::steady_clock;

// Adds a spy on EventArrived to the voice box fixture, so the tests can see which line events
// reached the program and in what order.
struct LineFixture : VoiceBoxFixture
{
    QSignalSpy events{&box, &VoiceBox::EventArrived};

    // Event codes that reached the program, in order.
    std::vector<int> Codes()
    {
        // Deliver is called on every read, so the helpers below can be polled inside qWaitFor and
        // see events as they come in.
        sim.Deliver();
        std::vector<int> out;
        for (const auto& args : events)
            out.push_back(args.at(0).value<VoiceBoxEvent>().code);
        return out;
    }

    // Counts the events with code 14, one per silence report; it rereads the whole spy, so the
    // count only grows until events.clear().
    long Silences()
    {
        const auto codes = Codes();
        return std::count(codes.begin(), codes.end(), 14);
    }

    // The value after "<key> " on its line of the state report.
    std::string State(const std::string& key)
    {
        // The key is searched after a newline, so a key on the first line of the report is not
        // found and gives "". For "\nline connected\n", at is the newline, from is at + 4 + 2, and
        // the result is "connected"; with no later newline, substr takes the rest.
        const std::string state = sim.Ok("state");
        const auto at = state.find("\n" + key + " ");
        if (at == std::string::npos)
            return {};
        const auto from = at + key.size() + 2;
        return state.substr(from, state.find('\n', from) - from);
    }
};

// Takes the text after the last "error: " in a reply, or "" when there is none; "error: off hook"
// gives "off hook".
std::string Error(const std::string& reply)
{
    const auto at = reply.rfind("error: ");
    return at == std::string::npos ? std::string() : reply.substr(at + 7);
}

} // namespace

using SimulatorLine = LineFixture;

TEST_F(SimulatorLine, TheRingCountStartsAgainWithEveryCall)
{
    OpenClean();
    struct Step
    {
        const char* command; // "(answer)" and "(on hook)": the program's hook
        const char* reply;   // output of the command, "" for none
    };
    // After each of these, a given-up call, a call ended by the handset, one answered and ended by
    // the program, and before a new call, the next ring must reply "ring 1" again.
    const Step steps[] = {
        {"call 61234", ""},   {"ring", "ring 1\n"}, {"ring", "ring 2\n"}, {"giveup", ""},        {"call 62345", ""},
        {"ring", "ring 1\n"}, {"ring", "ring 2\n"}, {"pickup", ""},       {"remote-hangup", ""}, {"hangup", ""},
        {"ring", "ring 1\n"}, {"ring", "ring 2\n"}, {"(answer)", ""},     {"remote-hangup", ""}, {"(on hook)", ""},
        {"ring", "ring 1\n"}, {"(answer)", ""},     {"(on hook)", ""},    {"call 63456", ""},    {"ring", "ring 1\n"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.command);
        const std::string command = step.command;
        // The bracketed steps go through box.SetHook on channel 0 (1 lifts, 0 puts down) rather
        // than the simulator, so the program's own hook is what ends those calls.
        if (command == "(answer)" || command == "(on hook)")
            box.SetHook(0, command == "(answer)" ? 1 : 0);
        else
            EXPECT_EQ(sim.Ok(command), step.reply);
    }
}

TEST_F(SimulatorLine, RefusesEventsInStatesWhereARealLineCannotProduceThem)
{
    OpenClean();
    struct Case
    {
        const char* name;
        std::vector<std::string> before;
        std::string command;
        const char* error;
    };
    // In each case, before brings the line into a state and command must then be refused with a
    // reply whose error contains error.
    const Case cases[] = {
        {"IdleRemoteHangUp", {}, "remote-hangup", "no caller is on the line"},
        {"IdleGiveUp", {}, "giveup", "nobody is ringing"},
        {"IdleSilence", {}, "silence", "no caller is on the line"},
        {"IdleSay", {}, "say", "no caller is on the line"},
        {"IdleHangUp", {}, "hangup", "the handset is already down"},
        {"AlertingRemoteHangUp", {"call 61234"}, "remote-hangup", "has not been answered"},
        {"AlertingSecondNumber", {"call 61234"}, "call 62345", "already ringing"},
        {"HandsetUpRing", {"pickup"}, "ring", "off hook"},
        {"HandsetUpCall", {"pickup"}, "call 61234", "off hook"},
        {"HandsetUpPickUp", {"call 61234", "pickup"}, "pickup", "already lifted"},
        {"ConnectedGiveUp", {"call 61234", "pickup"}, "giveup", "nobody is ringing"},
        {"AfterRemoteHangUpSilence", {"call 61234", "pickup", "remote-hangup"}, "silence", "no caller is on the line"},
        {"SayNothing", {"call 61234", "pickup"}, "say 0", "usage: say [MS]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset, then reopen, so each case starts from an idle line with no state from the case
        // before.
        sim.Ok("reset");
        sim.Ok("socket off");
        sim.Ok("silence-detect off");
        ASSERT_TRUE(box.OpenVoiceBox());
        for (const auto& step : c.before)
            sim.Ok(step);
        // Counted before the refused command, so the check after it proves the refusal produced no
        // event.
        const auto delivered = Codes().size();
        const std::string reply = sim.Run(c.command);
        EXPECT_NE(Error(reply).find(c.error), std::string::npos) << reply;
        EXPECT_EQ(Codes().size(), delivered); // no event for the program
        // Closed so the next case's OpenVoiceBox opens a fresh device.
        box.CloseVoiceBox();
    }
}

TEST_F(SimulatorLine, TheProgramAnsweringConnectsTheCallerAndPuttingTheLineDownCutsThemOff)
{
    OpenClean();
    sim.Ok("call 61234");
    EXPECT_EQ(State("line"), "alerting");
    // The program lifting its hook is what connects an alerting caller; while connected, a ring is
    // refused as off hook.
    box.SetHook(0, 1);
    EXPECT_EQ(State("line"), "connected");
    EXPECT_NE(Error(sim.Run("ring")).find("off hook"), std::string::npos);
    box.SetHook(0, 0);
    // Putting the line down ends the call and clears the ring count.
    EXPECT_EQ(State("line"), "idle");
    EXPECT_EQ(State("rings"), "0");
}

TEST_F(SimulatorLine, PlayingLastsAsLongAsTheFileAndASecondPlayReplacesTheFirst)
{
    OpenClean();
    sim.Ok("silence-detect off");
    // 3000 ms of the value 1000 and 200 ms of 2000; at 8 samples per millisecond these become the
    // counts checked at the end.
    WriteLineWav(dir / "long.wav", 3000, 1000);
    WriteLineWav(dir / "short.wav", 200, 2000);
    sim.Ok("call 61234");
    box.SetHook(0, 1);
    const auto record = dir / "line.wav";
    // Recording starts before any playback, so the file holds everything heard on the line.
    box.StartCallRecording(0, record);

    box.PlayToLine(0, dir / "long.wav");
    const int first = box.PlaybackHandle();
    // The state report lists each playback by its handle and file, ending in playing or done.
    EXPECT_NE(
        sim.Ok("state").find("playback " + std::to_string(first) + " 0 8 " + (dir / "long.wav").string() + " playing"),
        std::string::npos)
        << sim.Ok("state");
    // The first file is heard for at least 100 ms, the lower bound checked below.
    QTest::qWait(100);
    box.PlayToLine(0, dir / "short.wav");
    const int second = box.PlaybackHandle();
    const std::string state = sim.Ok("state");
    // The second PlayToLine must have finished the first playback, not queued behind it.
    EXPECT_NE(state.find("playback " + std::to_string(first) + " 0 8 " + (dir / "long.wav").string() + " done"),
              std::string::npos)
        << state;
    // Started (on a loaded machine its 200 ms may be over by the time the state is read).
    EXPECT_NE(state.find("playback " + std::to_string(second) + " 0 8 " + (dir / "short.wav").string() + " "),
              std::string::npos)
        << state;
    // Waits for the short file to finish before stopping the recording, so all 1600 of its samples
    // are captured.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return sim.Ok("state").find((dir / "short.wav").string() + " done") != std::string::npos; },
        kPatienceMs));
    box.StopCallRecording(0, record);

    // Heard on the line: the first file until the second began, the whole second one, then quiet.
    const auto samples = LineSamples(record);
    // The first 1000 sample marks the start of the long file, the first 2000 sample the switch to
    // the short one.
    const auto firstStart = std::find(samples.begin(), samples.end(), std::int16_t{1000});
    const auto firstEnd = std::find(samples.begin(), samples.end(), std::int16_t{2000});
    ASSERT_LT(firstStart, firstEnd);
    ASSERT_NE(firstEnd, samples.end());
    // Every sample between them is 1000: no gap while the first file plays.
    EXPECT_EQ(std::count(firstStart, firstEnd, std::int16_t{1000}), firstEnd - firstStart);
    // 800 to under 24000 samples: at least the 100 ms waited, less than the whole 3000 ms file.
    EXPECT_GE(firstEnd - firstStart, 8 * 100);
    EXPECT_LT(firstEnd - firstStart, 8 * 3000);
    // 8 × 200 = 1600: the short file is heard whole, and nothing of the long one comes after it.
    EXPECT_EQ(std::count(samples.begin(), samples.end(), std::int16_t{2000}), 8 * 200);
    EXPECT_EQ(std::count(firstEnd, samples.end(), std::int16_t{1000}), 0);
    EXPECT_EQ(samples.back(), 0);
}

TEST_F(SimulatorLine, ARecordingHoldsWhatWasPlayedFollowedByTheCaller)
{
    OpenClean();
    sim.Ok("silence-detect off");
    // 100 ms of the value 5000, so its 800 samples can be told from the caller's voice.
    WriteLineWav(dir / "greeting.wav", 100, 5000);
    sim.Ok("call 61234");
    box.SetHook(0, 1);
    const auto record = dir / "message.wav";
    box.StartCallRecording(0, record);
    box.PlayToLine(0, dir / "greeting.wav");
    // The greeting has ended before the caller speaks; the 250 ms wait after "say 200" lets the
    // speech end before the caller hangs up.
    QTest::qWait(150);
    sim.Ok("say 200");
    QTest::qWait(250);
    sim.Ok("remote-hangup");
    box.StopCallRecording(0, record);

    const auto samples = LineSamples(record);
    // At least 380 ms of line sound at 8 samples per millisecond.
    ASSERT_GE(samples.size(), 8u * 380);
    EXPECT_EQ(std::count(samples.begin(), samples.end(), std::int16_t{5000}), 8 * 100);
    const auto greetingStart = std::find(samples.begin(), samples.end(), std::int16_t{5000});
    const auto greetingEnd = std::find_if(greetingStart, samples.end(), [](auto v) { return v != 5000; });
    // All 800 greeting samples form one unbroken stretch.
    EXPECT_EQ(greetingEnd - greetingStart, 8 * 100);
    // The caller's voice: a tone that swings both ways, after the greeting.
    const auto loud = std::count_if(greetingEnd, samples.end(), [](auto v) { return v > 3000; });
    const auto loudNegative = std::count_if(greetingEnd, samples.end(), [](auto v) { return v < -3000; });
    EXPECT_GT(loud, 8 * 50);
    EXPECT_GT(loudNegative, 8 * 50);
}

TEST_F(SimulatorLine, ReportsSilenceByItselfAfterTheSilenceValueOncePerQuietStretch)
{
    // Two silence values show that the timing follows the configured value.
    for (int silenceMs : {200, 600}) {
        SCOPED_TRACE(silenceMs);
        sim.Ok("reset");
        sim.Ok("socket off");
        // Set before OpenClean, because the value reaches the device only when it is set up on
        // opening.
        attendant.silenceValue = silenceMs; // parameter 35 at set-up
        // Cleared so Silences counts this round only.
        events.clear();
        OpenClean();
        WriteLineWav(dir / "greeting.wav", 300, 1000);

        sim.Ok("call 61234");
        box.SetHook(0, 1);
        const auto answered = Steady::now();
        box.PlayToLine(0, dir / "greeting.wav"); // nothing is quiet while it plays
        ASSERT_TRUE(QTest::qWaitFor([this] { return Silences() == 1; }, kPatienceMs));
        // The first report comes no sooner than the 300 ms greeting plus the silence value: 500 ms
        // for 200, 900 ms for 600.
        EXPECT_GE(Steady::now() - answered, std::chrono::milliseconds(300 + silenceMs));

        // One more full silence period passes with no second report.
        QTest::qWait(silenceMs + 100);
        EXPECT_EQ(Silences(), 1); // once until something is heard

        const auto spoke = Steady::now();
        sim.Ok("say 100");
        ASSERT_TRUE(QTest::qWaitFor([this] { return Silences() == 2; }, kPatienceMs));
        // After the caller speaks, the next report needs the 100 ms of speech plus a full silence
        // value, e.g. 700 ms for 600.
        EXPECT_GE(Steady::now() - spoke, std::chrono::milliseconds(100 + silenceMs));
        // The line is put down and the box closed before the next round resets the simulator.
        box.SetHook(0, 0);
        box.CloseVoiceBox();
    }
}

TEST_F(SimulatorLine, ReportsNoSilenceWithoutACallerOrWhenTurnedOff)
{
    attendant.silenceValue = 200;
    OpenClean();
    // First a handset with no call, then a connected call with detection off; 400 ms is twice the
    // silence value, yet neither case may report.
    sim.Ok("pickup"); // the operator's handset, nobody on the line
    sim.Ok("hangup");
    sim.Ok("call 61234");
    sim.Ok("silence-detect off");
    sim.Ok("pickup");
    QTest::qWait(400);
    EXPECT_EQ(Silences(), 0);
    EXPECT_EQ(State("silence events"), "0");
}

TEST_F(SimulatorLine, DiallingRefusesWhatALineCannotDial)
{
    OpenClean();
    struct Case
    {
        const char* number;
        bool accepted;
    };
    // Digits, "*" and "#" are dialled; empty, "+", space, "-", a letter, non-ASCII text and a
    // newline are refused.
    const Case cases[] = {
        {"61234", true},
        {"013800138000", true},
        {"*57*013800138000#", true},
        {"#57#", true},
        {"", false},
        {"*57*0#", true},
        {"+8613800138000", false},
        {"6123 4", false},
        {"61-234", false},
        {"1380013800A", false},
        {"张三", false},
        {"61234\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        sim.ClearLog();
        EXPECT_EQ(box.DialNumber(Text::FromUtf8(c.number)), c.accepted);
        // An accepted number appears in the state report as its own "dialled" line; a refused one
        // is never handed to the device.
        EXPECT_EQ(sim.Ok("state").find(std::string("dialled ") + c.number + "\n") != std::string::npos, c.accepted);
    }
}
