// The voice box layer against the simulator library: opening and enumeration, dialling, the
// hook check, the event record, recording and playback.

#include "common/CaseNames.h"
#include "common/SimHarness.h"

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cstring>

using namespace lanjie;
using namespace lanjie::test;

namespace {

using Log = std::vector<std::string>;

// The calls that set up channel 0 after opening, in order; the tests that compare against it set
// silenceValue to 600 so the QNV_SetParam(0,35,600) entry matches.
const Log kChannel0SetUp = {
    "QNV_DevInfo(0,2)",
    "QNV_SetParam(0,52,6)",
    "QNV_SetParam(0,2,5)",
    "QNV_SetParam(0,50,7)",
    "QNV_SetParam(0,51,15)",
    "QNV_SetParam(0,60,731)",
    "QNV_SetDevCtrl(0,4,1)",
    "QNV_SetDevCtrl(0,5,0)",
    "QNV_SetDevCtrl(0,6,1)",
    "QNV_SetDevCtrl(0,14,1)",
    "QNV_SetParam(0,35,600)",
    "QNV_SetParam(0,11,5)",
    "QNV_Event(0,33,0,callback,null,0)",
};

// Joins logs in order, for an expected log built from several parts.
Log Concat(std::initializer_list<Log> parts)
{
    Log out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Counts exact matches of one entry anywhere in the log.
long Count(const Log& log, const std::string& entry)
{
    return std::count(log.begin(), log.end(), entry);
}

} // namespace

using VoiceBoxOpen = VoiceBoxFixture;

TEST_F(VoiceBoxOpen, OpensAndSetsUpTheChannelInOrderWithTheSilenceValueOfTheMoment)
{
    attendant.silenceValue = 600;
    ASSERT_TRUE(box.OpenVoiceBox()) << box.NoDeviceReason();
    // Opening is one QNV_OpenDevice, three device queries, then the channel set-up.
    EXPECT_EQ(sim.Log(),
              Concat({{"QNV_OpenDevice(0,0,null)", "QNV_DevInfo(0,2)", "QNV_DevInfo(0,7)", "QNV_DevInfo(0,5)"},
                      kChannel0SetUp}));
    EXPECT_TRUE(box.IsOpen());
}

TEST_F(VoiceBoxOpen, TwoDevicesOfOneChannelEachAskForIndexZeroBothTimes)
{
    attendant.silenceValue = 600;
    // With two devices, the second gets its own DevInfo queries and the same channel-0 set-up
    // again, with channel index 0 both times.
    sim.Ok("devices 2");
    ASSERT_TRUE(box.OpenVoiceBox());
    EXPECT_EQ(sim.Log(),
              Concat({{"QNV_OpenDevice(0,0,null)", "QNV_DevInfo(0,2)", "QNV_DevInfo(0,7)", "QNV_DevInfo(0,5)"},
                      kChannel0SetUp,
                      {"QNV_DevInfo(1,7)", "QNV_DevInfo(0,5)"},
                      kChannel0SetUp}));
}

TEST_F(VoiceBoxOpen, AChannelThatIsNotReadyIsSkippedAndEnumerationGoesOn)
{
    // Channel 1 of three is dead: it is asked about once and then skipped, with no set-up and no
    // event registration, while channels 0 and 2 are each registered once.
    sim.Ok("channels 3");
    sim.Ok("dead 1");
    ASSERT_TRUE(box.OpenVoiceBox());
    const Log log = sim.Log();
    EXPECT_EQ(Count(log, "QNV_DevInfo(1,2)"), 1);
    EXPECT_EQ(Count(log, "QNV_SetParam(1,52,6)"), 0);
    EXPECT_EQ(Count(log, "QNV_Event(0,33,1,callback,null,0)"), 0);
    EXPECT_EQ(Count(log, "QNV_Event(0,33,0,callback,null,0)"), 1);
    EXPECT_EQ(Count(log, "QNV_Event(0,33,2,callback,null,0)"), 1);
}

TEST_F(VoiceBoxOpen, OnlyANegativeOpenResultMeansNoDevice)
{
    struct Case
    {
        int openResult;
        bool opened;
    };
    // Open results 0 and 3 both count as opened; -1 and -20 do not.
    for (const Case c : {Case{0, true}, Case{3, true}, Case{-1, false}, Case{-20, false}}) {
        SCOPED_TRACE(c.openResult);
        sim.Ok("reset");
        sim.Ok("socket off");
        sim.Ok("open-result " + std::to_string(c.openResult));
        // A separate box, so the fixture's box stays closed; the simulator is reset before each
        // case so the log holds only this box's calls.
        VoiceBox other(config, messages, attendant);
        EXPECT_EQ(other.OpenVoiceBox(), c.opened);
        if (!c.opened) { // stops right there: no enumeration, no callback
            EXPECT_EQ(sim.Log(), Log{"QNV_OpenDevice(0,0,null)"});
        }
        other.CloseVoiceBox();
    }
}

// Every call goes on to the library though no device is open: a failing dial, a failing hook check
// with one PhoneStateCheckFailed signal, and SetHook still issuing its control call.
TEST_F(VoiceBoxOpen, WithoutAnOpenDeviceEveryOperationStillCallsTheLibraryAndReportsFailures)
{
    sim.Ok("open-result -1");
    EXPECT_FALSE(box.OpenVoiceBox());
    QSignalSpy failed(&box, &VoiceBox::PhoneStateCheckFailed);
    EXPECT_FALSE(box.DialNumber(Text::Ascii("#57#")));
    EXPECT_FALSE(box.CheckPhoneState());
    EXPECT_EQ(failed.count(), 1);
    box.SetHook(0, 1);
    EXPECT_EQ(Count(sim.Log(), "QNV_SetDevCtrl(0,2,1)"), 1);
    // Across the dial, the check and SetHook, exactly one message box is shown.
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(messages.Shown()[0].text, QStringLiteral("设置失败"));
}

struct LibraryCase
{
    const char* name;
    // Written as the configured library before the box is built.
    std::string configured; // [语音盒] 库
};
// Lets gtest print the case by its name.
void PrintTo(const LibraryCase& c, std::ostream* os)
{
    PrintCaseName(c, os);
}

class MissingLibrary : public ::testing::TestWithParam<LibraryCase>
{
};

// A parameterised test without the fixture, so it builds its own folder, settings and message
// boxes.
TEST_P(MissingLibrary, TheProgramRunsWithoutTelephony)
{
    TempDir dir;
    ConfigFiles config(dir.Path());
    FakeMessageBoxes messages;
    AttendantSettings attendant;
    config.Write(ConfigFile::System, "语音盒"_gbk, "库"_gbk, Text::FromUtf8(GetParam().configured));
    VoiceBox box(config, messages, attendant);
    QSignalSpy failed(&box, &VoiceBox::PhoneStateCheckFailed);

    EXPECT_FALSE(box.OpenVoiceBox());
    EXPECT_FALSE(box.HasLibrary());
    // A failed load leaves a reason that can be shown.
    EXPECT_FALSE(box.NoDeviceReason().empty());

    // Nothing crashes, and the two operations that report do so.
    box.SetHook(0, 0);
    box.SetCallControl(0, 1);
    box.StartCallRecording(0, dir / "message" / "a.wav");
    box.StopCallRecording(0, dir / "message" / "a.wav");
    box.PlayToLine(0, dir / "a.wav");
    // With nothing started, the handle is -1.
    EXPECT_EQ(box.PlaybackHandle(), -1);
    EXPECT_FALSE(box.DialNumber(Text::Ascii("61234")));
    EXPECT_FALSE(box.CheckPhoneState());
    // Only the dial and the hook check report; the other calls stay quiet.
    EXPECT_EQ(failed.count(), 1);
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(messages.Shown()[0].text, QStringLiteral("设置失败"));
    box.CloseVoiceBox();
}

// Three ways the library can fail to load: a missing file, a file that is no library, and a
// library lacking one of the functions.
INSTANTIATE_TEST_SUITE_P(
    Libraries, MissingLibrary,
    ::testing::Values(LibraryCase{"NoSuchFile", "no-such-voice-box.so"},
                      LibraryCase{"NotALibrary", std::string(LANJIE_TEST_DATA) + "/../telephony/VoiceBoxTest.cpp"},
                      LibraryCase{"LacksAFunction",
                                  (std::filesystem::path(LANJIE_BIN_DIR) / "libqnvsim_incomplete.so").string()}),
    CaseName<LibraryCase>);

TEST(VoiceBoxLibraryPath, DefaultsToTheBundledSimulatorBesideTheProgramAndResolvesRelativePaths)
{
    TempDir dir;
    ConfigFiles config(dir.Path());
    // With nothing configured, the library is libqnvsim.so in the program folder; a relative
    // setting resolves against that folder, an absolute one is kept.
    EXPECT_EQ(VoiceBoxLibrary::ConfiguredFile(config), dir.Path() / "libqnvsim.so");
    config.Write(ConfigFile::System, "语音盒"_gbk, "库"_gbk, "设备/库.so"_gbk);
    EXPECT_EQ(VoiceBoxLibrary::ConfiguredFile(config), dir.Path() / std::filesystem::path(u8"设备/库.so"));
    config.Write(ConfigFile::System, "语音盒"_gbk, "库"_gbk, Text::Ascii("/opt/qnv/libqnv.so"));
    EXPECT_EQ(VoiceBoxLibrary::ConfiguredFile(config), std::filesystem::path("/opt/qnv/libqnv.so"));
}

using VoiceBoxDial = VoiceBoxFixture;

// A dial sets control 5 before handing over the number, and after acceptance puts the hook down
// and sets control 5 back to 0.
TEST_F(VoiceBoxDial, AcceptedDialConfirmsThenHangsUpAndEndsCallControl)
{
    OpenClean();
    EXPECT_TRUE(box.DialNumber(Text::Ascii("*57*013800138000#")));
    EXPECT_EQ(sim.Log(), (Log{"QNV_SetDevCtrl(0,5,1)", "QNV_General(0,1,0,\"*57*013800138000#\")",
                              "QNV_SetDevCtrl(0,2,0)", "QNV_SetDevCtrl(0,5,0)"}));
    ASSERT_EQ(messages.Shown().size(), 1u);
    const auto shown = messages.Shown()[0];
    EXPECT_EQ(shown.title, QStringLiteral("提示"));
    EXPECT_EQ(shown.text, QStringLiteral("设置成功！请在通话完成后！\r\n点击确认关闭本窗口！"));
    EXPECT_EQ(shown.icon, MessageIcon::Information);
    EXPECT_EQ(shown.buttons, MessageButtons::Ok);
    EXPECT_NE(sim.Ok("state").find("dialled *57*013800138000#"), std::string::npos);
}

// A refused dial stops after the number is handed over: no hang-up, and control 5 stays at 1.
TEST_F(VoiceBoxDial, RefusedDialWarnsAndLeavesCallControlOn)
{
    OpenClean();
    sim.Ok("dial refuse");
    EXPECT_FALSE(box.DialNumber(Text::Ascii("#57#")));
    EXPECT_EQ(sim.Log(), (Log{"QNV_SetDevCtrl(0,5,1)", "QNV_General(0,1,0,\"#57#\")"}));
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(messages.Shown()[0].title, QStringLiteral("提示"));
    EXPECT_EQ(messages.Shown()[0].text, QStringLiteral("设置失败"));
    EXPECT_EQ(messages.Shown()[0].icon, MessageIcon::Warning);
    EXPECT_NE(sim.Ok("state").find("controls 0 4=1 5=1 "), std::string::npos) << sim.Ok("state");
}

using VoiceBoxHookCheck = VoiceBoxFixture;

// Each case feeds two hook readings: the box hangs up only when the first is exactly 0 (2 leaves
// it), reads again after that, and reports failure when a reading is negative, as in "0,-1",
// "-1,-1" and "1,-3".
TEST_F(VoiceBoxHookCheck, ReadsTwiceAndHangsUpOnlyOnAReadingOfExactlyZero)
{
    struct Case
    {
        const char* readings;
        Log expected;
        bool failed;
    };
    const Log hangUp = {"QNV_GetDevCtrl(0,2)", "QNV_SetDevCtrl(0,2,0)", "QNV_GetDevCtrl(0,2)"};
    const Log leave = {"QNV_GetDevCtrl(0,2)", "QNV_GetDevCtrl(0,2)"};
    const Case cases[] = {
        {"0,0", hangUp, false}, {"0,1", hangUp, false}, {"1,1", leave, false}, {"2,0", leave, false},
        {"0,-1", hangUp, true}, {"-1,-1", leave, true}, {"1,-3", leave, true},
    };
    OpenClean();
    QSignalSpy failed(&box, &VoiceBox::PhoneStateCheckFailed);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.readings);
        sim.ClearLog();
        failed.clear();
        // Supplies the results of the next two QNV_GetDevCtrl(0,2) calls.
        sim.Ok(std::string("hook-readings ") + c.readings);
        EXPECT_EQ(box.CheckPhoneState(), !c.failed);
        EXPECT_EQ(sim.Log(), c.expected);
        EXPECT_EQ(failed.count(), c.failed ? 1 : 0);
    }
}

// The code is read at offset 4 and the result at offset 12 as little-endian ints, the text from
// offset 20.
TEST(VoiceBoxEventRecord, ReadsCodeResultAndTextAtTheirOffsets)
{
    unsigned char record[kVoiceBoxRecordSize];
    std::memset(record, 0x5A, sizeof(record)); // the fields we do not read hold noise
    const unsigned char code[4] = {0x04, 0, 0, 0};
    const unsigned char result[4] = {0xFE, 0xFF, 0xFF, 0xFF}; // -2
    std::memcpy(record + 4, code, 4);
    std::memcpy(record + 12, result, 4);
    // The text stops at the first NUL, so "tail" is not read.
    std::memcpy(record + 20, "61234\0tail", 10);
    VoiceBoxEvent e = VoiceBoxEvent::FromRecord(record);
    EXPECT_EQ(e.code, 4);
    EXPECT_EQ(e.result, -2);
    EXPECT_EQ(e.text, Text::Ascii("61234"));
    // The event keeps a byte-for-byte copy of the whole record.
    EXPECT_EQ(std::memcmp(e.record.data(), record, sizeof(record)), 0);

    // A text field without its NUL ends with the field, not in the bytes after it.
    std::memset(record + 20, '7', 600);
    e = VoiceBoxEvent::FromRecord(record);
    // 600 bytes of '7' from offset 20 give a text of exactly 600 characters.
    EXPECT_EQ(e.text.Size(), 600u);
}

TEST_F(VoiceBoxOpen, EventsArriveOnTheWindowThreadAsCopies)
{
    OpenClean();
    QSignalSpy arrived(&box, &VoiceBox::EventArrived);
    sim.Ok("call 61234");
    sim.Ok("ring 3");
    sim.Ok("flush");
    // The events are posted to the object's thread, so nothing arrives until the posted events are
    // sent.
    EXPECT_EQ(arrived.count(), 0); // handed over, not handled on the device's thread
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(arrived.count(), 2);
    const auto first = arrived[0][0].value<VoiceBoxEvent>();
    const auto second = arrived[1][0].value<VoiceBoxEvent>();
    // "call 61234" gives code 4 with the number as text, "ring 3" gives code 3 with result 3.
    EXPECT_EQ(first.code, 4);
    EXPECT_EQ(first.text, Text::Ascii("61234"));
    EXPECT_EQ(second.code, 3);
    EXPECT_EQ(second.result, 3);
}

TEST_F(VoiceBoxOpen, ABoxThatGoesClosesItsDeviceAndDropsPendingEvents)
{
    // Held in a unique_ptr so it can be destroyed in the middle of the test.
    auto other = std::make_unique<VoiceBox>(config, messages, attendant);
    ASSERT_TRUE(other->OpenVoiceBox());
    sim.Ok("call 61234");
    sim.Ok("flush");
    other.reset();
    QCoreApplication::sendPostedEvents(); // the posted event went with the box
    // A box that goes closes its device, so the line stops calling back at all.
    EXPECT_NE(sim.Ok("log").find("QNV_CloseDevice"), std::string::npos);
    sim.Run("call 61235");
    sim.Run("flush");
    QCoreApplication::sendPostedEvents();
    // The simulator's delivered count stays at 1, so nothing after the close reached a callback.
    EXPECT_NE(sim.Ok("state").find("events delivered 1"), std::string::npos);
}

using VoiceBoxMedia = VoiceBoxFixture;

TEST_F(VoiceBoxMedia, RecordingWritesAWavFileFromStartToStop)
{
    OpenClean();
    std::filesystem::create_directories(dir / "message");
    // A file name with non-ASCII text, to check it is passed to the library in full.
    const auto file = dir.Path() / "message" / std::filesystem::path(u8"2024年3月9日8时5分7秒61234.wav");
    box.StartCallRecording(0, file);
    ASSERT_TRUE(std::filesystem::exists(file));
    QTest::qWait(30);
    // The stop call names another file, yet no such file appears: the recording stays in the file
    // named at the start.
    box.StopCallRecording(0, dir / "message" / "some-other-name.wav");
    EXPECT_FALSE(std::filesystem::exists(dir / "message" / "some-other-name.wav"));

    const std::string wav = ReadFileBytes(file);
    // A 44-byte header plus 20 ms at 8000 samples a second, 2 bytes each: more than 44 + 320
    // bytes.
    ASSERT_GT(wav.size(), 44u + 2 * 8000 * 20 / 1000); // at least 20 ms of sound
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    std::uint32_t riffSize = 0;
    std::uint32_t dataSize = 0;
    std::memcpy(&riffSize, wav.data() + 4, 4);
    std::memcpy(&dataSize, wav.data() + 40, 4);
    // The data size at offset 40 and the RIFF size at offset 4 must match the file's final length,
    // so both were written once recording stopped.
    EXPECT_EQ(dataSize, wav.size() - 44);
    EXPECT_EQ(riffSize, wav.size() - 8);
    EXPECT_EQ(sim.Log()[0], "QNV_RecordFile(0,1,5,1,\"" + file.string() + "\")");
    EXPECT_EQ(sim.Log()[1], "QNV_RecordFile(0,10,0,0,\"" + (dir / "message" / "some-other-name.wav").string() + "\")");
}

TEST_F(VoiceBoxMedia, PlayToLineKeepsTheHandleOfTheStartCall)
{
    OpenClean();
    const auto greeting = dir / "greeting.wav";
    WriteLineWav(greeting, 100, 1000);
    box.PlayToLine(0, greeting);
    const int handle = box.PlaybackHandle();
    EXPECT_GT(handle, 0);
    const std::string path = "\"" + greeting.string() + "\"";
    // PlayToLine sets control 4, starts the file, and passes the returned handle to the second
    // QNV_PlayFile call.
    EXPECT_EQ(sim.Log(), (Log{"QNV_SetDevCtrl(0,4,1)", "QNV_PlayFile(0,1,0,1," + path + ")",
                              "QNV_PlayFile(0,8," + std::to_string(handle) + ",0," + path + ")"}));
    box.PlayToLine(0, greeting);
    // A second playback gets a larger handle.
    EXPECT_GT(box.PlaybackHandle(), handle);

    // A file the device cannot play gives its failure as the handle.
    box.PlayToLine(0, dir / "missing.wav");
    EXPECT_EQ(box.PlaybackHandle(), -1);
    WriteFileBytes(dir / "not-a-wav.wav", "RIFF");
    box.PlayToLine(0, dir / "not-a-wav.wav");
    // A four-byte file that is only "RIFF" fails like a missing one.
    EXPECT_EQ(box.PlaybackHandle(), -1);
}
