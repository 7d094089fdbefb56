/*
 * Builds PNG files in memory with zlib and no image library: QrPicture and AvatarPicture fill RGB
 * pixel buffers, and Png turns them into a signature plus IHDR, IDAT and IEND chunks. QrPicture
 * draws a grid with a QR code's finder squares and timing lines, and modules elsewhere chosen from
 * a generator seeded by the uuid, so each code gets its own picture. Base64 encodes such bytes for
 * embedding as text, as the login poll does for the avatar.
 */
#include "Pictures.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace lanjie::chat {

namespace {

// Big-endian, as PNG lengths, sizes and CRCs are stored: 13 becomes bytes 00 00 00 0D.
void PutU32(std::string& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

void Chunk(std::string& png, const char* type, const std::string& data)
{
    PutU32(png, static_cast<std::uint32_t>(data.size()));
    // The CRC covers the four type bytes and the data but not the length.
    std::string typed = std::string(type, 4) + data;
    png += typed;
    PutU32(png, static_cast<std::uint32_t>(
                    crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

// An RGB picture, rows top to bottom.
std::string Png(int width, int height, const std::vector<std::uint8_t>& rgb)
{
    std::string raw;
    for (int y = 0; y < height; ++y) {
        // Each scanline starts with its filter type byte ahead of width*3 pixel bytes.
        raw += '\0'; // no filter
        raw.append(reinterpret_cast<const char*>(&rgb[static_cast<std::size_t>(y) * width * 3]),
                   static_cast<std::size_t>(width) * 3);
    }
    // compressBound gives the worst-case size; compress writes the real length back into size, and
    // the buffer is trimmed to it.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    packed.resize(size);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    PutU32(header, static_cast<std::uint32_t>(width));
    PutU32(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", "");
    return png;
}

bool InFinder(int x, int y, int size)
{
    // True inside a 7-wide span starting at origin.
    auto near = [](int v, int origin) { return v >= origin && v < origin + 7; };
    // Finders sit in three corners: top-left, top-right and bottom-left, none bottom-right.
    return (near(x, 0) && near(y, 0)) || (near(x, size - 7) && near(y, 0)) || (near(x, 0) && near(y, size - 7));
}

bool FinderDark(int x, int y, int size)
{
    // Maps either finder to local 0..6 coordinates; a 29-module grid puts the far finders at
    // 22..28.
    const int fx = x >= size - 7 ? x - (size - 7) : x;
    const int fy = y >= size - 7 ? y - (size - 7) : y;
    // Distance from the finder's centre by the larger axis offset. Rings 0 and 1 make the dark 3x3
    // core, ring 2 is light, and ring 3 is the dark border.
    const int ring = std::max(std::abs(fx - 3), std::abs(fy - 3));
    return ring != 2;
}

} // namespace

std::string QrPicture(const std::string& uuid)
{
    constexpr int kModules = 29;
    constexpr int kScale = 5;
    constexpr int kQuiet = 3;
    // (29 + 2*3) * 5 gives a 175-pixel square.
    constexpr int kSide = (kModules + 2 * kQuiet) * kScale;
    // The modules follow from the uuid, so every new code looks different.
    std::uint64_t state = 1469598103934665603ULL;
    // Folds each uuid byte into a 64-bit state by xor then multiply. The lambda below then steps a
    // shift-xor generator and takes its low bit.
    for (char c : uuid)
        state = (state ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    auto nextBit = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return (state & 1) != 0;
    };
    std::vector<bool> dark(kModules * kModules);
    for (int y = 0; y < kModules; ++y) {
        for (int x = 0; x < kModules; ++x) {
            bool d;
            if (InFinder(x, y, kModules))
                d = FinderDark(x, y, kModules);
            else if (x == 7 || y == 7 || x == kModules - 8 || y == kModules - 8)
                d = false; // separators around the finders
            else if (x == 6 || y == 6)
                d = (x + y) % 2 == 0; // timing lines
            else
                d = nextBit();
            // Inside each finder's 8x8 corner only finder pixels count, so the timing lines and
            // random bits never reach into a corner.
            if ((x < 8 && y < 8) || (x >= kModules - 8 && y < 8) || (x < 8 && y >= kModules - 8))
                d = InFinder(x, y, kModules) && FinderDark(x, y, kModules);
            dark[static_cast<std::size_t>(y * kModules + x)] = d;
        }
    }
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kSide) * kSide * 3, 255);
    for (int py = 0; py < kSide; ++py) {
        for (int px = 0; px < kSide; ++px) {
            // Pixel 14 maps to module -1 (quiet zone) and pixel 15 to module 0.
            const int mx = px / kScale - kQuiet;
            const int my = py / kScale - kQuiet;
            if (mx < 0 || my < 0 || mx >= kModules || my >= kModules ||
                !dark[static_cast<std::size_t>(my * kModules + mx)])
                continue;
            const std::size_t at = (static_cast<std::size_t>(py) * kSide + px) * 3;
            rgb[at] = rgb[at + 1] = rgb[at + 2] = 0;
        }
    }
    return Png(kSide, kSide, rgb);
}

std::string AvatarPicture()
{
    constexpr int kSide = 96;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kSide) * kSide * 3);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * kSide + x) * 3;
            const int dx = x - kSide / 2;
            // A head circle of radius 18 centred at (48, 36).
            const int head = (dx * dx) + (y - 36) * (y - 36);
            // An ellipse centred below the picture's bottom edge, twice as wide as tall. Only its
            // top shows, starting around row 67.
            const int body = (dx * dx) / 2 + (y - 100) * (y - 100);
            // Near-white figure on a green background.
            const bool person = head < 18 * 18 || body < 34 * 34;
            rgb[at] = person ? 250 : 46;
            rgb[at + 1] = person ? 250 : 139;
            rgb[at + 2] = person ? 250 : 87;
        }
    }
    return Png(kSide, kSide, rgb);
}

std::string Base64(const std::string& bytes)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Each full 3-byte group becomes four characters.
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (static_cast<std::uint8_t>(bytes[i]) << 16) |
                                (static_cast<std::uint8_t>(bytes[i + 1]) << 8) |
                                static_cast<std::uint8_t>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6)
            out += alphabet[(v >> shift) & 63];
    }
    // One leftover byte ends in "==", e.g. "M" gives "TQ==". Two give one '=', e.g. "Ma" gives
    // "TWE=".
    if (i < bytes.size()) {
        std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

} // namespace lanjie::chat
