#include "telephony/WavDuration.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace lanjie {
namespace {

std::uint32_t Get32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint32_t>(u[0]) | (static_cast<std::uint32_t>(u[1]) << 8) |
           (static_cast<std::uint32_t>(u[2]) << 16) | (static_cast<std::uint32_t>(u[3]) << 24);
}

} // namespace

std::optional<std::chrono::milliseconds> WavDuration(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::array<char, 12> riff{};
    if (!in.read(riff.data(), riff.size()) || std::memcmp(riff.data(), "RIFF", 4) != 0 ||
        std::memcmp(riff.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;

    std::uint32_t byteRate = 0;
    // Chunks follow one another; "fmt " carries the byte rate, "data" the sound. Others (LIST,
    // fact, ...) are stepped over.
    for (;;) {
        std::array<char, 8> chunk{};
        if (!in.read(chunk.data(), chunk.size()))
            return std::nullopt;
        const std::uint32_t size = Get32(chunk.data() + 4);
        if (std::memcmp(chunk.data(), "fmt ", 4) == 0) {
            std::array<char, 16> fmt{};
            if (size < fmt.size() || !in.read(fmt.data(), fmt.size()))
                return std::nullopt;
            byteRate = Get32(fmt.data() + 8);
            in.seekg(static_cast<std::streamoff>(size - fmt.size() + (size & 1)), std::ios::cur);
            continue;
        }
        if (std::memcmp(chunk.data(), "data", 4) == 0) {
            if (byteRate == 0)
                return std::nullopt;
            // A header may claim more than the file holds (a file cut short, or one written as a
            // stream with the size left at its maximum): only what is there plays.
            const auto here = in.tellg();
            in.seekg(0, std::ios::end);
            const auto held = static_cast<std::uint64_t>(std::max<std::streamoff>(0, in.tellg() - here));
            const std::uint64_t bytes = std::min<std::uint64_t>(size, held);
            // Rounded up, so that waiting this long never ends before the sound does.
            const std::uint64_t ms = (bytes * 1000 + byteRate - 1) / byteRate;
            return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(ms));
        }
        if (!in.seekg(static_cast<std::streamoff>(size + (size & 1)), std::ios::cur))
            return std::nullopt;
    }
}

} // namespace lanjie
