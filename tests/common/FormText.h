#pragma once
// Form bodies and queries as the program and the department web service write and read them.
// Header-only: the web service's tests use it too.

#include "web/Text.h"

#include <cctype>
#include <string>

namespace lanjie::test {

// Undoes percent-encoding byte by byte ("%E6" → one byte); everything else stays as it is.
inline std::string PercentDecode(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

namespace detail {
inline void PercentByte(std::string& out, unsigned char b)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
}
} // namespace detail

// Every byte as %XX, as the program's request engines send every form value (GBK values of the
// order requests, UTF-8 values of settlement and consumables).
inline std::string PercentAll(const std::string& bytes)
{
    std::string out;
    for (unsigned char b : bytes)
        detail::PercentByte(out, b);
    return out;
}

// A value of a query the program builds into a URL, written here in UTF-8: its GBK bytes, with
// letters, digits, '-' and '.' as they are and every other byte as %XX.
inline std::string GbkQuery(const std::string& utf8)
{
    std::string out;
    const Text gbk = Text::FromUtf8(utf8); // named: the loop must not run over a destroyed temporary's bytes
    for (unsigned char b : gbk.Bytes()) {
        if (std::isalnum(b) || b == '-' || b == '.')
            out += static_cast<char>(b);
        else
            detail::PercentByte(out, b);
    }
    return out;
}

} // namespace lanjie::test
