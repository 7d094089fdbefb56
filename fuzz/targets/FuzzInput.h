#pragma once
// Small helpers for cutting one fuzz input into the pieces a target needs.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace lanjie::fuzz {

inline std::string_view AsBytes(const std::uint8_t* data, std::size_t size)
{
    return size == 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(data), size);
}

// Pieces of an input that carries several texts, separated by the byte 0x1E (record separator);
// at most `limit` pieces, the last taking the rest.
inline std::vector<std::string_view> Pieces(std::string_view input, std::size_t limit)
{
    std::vector<std::string_view> pieces;
    while (pieces.size() + 1 < limit) {
        const auto at = input.find('\x1e');
        if (at == std::string_view::npos)
            break;
        pieces.push_back(input.substr(0, at));
        input.remove_prefix(at + 1);
    }
    pieces.push_back(input);
    return pieces;
}

} // namespace lanjie::fuzz
