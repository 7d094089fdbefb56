// Attendant settings loading and the PulseAudio volume commands.

#include "common/TempDir.h"
#include "core/AttendantSettings.h"
#include "core/ConfigFiles.h"
#include "core/Settings.h"
#include "platform/PulseSystemVolume.h"

#include <gtest/gtest.h>

using namespace lanjie;
using namespace lanjie::test;

// The loader is given raw text from the file and must produce both the in-memory values and the
// file's contents afterwards; the cases bound the ring count at 1 to 9 and the silence value at
// 200 to 2000, with 5 and 400 as fallbacks.
TEST(AttendantSettingsLoad, EmptyValuesAreWrittenBackAsDefaultsOutOfRangeOnesGiveTheDefaults)
{
    // An empty ring or silence text means that key is not written at all, so the loader meets a
    // missing key.
    struct Case
    {
        const char* ring;
        const char* silence;
        int ringCount;
        int silenceValue;
        const char* ringAfter;
        const char* silenceAfter;
    };
    const Case cases[] = {
        {"", "", 5, 400, "5", "400"},
        {"3", "800", 3, 800, "3", "800"},
        {"1", "200", 1, 200, "1", "200"},
        {"9", "2000", 9, 2000, "9", "2000"},
        {"abc", "600x", 5, 600, "abc", "600x"},
        // Out of range: the default is used, the administrator's text stays in the file.
        {"99999999", "1800", 5, 1800, "99999999", "1800"},
        {"99999999999", "-1", 5, 400, "99999999999", "-1"},
        {"0", "0", 5, 400, "0", "0"},
        {"10", "2200", 5, 400, "10", "2200"},
        {"-3", "250", 5, 400, "-3", "250"},
        {"7", "100", 7, 400, "7", "100"},
    };
    // Each case gets its own folder and ConfigFiles, so nothing written by one case can reach the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ring);
        TempDir dir;
        ConfigFiles config(dir.Path());
        if (*c.ring)
            config.Write(ConfigFile::System, "智能客服"_gbk, "响铃"_gbk, Text::Ascii(c.ring));
        if (*c.silence)
            config.Write(ConfigFile::System, "智能客服"_gbk, "静音"_gbk, Text::Ascii(c.silence));
        AttendantSettings settings;
        // Both fields start at 1, which no case expects, so every expectation shows a value the
        // loader itself set; "abc" must become 5, not stay 1.
        settings.ringCount = 1;
        settings.silenceValue = 1;
        LoadAttendantSettings(config, settings);
        EXPECT_EQ(settings.ringCount, c.ringCount);
        EXPECT_EQ(settings.silenceValue, c.silenceValue);
        // Only the first case changes the file, where the missing keys come back as "5" and "400";
        // every other case leaves the text as written, "600x" included, though it loads as 600.
        EXPECT_EQ(config.Read(ConfigFile::System, "智能客服"_gbk, "响铃"_gbk), Text::Ascii(c.ringAfter));
        EXPECT_EQ(config.Read(ConfigFile::System, "智能客服"_gbk, "静音"_gbk), Text::Ascii(c.silenceAfter));
    }
}

TEST(PulseSystemVolumeCommands, MuteTogglesAndVolumeUpUnmutesThenRaises)
{
    std::vector<QStringList> run;
    // The runner lambda only records each argument list, so the test sees the commands without
    // running anything.
    PulseSystemVolume volume([&](const QStringList& arguments) { run.push_back(arguments); });
    volume.ToggleMute();
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0], (QStringList{QStringLiteral("set-sink-mute"), QStringLiteral("@DEFAULT_SINK@"),
                                   QStringLiteral("toggle")}));
    run.clear();
    volume.VolumeUp();
    // VolumeUp issues two commands, unmute before the raise, so the first press on a muted sink is
    // heard.
    ASSERT_EQ(run.size(), 2u);
    EXPECT_EQ(run[0],
              (QStringList{QStringLiteral("set-sink-mute"), QStringLiteral("@DEFAULT_SINK@"), QStringLiteral("0")}));
    EXPECT_EQ(run[1], (QStringList{QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"),
                                   QStringLiteral("+2%")}));
}
