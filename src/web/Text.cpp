/*
 * Implements the GBK text type: constructors cut the bytes at the first zero, conversions to and
 * from UTF-8 go through the encoding routines, and search, replace and split share one
 * boundary-aware finder so that no hit begins on the second byte of a two-byte character. Find
 * takes and returns 1-based positions and converts them to 0-based offsets for the finder, while
 * Mid, Replaced and Split work on 0-based offsets directly.
 */
#include "web/Text.h"

#include "web/Encoding.h"

#include <cctype>

namespace lanjie {

Text::Text(std::string_view gbkBytes)
{
    // Without a zero byte find gives npos, and substr(0, npos) keeps the whole view.
    auto zero = gbkBytes.find('\0');
    m_bytes.assign(gbkBytes.substr(0, zero));
}

Text::Text(std::string&& gbkBytes) : m_bytes(std::move(gbkBytes))
{
    if (auto zero = m_bytes.find('\0'); zero != std::string::npos)
        m_bytes.resize(zero);
}

Text Text::FromUtf8(std::string_view utf8)
{
    return Utf8ToAnsi(lanjie::ToByteSet(utf8));
}

Text Text::Number(long long value)
{
    return Text(std::to_string(value));
}

std::string Text::ToUtf8() const
{
    return ToStdString(AnsiToUtf8(*this));
}

namespace {

// Byte offset of the first occurrence of needle at or after `from` that starts on a character
// boundary, or npos. A GBK trail byte can take the value of an ASCII separator ("~", "|", "@"),
// so a plain byte search could cut a Chinese character in two. `from` must be a boundary.
std::size_t FindOnBoundary(const std::string& hay, const std::string& needle, std::size_t from)
{
    // An empty needle matches at from itself, including from == size.
    if (needle.empty())
        return from <= hay.size() ? from : std::string::npos;
    // boundary only moves forward: each later hit lies further right, so the walk over characters
    // continues from where it stopped and never restarts at the text's start.
    std::size_t boundary = from;
    for (;;) {
        std::size_t hit = hay.find(needle, from);
        if (hit == std::string::npos)
            return hit;
        while (boundary < hit)
            boundary += encoding::GbkCharLength(hay, boundary);
        // If stepping by whole characters jumps past hit, the hit began inside a character and is
        // rejected.
        if (boundary == hit)
            return hit;
        from = hit + 1; // the hit started inside a character: look further
    }
}

} // namespace

long long Text::Find(const Text& needle, long long start) const
{
    // A start below 1 counts as 1; a start of size + 1 is allowed and can only match an empty
    // needle.
    if (start < 1)
        start = 1;
    // For a 5-byte text, start 7 gives offset 6 > 5 and so -1, while start 6 gives offset 5 and
    // goes on to the search.
    if (static_cast<std::size_t>(start - 1) > m_bytes.size())
        return -1;
    auto pos = FindOnBoundary(m_bytes, needle.m_bytes, static_cast<std::size_t>(start - 1));
    return pos == std::string::npos ? -1 : static_cast<long long>(pos) + 1;
}

bool Text::StartsWith(const Text& prefix) const
{
    return m_bytes.starts_with(prefix.m_bytes);
}

bool Text::EndsWith(const Text& suffix) const
{
    return m_bytes.ends_with(suffix.m_bytes);
}

Text Text::Mid(std::size_t start, std::size_t count) const
{
    // A start at or past the end gives empty text; a count reaching past the end is clipped by
    // substr.
    if (start >= m_bytes.size())
        return {};
    Text out;
    out.m_bytes = m_bytes.substr(start, count);
    return out;
}

Text Text::Replaced(const Text& from, const Text& to) const
{
    // An empty from would match at every position without advancing, so the text is returned
    // unchanged.
    if (from.Empty())
        return *this;
    Text out;
    std::size_t pos = 0;
    for (;;) {
        auto hit = FindOnBoundary(m_bytes, from.m_bytes, pos);
        if (hit == std::string::npos)
            break;
        out.m_bytes.append(m_bytes, pos, hit - pos);
        out.m_bytes += to.m_bytes;
        // The search resumes behind the replaced piece, so inserted text is never rescanned: "aaa"
        // with from "aa" replaces once and keeps the last "a".
        pos = hit + from.m_bytes.size();
    }
    out.m_bytes.append(m_bytes, pos);
    return out;
}

std::vector<Text> Text::Split(const Text& separator) const
{
    std::vector<Text> parts;
    if (separator.Empty()) {
        parts.push_back(*this);
        return parts;
    }
    std::size_t pos = 0;
    for (;;) {
        auto hit = FindOnBoundary(m_bytes, separator.m_bytes, pos);
        Text part;
        // Each separator closes one part, so n separators give n + 1 parts, with empty parts at
        // the edges or between adjacent separators: ";a;" gives "", "a", "".
        part.m_bytes = m_bytes.substr(pos, hit == std::string::npos ? std::string::npos : hit - pos);
        parts.push_back(std::move(part));
        if (hit == std::string::npos)
            break;
        pos = hit + separator.m_bytes.size();
    }
    return parts;
}

long long Text::ToInt() const
{
    std::size_t i = 0;
    while (i < m_bytes.size() && (m_bytes[i] == ' ' || m_bytes[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < m_bytes.size() && (m_bytes[i] == '-' || m_bytes[i] == '+')) {
        negative = m_bytes[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < m_bytes.size() && m_bytes[i] >= '0' && m_bytes[i] <= '9'; ++i) {
        // value may be at most 9e17 before the next digit, so value * 10 + 9 stays below the long
        // long maximum; "99999999999999999999" yields eighteen nines.
        if (value > (9'000'000'000'000'000'000LL / 10))
            break; // stop before overflow; such counts are nonsense anyway
        value = value * 10 + (m_bytes[i] - '0');
    }
    return negative ? -value : value;
}

Text& Text::operator+=(const Text& other)
{
    m_bytes += other.m_bytes;
    return *this;
}

ByteSet ToByteSet(std::string_view bytes)
{
    return ByteSet(bytes.begin(), bytes.end());
}

std::string ToStdString(const ByteSet& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

} // namespace lanjie
