#pragma once
// Decoding what the workstations send and checking the texts the service stores.
//
// Query strings and form bodies arrive percent-encoded byte by byte; some callers encode the
// GBK bytes of a value, others its UTF-8 bytes. Everything is stored as UTF-8, so each value is
// decoded as its caller sends it and refused when its bytes are not valid in that encoding.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace lanjie::server {

enum class WireEncoding { Gbk, Utf8 };

// Key -> raw (percent-decoded) bytes. A key given twice keeps its first value.
using FormValues = std::map<std::string, std::string>;

// Splits "a=1&b=%41" into keys and percent-decoded bytes ("+" is a space, as in every form).
// Fails on a malformed escape ("%G1", a lone "%" at the end).
std::optional<FormValues> ParseForm(std::string_view text);

bool IsValidGbk(std::string_view bytes);
bool IsValidUtf8(std::string_view bytes);

// The value's bytes as UTF-8, or nothing when they are not valid in the given encoding or hold
// a zero byte or a control character other than CR, LF and TAB.
std::optional<std::string> DecodeValue(std::string_view bytes, WireEncoding encoding);

std::string Utf8ToGbk(std::string_view utf8);

// A date-time text such as 2024年3月9日8时5分7秒 (UTF-8, no leading zeros) as the number
// 20240309080507, which sorts in time order; nothing when the text is not one.
std::optional<std::int64_t> ParseDateTimeText(std::string_view utf8);

// The synchronisation's one pattern: a day as the workstations send it, 2024年3月9日% (no leading
// zeros, a date that exists). Any other pattern could name a month, a year or everything.
bool IsDayPattern(std::string_view utf8);

// A period such as 2024年4月; true when it is one.
bool IsMonthText(std::string_view utf8);

// A non-negative decimal such as 15, 12.5 or 0.75.
bool IsDecimalText(std::string_view text);
// An integer such as 100 or -3.
bool IsIntegerText(std::string_view text);

// A field put between the service's separators must not contain them; the separators it holds
// become their full-width look-alikes so that a record never splits in the wrong place.
std::string FieldText(std::string_view utf8);

// A consumable's name in one width, as the catalogue compares names: full-width letters, digits
// and signs (U+FF01 to U+FF5E) and the ideographic space become their ASCII forms.
std::string ConsumableNameKey(std::string_view utf8);

// The sequence part of an order number of this day (yyyymmdd): "D2024030912" with the day
// "20240309" -> 12. Letters in front (the campus initial) are skipped; nothing when the number is
// not of that day or its sequence is not decimal.
std::optional<std::int64_t> OrderNumberSequence(std::string_view number, std::string_view day);
// A day as yyyymmdd: eight digits of a plausible date.
bool IsDayText(std::string_view text);

} // namespace lanjie::server
