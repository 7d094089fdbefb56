#pragma once
// Reading what the program sent in a form body or query, as the department web service reads it.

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

} // namespace lanjie::test
