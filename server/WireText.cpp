/*
 * Decodes form and query text from the wire and checks the texts the service stores. ParseForm
 * percent-decodes each key and value, and DecodeValue then checks the raw bytes against GBK or
 * UTF-8 and yields UTF-8. The remaining functions validate or normalise single fields. The
 * date-time, day-pattern and month checks share ReadNumber and ReadWord, which move one position
 * forward through the text, so each piece must follow the last exactly. Every function depends
 * only on its arguments and keeps no state between calls.
 */
#include "WireText.h"

#include <algorithm>

#include "web/Encoding.h"
#include "web/Text.h"

namespace lanjie::server {
namespace {

// Value of one hex digit of either case, or -1, which PercentDecode treats as a malformed escape.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes byte by byte into a new string, so a decoded %26 or %3D stays data and never splits a
// pair. The output is never longer than the input, hence the reserve.
std::optional<std::string> PercentDecode(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // An escape needs two characters after the percent sign: in "a%4" the percent is at 1,
            // and 1 + 2 = 3 reaches the size 3, so the whole form fails.
            if (i + 2 >= s.size())
                return std::nullopt;
            const int hi = HexValue(s[i + 1]);
            const int lo = HexValue(s[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            // The two digits form one byte, e.g. %E4 gives 14 << 4 | 4 = 0xE4. The byte is not
            // checked here; DecodeValue does that.
            out.push_back(static_cast<char>(hi << 4 | lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// True on any C0 control except CR, LF and TAB, which includes the zero byte, and on DEL (0x7F).
bool HasForbiddenControl(std::string_view bytes)
{
    for (unsigned char c : bytes) {
        if (c == 0x7F || (c < 0x20 && c != '\r' && c != '\n' && c != '\t'))
            return true;
    }
    return false;
}

// Reads an unsigned decimal without leading zeros at pos; advances pos.
std::optional<int> ReadNumber(std::string_view s, std::size_t& pos, int maxDigits)
{
    const std::size_t start = pos;
    int value = 0;
    // Stops after maxDigits digits. The check below then refuses the text if a further digit
    // follows, so with maxDigits 2 the text "123" fails instead of reading 12.
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < static_cast<std::size_t>(maxDigits)) {
        value = value * 10 + (s[pos] - '0');
        ++pos;
    }
    const std::size_t n = pos - start;
    // Only the single digit 0 may start with zero: "0" reads as 0 but "07" fails, which keeps each
    // value to one spelling.
    if (n == 0 || (n > 1 && s[start] == '0'))
        return std::nullopt;
    if (pos < s.size() && s[pos] >= '0' && s[pos] <= '9')
        return std::nullopt; // too many digits
    return value;
}

// Compares word as bytes at pos; substr clamps at the end, so a short remainder just fails. pos
// moves only on a match.
bool ReadWord(std::string_view s, std::size_t& pos, std::string_view word)
{
    if (s.substr(pos, word.size()) != word)
        return false;
    pos += word.size();
    return true;
}

// The month must already be in 1..12, since it indexes the table; both callers check that range
// first.
int DaysInMonth(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

} // namespace

// Pairs split on '&'. Empty pairs, as in "a=1&&b=2", are skipped, and a pair with no '=' yields
// its key with an empty value. emplace leaves an existing key untouched, so the first of duplicate
// keys wins.
std::optional<FormValues> ParseForm(std::string_view text)
{
    FormValues values;
    std::size_t pos = 0;
    // The <= lets the last pair, which has no '&' after it, be read; pos then goes one past the
    // size and ends the loop.
    while (pos <= text.size()) {
        std::size_t end = text.find('&', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view pair = text.substr(pos, end - pos);
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            // With no '=', eq is npos and substr takes the whole pair as the key.
            auto key = PercentDecode(pair.substr(0, eq));
            auto value = eq == std::string_view::npos ? std::optional<std::string>(std::string())
                                                      : PercentDecode(pair.substr(eq + 1));
            if (!key || !value)
                return std::nullopt;
            values.emplace(std::move(*key), std::move(*value));
        }
        pos = end + 1;
    }
    return values;
}

// A lead byte 0x81..0xFE needs a trail byte from 0x40 up, other than 0x7F and 0xFF. Each such pair
// is then decoded to see that it names one real character.
bool IsValidGbk(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b <= 0x80)
            continue; // ASCII, and 0x80 is the euro sign in the Windows code page
        if (b == 0xFF || i + 1 >= bytes.size())
            return false;
        const auto t = static_cast<unsigned char>(bytes[i + 1]);
        if (t < 0x40 || t == 0x7F || t == 0xFF)
            return false;
        // A well-formed pair may still name no character.
        const std::u16string unit = encoding::DecodeGbk(bytes.substr(i, 2));
        // A pair that decodes to the substitutes '?' or U+FFFD, or to anything other than one
        // UTF-16 unit, names no character.
        if (unit.size() != 1 || unit[0] == u'?' || unit[0] == 0xFFFD)
            return false;
        ++i;
    }
    return true;
}

bool IsValidUtf8(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        int extra = 0;
        std::uint32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        }
        // Leads 0xC0 and 0xC1 could only give overlong two-byte forms, and leads from 0xF5 up
        // exceed U+10FFFF, so both are refused here. The other overlong and out-of-range cases are
        // caught after decoding.
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        // The whole sequence must fit: a three-byte lead in the last two positions fails rather
        // than reading past the end.
        if (i + static_cast<std::size_t>(extra) >= bytes.size())
            return false;
        for (int k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (c & 0x3F);
        }
        // Rejects overlong three- and four-byte forms (E0 80 80 gives cp 0 < 0x800), code points
        // past U+10FFFF, and the surrogate range D800..DFFF.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// Control bytes are checked first, on the raw bytes, for both encodings. UTF-8 is returned as it
// is once valid; GBK is converted only after IsValidGbk accepts it.
std::optional<std::string> DecodeValue(std::string_view bytes, WireEncoding encoding)
{
    if (HasForbiddenControl(bytes))
        return std::nullopt;
    if (encoding == WireEncoding::Utf8) {
        if (!IsValidUtf8(bytes))
            return std::nullopt;
        return std::string(bytes);
    }
    if (!IsValidGbk(bytes))
        return std::nullopt;
    return Text(bytes).ToUtf8();
}

std::string Utf8ToGbk(std::string_view utf8)
{
    return Text::FromUtf8(utf8).Bytes();
}

// Each field reads at most its digit count and must be followed at once by its unit character.
std::optional<std::int64_t> ParseDateTimeText(std::string_view s)
{
    std::size_t pos = 0;
    auto year = ReadNumber(s, pos, 4);
    if (!year || *year < 1000 || !ReadWord(s, pos, "年"))
        return std::nullopt;
    auto month = ReadNumber(s, pos, 2);
    if (!month || *month < 1 || *month > 12 || !ReadWord(s, pos, "月"))
        return std::nullopt;
    auto day = ReadNumber(s, pos, 2);
    if (!day || *day < 1 || *day > DaysInMonth(*year, *month) || !ReadWord(s, pos, "日"))
        return std::nullopt;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // At exactly midnight the text is the date part alone.
    if (pos < s.size()) {
        auto h = ReadNumber(s, pos, 2);
        // Hour must be 0..23, minute and second 0..59; zero is allowed here, unlike for month and
        // day.
        if (!h || *h > 23 || !ReadWord(s, pos, "时"))
            return std::nullopt;
        auto m = ReadNumber(s, pos, 2);
        if (!m || *m > 59 || !ReadWord(s, pos, "分"))
            return std::nullopt;
        auto sec = ReadNumber(s, pos, 2);
        if (!sec || *sec > 59 || !ReadWord(s, pos, "秒"))
            return std::nullopt;
        hour = *h;
        minute = *m;
        second = *sec;
    }
    if (pos != s.size())
        return std::nullopt;
    // Packs the fields in decimal, two digits each after the year: 2024年3月9日8时5分7秒 gives
    // 20240309080507, and the date part alone gives 20240309000000.
    return ((((static_cast<std::int64_t>(*year) * 100 + *month) * 100 + *day) * 100 + hour) * 100 + minute) * 100 +
           second;
}

// "2024年2月29日%" holds. "2023年2月29日%" fails because that day does not exist, and "2024年3月%" fails
// for lacking the day.
bool IsDayPattern(std::string_view utf8)
{
    if (!utf8.ends_with('%'))
        return false;
    const std::string_view day = utf8.substr(0, utf8.size() - 1);
    // The date part alone: ParseDateTimeText takes it as midnight of that day.
    return day.ends_with("日") && ParseDateTimeText(day).has_value();
}

// Uses the same year and month rules as ParseDateTimeText, but the text must end right after 月.
bool IsMonthText(std::string_view s)
{
    std::size_t pos = 0;
    auto year = ReadNumber(s, pos, 4);
    if (!year || *year < 1000 || !ReadWord(s, pos, "年"))
        return false;
    auto month = ReadNumber(s, pos, 2);
    return month && *month >= 1 && *month <= 12 && ReadWord(s, pos, "月") && pos == s.size();
}

// At most 20 characters, only digits and at most one dot, which may be neither first nor last:
// "12.5" holds, while ".5", "5." and "1.2.3" fail. No sign is accepted.
bool IsDecimalText(std::string_view text)
{
    if (text.empty() || text.size() > 20)
        return false;
    std::size_t digits = 0;
    std::size_t dots = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.')
            ++dots;
        else
            return false;
    }
    return digits > 0 && dots <= 1 && text.front() != '.' && text.back() != '.';
}

// An optional leading minus, then 1 to 15 digits: "-" alone and "+3" fail.
bool IsIntegerText(std::string_view text)
{
    if (!text.empty() && text.front() == '-')
        text.remove_prefix(1);
    if (text.empty() || text.size() > 15)
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Only '~', '|' and the sequences "<>" and "<br>" are replaced; any other '<' is kept. Each
// replacement is a three-byte UTF-8 character, so the output can outgrow the reserve.
std::string FieldText(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c == '~')
            out += "～";
        else if (c == '|')
            out += "｜";
        else if (c == '<' && (utf8.substr(i + 1, 1) == ">" || utf8.substr(i + 1, 3) == "br>"))
            out += "＜";
        else
            out.push_back(c);
    }
    return out;
}

std::string ConsumableNameKey(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        if (b0 == 0xEF && i + 2 < utf8.size()) {
            // U+FF01..U+FF3F are EF BC 81..BF, U+FF40..U+FF5E are EF BD 80..9E.
            const auto b1 = static_cast<unsigned char>(utf8[i + 1]);
            const auto b2 = static_cast<unsigned char>(utf8[i + 2]);
            // Decodes the three-byte sequence: EF BC A1 gives 0xFF21, the full-width A, and 0xFF21
            // minus 0xFEE0 is 0x41, 'A'.
            const unsigned code = ((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
            if ((b1 & 0xC0u) == 0x80u && (b2 & 0xC0u) == 0x80u && code >= 0xFF01 && code <= 0xFF5E) {
                out.push_back(static_cast<char>(code - 0xFEE0));
                i += 2;
                continue;
            }
        }
        if (utf8.substr(i, 3) == "\xE3\x80\x80") { // U+3000, the ideographic space
            out.push_back(' ');
            i += 2;
            continue;
        }
        out.push_back(utf8[i]);
    }
    return out;
}

// Leading zeros in the sequence are accepted: "D20240309007" with the day "20240309" gives 7.
std::optional<std::int64_t> OrderNumberSequence(std::string_view number, std::string_view day)
{
    std::size_t at = 0;
    while (at < number.size() && ((number[at] >= 'A' && number[at] <= 'Z') || (number[at] >= 'a' && number[at] <= 'z')))
        ++at;
    number.remove_prefix(at);
    if (!number.starts_with(day))
        return std::nullopt;
    number.remove_prefix(day.size());
    // Up to 15 digits: a sequence of a day's orders, never near the range of the type.
    if (number.empty() || number.size() > 15)
        return std::nullopt;
    std::int64_t sequence = 0;
    for (char c : number) {
        if (c < '0' || c > '9')
            return std::nullopt;
        sequence = sequence * 10 + (c - '0');
    }
    return sequence;
}

bool IsDayText(std::string_view text)
{
    // Only eight ASCII digits reach stoi. The day is checked against 31 alone, not against the
    // length of its month.
    if (text.size() != 8 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const int year = std::stoi(std::string(text.substr(0, 4)));
    const int month = std::stoi(std::string(text.substr(4, 2)));
    const int day = std::stoi(std::string(text.substr(6, 2)));
    return year >= 2000 && year <= 2999 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

} // namespace lanjie::server
