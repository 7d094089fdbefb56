#include "web/Encoding.h"

#include <array>
#include <cstring>
#include <memory>

namespace lanjie {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr char16_t kUnmapped = 0; // marks "no mapping" inside the tables

// Lookup tables for code page 936, built once from the table shipped with the program
// (GbkTable.inc, made from the C library's converter by scripts/gen-gbk-table.py): a system whose
// C library lacks the converter still reads and writes Chinese text. Table lookups keep the hot
// conversions (every web reply, every day file) far above the speed of iconv.
// A lead byte and a trail byte that together make one double-byte code.
constexpr bool IsLeadPair(unsigned lead, unsigned trail)
{
    return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
}

struct GbkTables
{
    // Double-byte code (lead << 8 | trail) -> UTF-16 unit, 0 when unmapped.
    std::array<char16_t, 65536> decode{};
    // UTF-16 unit -> GBK code: < 0x100 single byte, otherwise lead << 8 | trail; 0 when unmapped.
    std::array<std::uint16_t, 65536> encode{};
    // Byte or double-byte code -> its UTF-8 bytes (low three bytes, first byte lowest) and their
    // count (top byte); "?" when unmapped. Lets the way back to UTF-8 run without branches.
    std::array<std::uint32_t, 65536> utf8{};
    // UTF-16 unit -> its GBK bytes as stored, first byte lowest ("?" when unmapped): one byte
    // when the value is below 0x100, else two. Lets the way to GBK store without branches.
    std::array<std::uint16_t, 65536> gbkOut{};

    GbkTables()
    {
        for (unsigned b = 0; b < 0x80; ++b) {
            decode[b] = static_cast<char16_t>(b);
            encode[b] = static_cast<std::uint16_t>(b);
        }
        decode[0x80] = 0x20AC; // euro sign, as the Windows code page has it
        encode[0x20AC] = 0x80;

        FillFromTable();
        for (std::size_t code = 0; code < utf8.size(); ++code) {
            const char16_t u = decode[code] == kUnmapped ? u'?' : decode[code];
            if (u < 0x80)
                utf8[code] = 1u << 24 | u;
            else if (u < 0x800)
                utf8[code] = 2u << 24 | (0x80u | (u & 0x3F)) << 8 | (0xC0u | (u >> 6));
            else
                utf8[code] =
                    3u << 24 | (0x80u | (u & 0x3F)) << 16 | (0x80u | ((u >> 6) & 0x3F)) << 8 | (0xE0u | (u >> 12));
        }
        for (std::size_t u = 0; u < gbkOut.size(); ++u) {
            const std::uint16_t code = encode[u];
            gbkOut[u] = code == 0      ? std::uint16_t{'?'}
                        : code < 0x100 ? code
                                       : static_cast<std::uint16_t>((code & 0xFF) << 8 | code >> 8);
        }
    }

    void FillFromTable()
    {
        static constexpr std::uint16_t kUnits[] = {
#include "web/GbkTable.inc"
        };
        static_assert(std::size(kUnits) == 126 * 190, "one entry per double-byte code");
        std::size_t i = 0;
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F)
                    continue;
                const auto unit = static_cast<char16_t>(kUnits[i++]);
                if (unit == kUnmapped)
                    continue;
                const std::uint16_t code = static_cast<std::uint16_t>(lead << 8 | trail);
                decode[code] = unit;
                if (encode[unit] == 0)
                    encode[unit] = code;
            }
        }
    }
};

const GbkTables& Tables()
{
    static const GbkTables tables;
    return tables;
}

bool IsLeadByte(unsigned char b)
{
    return b >= 0x81 && b <= 0xFE;
}

void AppendUnit(ByteSet& out, char16_t unit)
{
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

ByteSet UnitsToBytes(std::u16string_view units)
{
    ByteSet out;
    out.reserve(units.size() * 2);
    for (char16_t u : units)
        AppendUnit(out, u);
    return out;
}

// Reads UTF-16LE units from a byte set up to (not including) the first zero unit. An odd last
// byte is ignored, as the platform ignores a half code unit.
std::u16string BytesToUnits(const ByteSet& bytes)
{
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto u = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (u == 0)
            break;
        units.push_back(u);
    }
    return units;
}

bool IsUtf8(int codePage)
{
    return codePage == 65001;
}

bool IsGbk(int codePage)
{
    return codePage == 0 || codePage == 936;
}

} // namespace

namespace encoding {

std::size_t GbkCharLength(std::string_view gbk, std::size_t i)
{
    if (i + 1 < gbk.size() && IsLeadByte(static_cast<unsigned char>(gbk[i]))) {
        auto trail = static_cast<unsigned char>(gbk[i + 1]);
        if (trail >= 0x40 && trail <= 0xFE && trail != 0x7F)
            return 2;
    }
    return 1;
}

char16_t DecodeGbkChar(std::string_view gbk, std::size_t i, std::size_t& length)
{
    auto b = static_cast<unsigned char>(gbk[i]);
    if (b < 0x80) {
        length = 1;
        return b;
    }
    length = GbkCharLength(gbk, i);
    const auto& t = Tables();
    char16_t u = length == 2 ? t.decode[static_cast<std::uint16_t>(b << 8 | static_cast<unsigned char>(gbk[i + 1]))]
                             : t.decode[b];
    return u == kUnmapped ? u'?' : u;
}

std::u16string DecodeGbk(std::string_view gbk)
{
    std::u16string out;
    out.reserve(gbk.size());
    for (std::size_t i = 0; i < gbk.size();) {
        auto b = static_cast<unsigned char>(gbk[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        std::size_t len = 1;
        out.push_back(DecodeGbkChar(gbk, i, len));
        i += len;
    }
    return out;
}

std::string EncodeGbk(std::u16string_view utf16)
{
    const auto& t = Tables();
    std::string out;
    out.reserve(utf16.size() * 2);
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char16_t u = utf16[i];
        if (u == 0)
            break;
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
            continue;
        }
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF)
            ++i; // one character outside the basic plane: one default character
        std::uint16_t code = t.encode[u];
        if (code == 0) {
            out.push_back('?');
        } else if (code < 0x100) {
            out.push_back(static_cast<char>(code));
        } else {
            out.push_back(static_cast<char>(code >> 8));
            out.push_back(static_cast<char>(code & 0xFF));
        }
    }
    return out;
}

std::u16string DecodeUtf8(std::string_view utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char b = s[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        // Well-formed sequences per the Unicode standard's table; an ill-formed one gives one
        // U+FFFD per maximal subpart.
        std::size_t len = 0;
        char32_t cp = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            cp = b & 0x0F;
            if (b == 0xE0)
                lo = 0xA0;
            if (b == 0xED)
                hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            cp = b & 0x07;
            if (b == 0xF0)
                lo = 0x90;
            if (b == 0xF4)
                hi = 0x8F;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        std::size_t k = 1;
        for (; k < len; ++k) {
            if (i + k >= n)
                break;
            unsigned char c = s[i + k];
            unsigned char l = k == 1 ? lo : 0x80;
            unsigned char h = k == 1 ? hi : 0xBF;
            if (c < l || c > h)
                break;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (k < len) {
            out.push_back(kReplacement);
            i += k;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string EncodeUtf8(std::u16string_view utf16)
{
    std::string out;
    out.reserve(utf16.size() * 3);
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        if (cp == 0)
            break;
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

} // namespace encoding

ByteSet AnsiToUtf16(const Text& text, bool noTerminator)
{
    if (text.Empty())
        return {};
    ByteSet out = UnitsToBytes(encoding::DecodeGbk(text.Bytes()));
    if (!noTerminator)
        AppendUnit(out, 0);
    return out;
}

Text Utf16ToAnsi(const ByteSet& bytes)
{
    return Text(encoding::EncodeGbk(BytesToUnits(bytes)));
}

Text Utf8ToAnsi(const ByteSet& bytes)
{
    // One pass with the result of EncodeGbk(DecodeUtf8(...)): every web reply and every typed
    // text goes through here. The converted text ends at its first zero unit, so a zero byte in
    // the input ends it too.
    if (bytes.empty())
        return {};
    const auto& t = Tables();
    const std::uint8_t* s = bytes.data();
    const std::size_t n = bytes.size();
    // Each input byte gives at most one output byte, except a lone bad byte when the
    // replacement character takes two.
    // One byte more: a character is stored two bytes wide even when it takes one.
    std::string out((t.encode[kReplacement] >= 0x100 ? 2 * n : n) + 1, '\0');
    char* o = out.data();
    auto put = [&o, &t](char32_t unit) {
        const std::uint16_t bytes = t.gbkOut[unit];
        std::memcpy(o, &bytes, 2);
        o += 1 + (bytes > 0xFF);
    };
    std::size_t i = 0;
    while (i < n) {
        // Runs of ASCII eight bytes at a time, as long as none of them is zero.
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, s + i, 8);
            const bool ascii = (w & 0x8080808080808080ULL) == 0;
            const bool zero = ((w - 0x0101010101010101ULL) & ~w & 0x8080808080808080ULL) != 0;
            if (!ascii || zero)
                break;
            std::memcpy(o, s + i, 8);
            o += 8;
            i += 8;
        }
        if (i >= n)
            break;
        const std::uint8_t b = s[i];
        if (b < 0x80) {
            if (b == 0)
                break;
            *o++ = static_cast<char>(b);
            ++i;
            continue;
        }
        // The common case first: a well-formed three-byte sequence (most of Chinese text).
        if (b >= 0xE1 && b != 0xED && b <= 0xEF && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 &&
            (s[i + 2] & 0xC0) == 0x80) {
            put((b & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F));
            i += 3;
            continue;
        }
        std::size_t len = 0;
        char32_t cp = 0;
        std::uint8_t lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            cp = b & 0x0F;
            if (b == 0xE0)
                lo = 0xA0;
            if (b == 0xED)
                hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            cp = b & 0x07;
            if (b == 0xF0)
                lo = 0x90;
            if (b == 0xF4)
                hi = 0x8F;
        } else {
            put(kReplacement);
            ++i;
            continue;
        }
        std::size_t k = 1;
        for (; k < len && i + k < n; ++k) {
            const std::uint8_t c = s[i + k];
            if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF))
                break;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (k < len) {
            put(kReplacement); // one per maximal subpart of an ill-formed sequence
            i += k;
            continue;
        }
        i += len;
        // A character outside the basic plane is looked up by its high surrogate, as the two-step
        // conversion does: the default character.
        put(cp >= 0x10000 ? 0xD800 + ((cp - 0x10000) >> 10) : cp);
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return Text(std::move(out));
}

ByteSet AnsiToUtf8(const Text& text)
{
    // Same result as Utf16ToUtf8(AnsiToUtf16(text)), in one pass: GBK holds only characters of
    // the basic plane, so each becomes at most three UTF-8 bytes.
    const auto& t = Tables();
    const auto* s = reinterpret_cast<const unsigned char*>(text.Bytes().data());
    const std::size_t size = text.Bytes().size();
    ByteSet out(size * 3 / 2 + 16);
    // Kept in locals: stores through a byte pointer could otherwise change the vector itself as
    // far as the compiler knows, and it would read its size again after every character.
    std::uint8_t* base = out.data();
    std::size_t capacity = out.size();
    std::size_t n = 0;
    for (std::size_t i = 0; i < size;) {
        if (n + 8 > capacity) {
            out.resize(capacity * 2);
            base = out.data();
            capacity = out.size();
        }
        std::uint8_t* o = base + n;
        const unsigned char b = s[i];
        if (b < 0x80) {
            // Runs of ASCII (a Text holds no zero byte) eight bytes at a time.
            std::uint64_t w;
            if (i + 8 <= size && (std::memcpy(&w, s + i, 8), (w & 0x8080808080808080ULL) == 0)) {
                std::memcpy(o, s + i, 8);
                n += 8;
                i += 8;
            } else {
                *o = b;
                ++n;
                ++i;
            }
            continue;
        }
        // Decided by a branch, not by the table: the next character's place must not wait for
        // this character's lookup.
        std::uint32_t e;
        if (i + 1 < size && IsLeadPair(b, s[i + 1])) {
            e = t.utf8[static_cast<std::uint16_t>(b << 8 | s[i + 1])];
            i += 2;
        } else {
            e = t.utf8[b]; // a byte that starts no pair: the euro sign or "?"
            ++i;
        }
        // Four bytes stored, the first three the character's (the fourth is overwritten next).
        const std::uint32_t le = e & 0xFFFFFFu;
        std::uint8_t bytes[4] = {static_cast<std::uint8_t>(le), static_cast<std::uint8_t>(le >> 8),
                                 static_cast<std::uint8_t>(le >> 16), 0};
        std::memcpy(o, bytes, 4);
        n += e >> 24;
    }
    out.resize(n);
    return out;
}

ByteSet Utf16ToUtf8(const ByteSet& bytes)
{
    return ToByteSet(encoding::EncodeUtf8(BytesToUnits(bytes)));
}

ByteSet MultiByteToUtf16(const Text& text, int codePage)
{
    std::u16string units;
    if (IsUtf8(codePage))
        units = encoding::DecodeUtf8(text.Bytes());
    else if (IsGbk(codePage))
        units = encoding::DecodeGbk(text.Bytes());
    else
        return {};
    ByteSet out = UnitsToBytes(units);
    AppendUnit(out, 0);
    return out;
}

Text Utf16ToMultiByte(const ByteSet& bytes, int codePage)
{
    auto units = BytesToUnits(bytes);
    if (IsUtf8(codePage))
        return Text(encoding::EncodeUtf8(units));
    if (IsGbk(codePage))
        return Text(encoding::EncodeGbk(units));
    return {};
}

Text AnsiToUtf8Text(const Text& text)
{
    return Utf16ToMultiByte(MultiByteToUtf16(text, 936), 65001);
}

Text UrlEncode(const Text& text, bool keepSafe, bool asUtf8)
{
    if (text.Empty())
        return {};
    const Text source = asUtf8 ? AnsiToUtf8Text(text) : text;
    const std::string& bytes = source.Bytes();
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        bool safe = keepSafe && (b == '-' || b == '.' || (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') ||
                                 (b >= 'a' && b <= 'z'));
        if (safe) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0x0F]);
        }
    }
    return Text(out);
}

} // namespace lanjie
