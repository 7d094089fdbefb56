// How long the greeting plays, as the call handling reads it from the WAV header.

#include "telephony/WavDuration.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace lanjie;
using namespace lanjie::test;

namespace {

std::string Le(std::uint32_t v, int size)
{
    std::string out;
    for (int i = 0; i < size; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

std::string Fmt(std::uint32_t rate, int channels, int bits)
{
    const std::uint32_t block = static_cast<std::uint32_t>(channels * bits / 8);
    return "fmt " + Le(16, 4) + Le(1, 2) + Le(static_cast<std::uint32_t>(channels), 2) + Le(rate, 4) +
           Le(rate * block, 4) + Le(block, 2) + Le(static_cast<std::uint32_t>(bits), 2);
}

// A RIFF file of the given chunks; `dataClaim` is the size the data chunk says it has.
std::string Wav(const std::string& chunksBeforeData, std::uint32_t dataClaim, std::size_t dataHeld)
{
    const std::string body = "WAVE" + chunksBeforeData + "data" + Le(dataClaim, 4) + std::string(dataHeld, '\0');
    return "RIFF" + Le(static_cast<std::uint32_t>(body.size()), 4) + body;
}

} // namespace

TEST(WavDuration, IsTheDataOverTheByteRateRoundedUp)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::optional<long> ms;
    };
    const Case cases[] = {
        {"LineRate", Wav(Fmt(8000, 1, 16), 16000, 16000), 1000},
        {"CdStereo", Wav(Fmt(44100, 2, 16), 176400 * 2, 176400 * 2), 2000},
        {"PartOfAMillisecond", Wav(Fmt(8000, 1, 16), 17, 17), 2},
        {"Empty", Wav(Fmt(8000, 1, 16), 0, 0), 0},
        {"OtherChunksFirst", Wav("LIST" + Le(5, 4) + "abcde" + std::string(1, '\0') + Fmt(8000, 1, 8), 4000, 4000),
         500},
        // Only what the file holds plays: a file cut short, or a stream's header left at its maximum.
        {"CutShort", Wav(Fmt(8000, 1, 16), 160000, 16000), 1000},
        {"StreamHeader", Wav(Fmt(8000, 1, 16), 0xFFFFFFFF, 1600), 100},
        {"NoFormatBeforeData", Wav("", 32000, 32000), std::nullopt},
        {"NotRiff", "ID3\x03" + std::string(100, '\0'), std::nullopt},
        {"CutInTheHeader", Wav(Fmt(8000, 1, 16), 32000, 32000).substr(0, 30), std::nullopt},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / (std::string(c.name) + ".wav");
        WriteFileBytes(file, c.bytes);
        const auto ms = WavDuration(file);
        ASSERT_EQ(ms.has_value(), c.ms.has_value());
        if (ms) {
            EXPECT_EQ(ms->count(), *c.ms);
        }
    }
    EXPECT_FALSE(WavDuration(dir / "missing.wav").has_value());
}

TEST(WavDuration, ReadsTheShippedGreeting)
{
    // The greeting beside the program is one the attendant can wait for.
    const auto ms = WavDuration(std::filesystem::path(LANJIE_BIN_DIR) / std::filesystem::path(u8"智能人工.wav"));
    ASSERT_TRUE(ms.has_value());
    EXPECT_GT(ms->count(), 1000);
}
