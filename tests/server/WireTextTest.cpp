/*
 * Checks the server's wire-text helpers directly against literal expectations: percent-decoding
 * form bodies, turning GBK or UTF-8 value bytes into UTF-8, parsing the 年月日时分秒 date-time texts
 * into numeric keys, checking month, decimal and integer texts, and keeping record separators out
 * of field text. No test shares state with another.
 */
#include "WireText.h"

#include "ServerFixture.h"

#include <gtest/gtest.h>

namespace lanjie::server {
namespace {

TEST(WireText, FormValuesArePercentDecodedOnceAsBytes)
{
    // The one form covers a repeated key, '+' for a space, an empty value, a key with no '=', and
    // GBK bytes written as escapes that end in %25.
    auto values = ParseForm("a=%41%42&b=x+y&c=&d&index=2024%C4%EA3%D4%C29%C8%D5%25&a=second");
    ASSERT_TRUE(values);
    EXPECT_EQ((*values)["a"], "AB"); // the first of a repeated key counts
    EXPECT_EQ((*values)["b"], "x y");
    EXPECT_EQ((*values)["c"], "");
    EXPECT_EQ((*values)["d"], "");
    // ParseForm leaves the bytes in their charset, and DecodeValue turns them from GBK into UTF-8.
    // The %25 comes through as a literal '%'. A second decode would read it as a malformed escape,
    // which is why values are decoded only once.
    EXPECT_EQ(DecodeValue((*values)["index"], WireEncoding::Gbk), "2024年3月9日%");
}

TEST(WireText, MalformedEscapesRefuseTheWholeForm)
{
    // Each form has a truncated, bare or non-hex escape. One bad pair, even after a good one as in
    // the last case, empties the whole result rather than dropping that pair.
    for (const char* form : {"a=%4", "a=%", "a=%G1", "a=1&b=%zz"})
        EXPECT_FALSE(ParseForm(form)) << form;
}

TEST(WireText, ValuesMustBeValidInTheirCallersEncoding)
{
    const std::string gbk = test::Gbk("维修中心");
    const std::string utf8 = "维修中心";
    EXPECT_EQ(DecodeValue(gbk, WireEncoding::Gbk), utf8);
    EXPECT_EQ(DecodeValue(utf8, WireEncoding::Utf8), utf8);
    EXPECT_FALSE(DecodeValue(gbk, WireEncoding::Utf8));            // GBK bytes are no UTF-8
    EXPECT_FALSE(DecodeValue("\xC4", WireEncoding::Gbk));          // lead byte without trail
    EXPECT_FALSE(DecodeValue("\xFF\x41", WireEncoding::Gbk));      // no such lead byte
    EXPECT_FALSE(DecodeValue("\xE4\xB8", WireEncoding::Utf8));     // cut short
    EXPECT_FALSE(DecodeValue("\xC0\xAF", WireEncoding::Utf8));     // overlong
    EXPECT_FALSE(DecodeValue("\xED\xA0\x80", WireEncoding::Utf8)); // surrogate
    // An embedded NUL is refused even though every byte is otherwise plain ASCII.
    EXPECT_FALSE(DecodeValue(std::string("a\0b", 3), WireEncoding::Gbk));
    EXPECT_FALSE(DecodeValue("a\x01", WireEncoding::Utf8));
    // CR and LF pass unchanged while other control bytes such as 0x01 are refused.
    EXPECT_EQ(DecodeValue("line\r\nnext", WireEncoding::Gbk), "line\r\nnext");
}

TEST(WireText, DateTimeTexts)
{
    struct Case
    {
        const char* text;
        // nullopt means the text is refused. Otherwise the key is the digits YYYYMMDDhhmmss as one
        // number: 2024年3月9日8时5分7秒 gives 20240309080507.
        std::optional<std::int64_t> key;
    };
    // Month, day and time parts take no zero padding. The year needs four digits, and nothing may
    // follow the last part. Leap days follow the Gregorian rule: 2024 is divisible by 4, 1900 by
    // 100 but not 400, and 2000 by 400.
    const Case cases[] = {
        {"2024年3月9日8时5分7秒", 20240309080507},
        {"2024年12月31日23时59分59秒", 20241231235959},
        {"2024年3月9日", 20240309000000}, // midnight: the date part alone
        {"2024年03月9日8时5分7秒", std::nullopt},
        {"2024年13月9日8时5分7秒", std::nullopt},
        {"2024年3月9日24时0分0秒", std::nullopt},
        {"2024年3月9日8时5分", std::nullopt},
        {"2024年3月9日8时5分7秒x", std::nullopt},
        {"", std::nullopt},
        {"24年3月9日", std::nullopt},
        // Days a month does not have.
        {"2024年2月30日8时0分0秒", std::nullopt},
        {"2024年2月29日8时0分0秒", 20240229080000},
        {"2023年2月29日", std::nullopt},
        {"1900年2月29日", std::nullopt},
        {"2000年2月29日", 20000229000000},
        {"2024年4月31日", std::nullopt},
        {"2024年1月31日", 20240131000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseDateTimeText(c.text), c.key) << c.text;
    // A month text is a four-digit year and an unpadded month with nothing after it, so the dash
    // form is refused.
    EXPECT_TRUE(IsMonthText("2024年4月"));
    EXPECT_TRUE(IsMonthText("2024年12月"));
    EXPECT_FALSE(IsMonthText("2024年04月"));
    EXPECT_FALSE(IsMonthText("2024年4月%"));
    EXPECT_FALSE(IsMonthText("2024-04"));
}

TEST(WireText, NumbersOfTheCatalogue)
{
    // Digits with at most one point and digits on both sides of it. There is no sign, exponent or
    // space.
    for (const char* ok : {"0", "15", "12.5", "0.75"})
        EXPECT_TRUE(IsDecimalText(ok)) << ok;
    for (const char* bad : {"", ".5", "5.", "1.2.3", "-1", "1e3", "abc", " 1"})
        EXPECT_FALSE(IsDecimalText(bad)) << bad;
    // An integer may start with '-' but needs at least one digit after it.
    EXPECT_TRUE(IsIntegerText("100"));
    EXPECT_TRUE(IsIntegerText("-3"));
    EXPECT_FALSE(IsIntegerText("1.5"));
    EXPECT_FALSE(IsIntegerText("-"));
}

TEST(WireText, FieldsNeverCarryTheRecordSeparators)
{
    // Lone '<' and '>' stay. Only the first character of the separator sequences ~, <br>, <> and
    // -|- becomes its full-width form, which is enough to break each sequence.
    EXPECT_EQ(FieldText("温度>30 a<b"), "温度>30 a<b");
    EXPECT_EQ(FieldText("a~b"), "a～b");
    EXPECT_EQ(FieldText("a<br>b"), "a＜br>b");
    EXPECT_EQ(FieldText("a<>b"), "a＜>b");
    EXPECT_EQ(FieldText("a-|-b"), "a-｜-b");
}

} // namespace
} // namespace lanjie::server
