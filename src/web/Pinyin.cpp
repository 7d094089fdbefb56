/*
 * Maps a GBK double-byte code to a pinyin initial through a generated table: rows by lead byte,
 * columns by trail byte. The other functions turn a UTF-16 unit or a position in a GBK text into
 * such a code and look it up. PinyinInitials walks a whole GBK text, keeping ASCII, folding
 * full-width forms to ASCII and adding lower-case initials. A compile-time check refuses a table
 * of the wrong shape.
 */
#include "web/Pinyin.h"

#include "web/Encoding.h"

namespace lanjie {
namespace {

#include "web/PinyinTable.inc"

constexpr int kPinyinRowCount = static_cast<int>(sizeof(kPinyinRows) / sizeof(kPinyinRows[0]));

// A hand-edited or truncated table would shift every later character: refuse to build with one.
constexpr bool RowsAreWhole()
{
    for (const char* row : kPinyinRows) {
        int length = 0;
        while (row[length] != 0)
            ++length;
        if (length != kPinyinRowLength)
            return false;
    }
    // Besides full rows, the rows from kPinyinFirstLead must end exactly at lead byte 0xFE.
    return kPinyinFirstLead + kPinyinRowCount == 0xFF;
}
static_assert(RowsAreWhole(), "PinyinTable.inc: every row must cover the trail bytes 0x40..0xFE");

// Full-width forms of ASCII (U+FF01..U+FF5E) and the ideographic space, as half-width ASCII;
// 0 for every other character.
char HalfWidthAscii(char16_t c)
{
    if (c < 0x80)
        return static_cast<char>(c);
    // Subtracting 0xFEE0 maps U+FF01 to "!" (0x21) and the rest of the block to the matching
    // ASCII.
    if (c >= 0xFF01 && c <= 0xFF5E)
        return static_cast<char>(c - 0xFEE0);
    if (c == 0x3000)
        return ' ';
    return 0;
}

char ToLower(char letter)
{
    return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
}

} // namespace

char PinyinInitialOfGbkCode(unsigned code)
{
    const int lead = static_cast<int>(code >> 8);
    const int trail = static_cast<int>(code & 0xFF);
    const int row = lead - kPinyinFirstLead;
    const int column = trail - kPinyinFirstTrail;
    // Codes above 0xFFFF, or whose lead or trail byte falls outside the table, have no initial.
    if (code > 0xFFFF || row < 0 || row >= kPinyinRowCount || column < 0 || column >= kPinyinRowLength)
        return 0;
    const char letter = kPinyinRows[row][column];
    // Table cells other than 'A'..'Z' mean no reading.
    return letter >= 'A' && letter <= 'Z' ? letter : 0;
}

char PinyinInitial(char16_t character)
{
    if (character < 0x80)
        return 0;
    const std::string gbk = encoding::EncodeGbk(std::u16string_view(&character, 1));
    // A character GBK cannot encode as two bytes has no initial.
    if (gbk.size() != 2)
        return 0;
    return PinyinInitialOfGbkCode(static_cast<unsigned char>(gbk[0]) << 8 | static_cast<unsigned char>(gbk[1]));
}

char PinyinInitialAt(std::string_view gbk, std::size_t i, std::size_t& length)
{
    if (i >= gbk.size()) {
        length = 0;
        return 0;
    }
    length = encoding::GbkCharLength(gbk, i);
    // length is set even when there is no initial, so callers can still advance by it.
    if (length != 2)
        return 0;
    return PinyinInitialOfGbkCode(static_cast<unsigned char>(gbk[i]) << 8 | static_cast<unsigned char>(gbk[i + 1]));
}

char FirstPinyinInitial(const Text& text)
{
    std::size_t length = 0;
    // Only the first character counts; an ASCII first character gives 0.
    return PinyinInitialAt(text.Bytes(), 0, length);
}

Text PinyinInitials(const Text& name)
{
    const std::string& bytes = name.Bytes();
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            out.push_back(bytes[i]);
            ++i;
            continue;
        }
        std::size_t length = 0;
        const char16_t c = encoding::DecodeGbkChar(bytes, i, length);
        // The half-width mapping is tried before the table, so full-width letters stay letters
        // instead of taking an initial.
        if (const char ascii = length == 2 ? HalfWidthAscii(c) : 0; ascii != 0) {
            out.push_back(ascii);
        } else if (length == 2) {
            std::size_t ignored = 0;
            if (const char letter = PinyinInitialAt(bytes, i, ignored); letter != 0)
                out.push_back(ToLower(letter));
        }
        // A character decoded with any length other than 2 adds nothing but is still skipped.
        i += length;
    }
    return Text(out);
}

} // namespace lanjie
