/*
 * Reads WAV files that will be played down the line and writes the line's recordings. ReadWav
 * walks the RIFF chunks, takes the format from "fmt ", skips other chunks, and at the first "data"
 * chunk works out the play time from the header and reduces the samples to the first channel at 8
 * kHz, 16-bit. WriteLineWav builds a 44-byte header with the little-endian helpers and writes
 * header and samples in one write. CreateEmptyWav is WriteLineWav with no samples.
 */
#include "WavFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace qnvsim {
namespace {

// 12 bytes of RIFF header, 24 of "fmt " chunk and 8 of "data" chunk header.
constexpr std::uint32_t kHeaderSize = 44;

// RIFF stores every number little-endian, low byte first.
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

std::uint16_t Get16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Get32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void Header(unsigned char* h, std::uint32_t dataBytes)
{
    std::memcpy(h, "RIFF", 4);
    // The RIFF size counts everything after its own eight bytes: the 36 header bytes that follow
    // plus the data, so 1000 samples (2000 bytes) give 2036.
    Put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1); // PCM
    Put16(h + 22, 1); // mono
    Put32(h + 24, kSampleRate);
    // Bytes per second: 8000 samples of 2 bytes each give 16000.
    Put32(h + 28, kSampleRate * 2);
    Put16(h + 32, 2);
    Put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, dataBytes);
}

struct FileCloser
{
    // unique_ptr calls the deleter only for a non-null pointer, so a failed fopen is never passed
    // to fclose.
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

std::optional<WavSound> ReadWav(const std::string& path, std::size_t maxLineSamples)
{
    File f(std::fopen(path.c_str(), "rb"));
    if (!f)
        return std::nullopt;
    unsigned char riff[12];
    if (std::fread(riff, 1, 12, f.get()) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return std::nullopt;

    std::uint16_t format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0, byteRate = 0;
    bool haveFormat = false;
    // The loop ends only by returning; running out of chunks before a "data" chunk gives nullopt.
    for (;;) {
        unsigned char chunk[8];
        if (std::fread(chunk, 1, 8, f.get()) != 8)
            return std::nullopt;
        const std::uint32_t size = Get32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char fmt[16];
            if (size < 16 || std::fread(fmt, 1, 16, f.get()) != 16)
                return std::nullopt;
            format = Get16(fmt);
            channels = Get16(fmt + 2);
            rate = Get32(fmt + 4);
            byteRate = Get32(fmt + 8);
            bits = Get16(fmt + 14);
            haveFormat = true;
            // Skips any fmt bytes past the 16 read, plus the pad byte of an odd-sized chunk; a
            // size of 18 skips 2.
            if (std::fseek(f.get(), static_cast<long>(size - 16 + (size & 1)), SEEK_CUR) != 0)
                return std::nullopt;
            continue;
        }
        if (std::memcmp(chunk, "data", 4) != 0) {
            if (std::fseek(f.get(), static_cast<long>(size + (size & 1)), SEEK_CUR) != 0)
                return std::nullopt;
            continue;
        }
        // The format is checked only on reaching the data, so a "fmt " chunk must come before it.
        if (!haveFormat || format != 1 || channels == 0 || rate == 0 || byteRate == 0 || (bits != 8 && bits != 16))
            return std::nullopt;

        WavSound sound;
        // The duration comes from the declared data size, so a file cut short still reports its
        // full length; 16000 bytes at 16000 bytes per second give 1000000 us.
        sound.durationUs = static_cast<std::int64_t>(size) * 1000000 / byteRate;
        const std::size_t frameBytes = static_cast<std::size_t>(channels) * (bits / 8);
        // Only as much of the file as the line samples need.
        const std::size_t frames = std::min<std::uint64_t>(
            size / frameBytes, static_cast<std::uint64_t>(maxLineSamples) * rate / kSampleRate + 1);
        std::vector<unsigned char> data(frames * frameBytes);
        data.resize(std::fread(data.data(), 1, data.size(), f.get()));
        const std::size_t readFrames = data.size() / frameBytes;
        // Nearest frame at the line's rate, first channel only: enough to tell sounds apart.
        const std::size_t lineSamples = std::min<std::size_t>(
            maxLineSamples, static_cast<std::size_t>(static_cast<std::uint64_t>(readFrames) * kSampleRate / rate));
        sound.lineSamples.resize(lineSamples);
        for (std::size_t i = 0; i < lineSamples; ++i) {
            // Takes the frame at or before each line sample's time; at 16000 Hz, line sample 3
            // reads frame 6.
            const std::size_t frame = static_cast<std::size_t>(static_cast<std::uint64_t>(i) * rate / kSampleRate);
            const unsigned char* p = &data[frame * frameBytes];
            sound.lineSamples[i] =
                bits == 16 ? static_cast<std::int16_t>(Get16(p)) : static_cast<std::int16_t>((p[0] - 128) * 256);
        }
        return sound;
    }
}

bool CreateEmptyWav(const std::string& path)
{
    return WriteLineWav(path, {});
}

bool WriteLineWav(const std::string& path, const std::vector<std::int16_t>& samples)
{
    File f(std::fopen(path.c_str(), "wb"));
    if (!f)
        return false;
    std::vector<unsigned char> bytes(kHeaderSize + samples.size() * 2);
    Header(bytes.data(), static_cast<std::uint32_t>(samples.size() * 2));
    for (std::size_t i = 0; i < samples.size(); ++i)
        Put16(&bytes[kHeaderSize + i * 2], static_cast<std::uint16_t>(samples[i]));
    // The flush makes a failed write show up here as false.
    return std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size() && std::fflush(f.get()) == 0;
}

} // namespace qnvsim
