#pragma once
// An AppContext over a temporary program folder with fake ports, and a voice box over the
// simulator library put into it, for the telephony windows and buttons.

#include "common/SimHarness.h"
#include "common/ContextFixture.h"

#include <string>
#include <vector>

namespace lanjie::test {

struct PhoneContext : ::testing::Test
{
    ContextFixture f;
    AppContext& ctx = *f.ctx;
    Simulator sim;
    VoiceBox box{f.config, f.messages, ctx.mainWindow.attendant};

    PhoneContext()
    {
        f.config.Write(ConfigFile::System, "语音盒"_gbk, "库"_gbk, Text::FromUtf8(SimulatorLibrary().string()));
        ctx.voiceBox = &box;
    }
    ~PhoneContext() override { box.CloseVoiceBox(); }

    void OpenClean()
    {
        ASSERT_TRUE(box.OpenVoiceBox()) << box.NoDeviceReason();
        sim.ClearLog();
    }

    void WriteSystem(const char* section, const char* key, const char* value)
    {
        ASSERT_TRUE(
            f.config.Write(ConfigFile::System, Text::FromUtf8(section), Text::FromUtf8(key), Text::FromUtf8(value)));
    }

    // What was handed to the device to dial, in order.
    std::vector<std::string> Dialled()
    {
        std::vector<std::string> out;
        const std::string head = "QNV_General(0,1,0,\"";
        for (const auto& line : sim.Log())
            if (line.compare(0, head.size(), head) == 0)
                out.push_back(line.substr(head.size(), line.size() - head.size() - 2));
        return out;
    }
};

} // namespace lanjie::test
