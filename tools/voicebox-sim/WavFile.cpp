#include "WavFile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace qnvsim {
namespace {

constexpr std::uint32_t kHeaderSize = 44;

void Put16(unsigned char* p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void Put32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

void Header(unsigned char* h, std::uint32_t dataBytes)
{
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1); // PCM
    Put16(h + 22, 1); // mono
    Put32(h + 24, kSampleRate);
    Put32(h + 28, kSampleRate * 2);
    Put16(h + 32, 2);
    Put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, dataBytes);
}

struct FileCloser
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

bool CreateEmptyWav(const std::string& path)
{
    File f(std::fopen(path.c_str(), "wb"));
    if (!f)
        return false;
    unsigned char h[kHeaderSize];
    Header(h, 0);
    return std::fwrite(h, 1, kHeaderSize, f.get()) == kHeaderSize;
}

bool AppendLineSound(const std::string& path, std::uint32_t samples)
{
    File f(std::fopen(path.c_str(), "r+b"));
    if (!f)
        return false;
    unsigned char h[kHeaderSize];
    if (std::fread(h, 1, kHeaderSize, f.get()) != kHeaderSize || std::memcmp(h, "RIFF", 4) != 0 ||
        std::memcmp(h + 36, "data", 4) != 0)
        return false;
    const std::uint32_t existing = static_cast<std::uint32_t>(h[40]) | (static_cast<std::uint32_t>(h[41]) << 8) |
                                   (static_cast<std::uint32_t>(h[42]) << 16) |
                                   (static_cast<std::uint32_t>(h[43]) << 24);
    std::vector<unsigned char> data(static_cast<std::size_t>(samples) * 2);
    const double step = 2.0 * 3.14159265358979323846 * 425.0 / kSampleRate;
    for (std::uint32_t i = 0; i < samples; ++i) {
        const auto s = static_cast<std::int16_t>(std::lround(1200.0 * std::sin(step * (existing / 2 + i))));
        Put16(&data[static_cast<std::size_t>(i) * 2], static_cast<std::uint16_t>(s));
    }
    if (std::fseek(f.get(), static_cast<long>(kHeaderSize + existing), SEEK_SET) != 0)
        return false;
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), f.get()) != data.size())
        return false;
    Header(h, existing + static_cast<std::uint32_t>(data.size()));
    if (std::fseek(f.get(), 0, SEEK_SET) != 0)
        return false;
    return std::fwrite(h, 1, kHeaderSize, f.get()) == kHeaderSize;
}

} // namespace qnvsim
