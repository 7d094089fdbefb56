// Attendant settings loading and the PulseAudio volume commands.

#include "common/TempDir.h"
#include "core/AttendantSettings.h"
#include "core/ConfigFiles.h"
#include "core/Settings.h"
#include "platform/PulseSystemVolume.h"

#include <gtest/gtest.h>

using namespace lanjie;
using namespace lanjie::test;

TEST(AttendantSettingsLoad, EmptyValuesAreWrittenBackAsDefaultsOthersReadAsNumbers)
{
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
        {"abc", "600x", 0, 600, "abc", "600x"},
        {"99999999999", "-1", INT32_MAX, -1, "99999999999", "-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ring);
        TempDir dir;
        ConfigFiles config(dir.Path());
        if (*c.ring)
            config.Write(ConfigFile::System, "智能客服"_gbk, "响铃"_gbk, Text::Ascii(c.ring));
        if (*c.silence)
            config.Write(ConfigFile::System, "智能客服"_gbk, "静音"_gbk, Text::Ascii(c.silence));
        AttendantSettings settings;
        settings.ringCount = 1;
        settings.silenceValue = 1;
        LoadAttendantSettings(config, settings);
        EXPECT_EQ(settings.ringCount, c.ringCount);
        EXPECT_EQ(settings.silenceValue, c.silenceValue);
        EXPECT_EQ(config.Read(ConfigFile::System, "智能客服"_gbk, "响铃"_gbk), Text::Ascii(c.ringAfter));
        EXPECT_EQ(config.Read(ConfigFile::System, "智能客服"_gbk, "静音"_gbk), Text::Ascii(c.silenceAfter));
    }
}

TEST(PulseSystemVolumeCommands, MuteTogglesAndVolumeUpUnmutesThenRaises)
{
    std::vector<QStringList> run;
    PulseSystemVolume volume([&](const QStringList& arguments) { run.push_back(arguments); });
    volume.ToggleMute();
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0], (QStringList{QStringLiteral("set-sink-mute"), QStringLiteral("@DEFAULT_SINK@"),
                                   QStringLiteral("toggle")}));
    run.clear();
    volume.VolumeUp();
    ASSERT_EQ(run.size(), 2u);
    EXPECT_EQ(run[0],
              (QStringList{QStringLiteral("set-sink-mute"), QStringLiteral("@DEFAULT_SINK@"), QStringLiteral("0")}));
    EXPECT_EQ(run[1], (QStringList{QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"),
                                   QStringLiteral("+2%")}));
}
