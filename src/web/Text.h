#pragma once
// The two kinds of byte strings the wire and the files carry.
//
// Text    : a GBK (code page 936) string. Its content ends at the first zero byte, so it never
//           holds one. Lengths and positions count bytes.
// ByteSet : a counted run of bytes that may hold zero bytes (response bodies, images, UTF-16).
//
// They are distinct types on purpose: a reply body must be decoded before it becomes text.

// <cstddef> first: Qt 6.4's moc fails to parse a header whose first standard include is <compare>.
#include <cstddef>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lanjie {

using ByteSet = std::vector<std::uint8_t>;

class Text
{
public:
    Text() = default;
    // Takes GBK bytes; anything from the first zero byte on is dropped.
    explicit Text(std::string_view gbkBytes);
    // The same, taking over the buffer instead of copying it.
    explicit Text(std::string&& gbkBytes);
    explicit Text(const char* gbkBytes) : Text(std::string_view(gbkBytes ? gbkBytes : "")) {}

    // Source literals are UTF-8; this converts them to GBK.
    static Text FromUtf8(std::string_view utf8);
    // ASCII-only convenience (digits, keys, URLs); bytes are taken as they are.
    static Text Ascii(std::string_view ascii) { return Text(ascii); }
    static Text Number(long long value);

    const std::string& Bytes() const { return m_bytes; }
    const char* CStr() const { return m_bytes.c_str(); }
    std::string ToUtf8() const;
    ByteSet ToByteSet() const { return ByteSet(m_bytes.begin(), m_bytes.end()); }

    std::size_t Size() const { return m_bytes.size(); }
    bool Empty() const { return m_bytes.empty(); }

    // 1-based byte position of needle at or after the 1-based start, or -1. Only hits that start
    // on a character boundary count (a trail byte may look like "~" or "|").
    long long Find(const Text& needle, long long start = 1) const;
    bool Contains(const Text& needle) const { return Find(needle) != -1; }
    bool StartsWith(const Text& prefix) const;
    bool EndsWith(const Text& suffix) const;
    // Bytes [start, start + count) with a 0-based start, clamped to the text.
    Text Mid(std::size_t start, std::size_t count = std::string::npos) const;
    Text Left(std::size_t count) const { return Mid(0, count); }
    // Every occurrence of from replaced by to.
    Text Replaced(const Text& from, const Text& to) const;
    std::vector<Text> Split(const Text& separator) const;
    // Decimal value of the text as the platform's integer conversion reads it: leading blanks,
    // optional sign, digits; anything else stops the number; no digits gives 0.
    long long ToInt() const;

    Text& operator+=(const Text& other);
    friend Text operator+(Text a, const Text& b) { return a += b; }
    friend bool operator==(const Text& a, const Text& b) = default;
    friend std::strong_ordering operator<=>(const Text& a, const Text& b) = default;

private:
    std::string m_bytes;
};

inline namespace literals {
// "派工"_gbk: a UTF-8 source literal as GBK text.
inline Text operator""_gbk(const char* s, std::size_t n) { return Text::FromUtf8(std::string_view(s, n)); }
} // namespace literals

ByteSet ToByteSet(std::string_view bytes);
std::string ToStdString(const ByteSet& bytes);

} // namespace lanjie
