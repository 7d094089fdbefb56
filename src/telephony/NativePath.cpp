/*
 * Converts paths between GBK Text and std::filesystem::path: through UTF-16 on Windows, and as
 * UTF-8 bytes elsewhere.
 */
#include "telephony/NativePath.h"

#include "web/Encoding.h"

namespace lanjie {

std::filesystem::path PathFromText(const Text& text)
{
#if defined(_WIN32)
    const std::u16string wide = encoding::DecodeGbk(text.Bytes());
    // Copying char16_t into wchar_t unit by unit relies on wchar_t being 16 bits on Windows.
    return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
#else
    return std::filesystem::path(text.ToUtf8());
#endif
}

std::string DevicePathText(const std::filesystem::path& path)
{
#if defined(_WIN32)
    const std::wstring wide = path.wstring();
    return encoding::EncodeGbk(std::u16string(wide.begin(), wide.end()));
#else
    return path.string();
#endif
}

} // namespace lanjie
