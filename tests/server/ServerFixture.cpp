/*
 * Helpers behind the server fixture: converting test strings between UTF-8 and the byte form Text
 * holds, building a Basic authorization value from an account and a password, adding the standard
 * operator account, and splitting reply text on a separator.
 */
#include "ServerFixture.h"

#include "Password.h"
#include "web/Text.h"

namespace lanjie::server::test {

std::string Gbk(const std::string& utf8)
{
    return Text::FromUtf8(utf8).Bytes();
}

std::string FromGbk(const std::string& gbk)
{
    return Text(gbk).ToUtf8();
}

// Uses standard Base64, where each three input bytes become four characters and a tail of one or
// two bytes is padded with two or one '='. For "op:pw" (five bytes), the loop encodes "op:" and
// the tail "pw" takes one '='.
std::string BasicHeader(const std::string& gbkAccount, const std::string& gbkPassword)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string in = gbkAccount + ":" + gbkPassword;
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1]) << 8 |
                           static_cast<unsigned char>(in[i + 2]);
        out += {kAlphabet[v >> 18], kAlphabet[v >> 12 & 63], kAlphabet[v >> 6 & 63], kAlphabet[v & 63]};
    }
    if (i + 1 == in.size()) {
        const unsigned v = static_cast<unsigned char>(in[i]) << 16;
        out += {kAlphabet[v >> 18], kAlphabet[v >> 12 & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        const unsigned v = static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1]) << 8;
        out += {kAlphabet[v >> 18], kAlphabet[v >> 12 & 63], kAlphabet[v >> 6 & 63], '='};
    }
    return "Basic " + out;
}

void AddTestOperator(Storage& storage)
{
    // The iteration count of 1000 keeps the hashing fast in tests.
    ASSERT_EQ(storage.AddUser({"op", "op", HashPassword("pw", 1000), kLevelFullRights, "东院", "维修中心", ""}),
              WriteResult::Done);
}

std::string TestOperatorLine()
{
    return "Authorization: " + BasicHeader("op", "pw") + "\r\n";
}

// Keeps empty pieces: "a~~b~" split on "~" gives a, empty, b, empty, and an empty text gives one
// empty piece. The last piece runs to the end because npos minus pos reaches past it.
std::vector<std::string> SplitText(const std::string& text, const std::string& separator)
{
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (true) {
        const std::size_t next = text.find(separator, pos);
        parts.push_back(text.substr(pos, next - pos));
        if (next == std::string::npos)
            break;
        pos = next + separator.size();
    }
    return parts;
}

} // namespace lanjie::server::test
