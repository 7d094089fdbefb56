/*
 * Converts between QString's UTF-16 units and GBK bytes through the encoding helpers, not a Qt
 * codec.
 */
#include "platform/GbkQt.h"

#include "web/Encoding.h"

namespace lanjie::Gbk {

Text fromQString(const QString& s)
{
    // QString stores UTF-16 units, so its buffer is viewed as char16_t, with size() as the length.
    const auto* units = reinterpret_cast<const char16_t*>(s.utf16());
    return Text(encoding::EncodeGbk(std::u16string_view(units, static_cast<std::size_t>(s.size()))));
}

QString toQString(const Text& t)
{
    const std::u16string units = encoding::DecodeGbk(t.Bytes());
    return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}

} // namespace lanjie::Gbk
