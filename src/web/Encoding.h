#pragma once
// Conversions on the borders between GBK (the program's own texts), UTF-8 (the web services)
// and UTF-16 (held in byte sets, little-endian, two bytes per code unit).
//
// Code pages: 936 and 0 (the system code page, GBK here) and 65001 (UTF-8). GBK is the Windows
// flavour of code page 936 (0x80 is the euro sign). Nothing here fails visibly: invalid UTF-8
// becomes U+FFFD, characters GBK cannot hold become "?", invalid GBK bytes become "?".

#include "web/Text.h"

#include <string>
#include <string_view>

namespace lanjie {

ByteSet AnsiToUtf16(const Text& text, bool noTerminator = false);
Text Utf16ToAnsi(const ByteSet& bytes);
Text Utf8ToAnsi(const ByteSet& bytes);
ByteSet AnsiToUtf8(const Text& text);
ByteSet Utf16ToUtf8(const ByteSet& bytes);
ByteSet MultiByteToUtf16(const Text& text, int codePage = 65001);
Text Utf16ToMultiByte(const ByteSet& bytes, int codePage = 0);
Text AnsiToUtf8Text(const Text& text);
Text UrlEncode(const Text& text, bool keepSafe = false, bool asUtf8 = false);

namespace encoding {
// The building blocks, on standard strings, for code that works in code points.
std::u16string DecodeGbk(std::string_view gbk);
// Stops at the first zero unit.
std::string EncodeGbk(std::u16string_view utf16);
std::u16string DecodeUtf8(std::string_view utf8);
// Stops at the first zero unit; unpaired surrogates become U+FFFD.
std::string EncodeUtf8(std::u16string_view utf16);
// Byte length of the GBK character starting at bytes[i] (1 or 2).
std::size_t GbkCharLength(std::string_view gbk, std::size_t i);
// The character starting at gbk[i] as one UTF-16 unit ("?" when unmapped); length gets 1 or 2.
char16_t DecodeGbkChar(std::string_view gbk, std::size_t i, std::size_t& length);
} // namespace encoding

} // namespace lanjie
