#include "ServerFixture.h"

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
