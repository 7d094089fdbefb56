#include "web/Encoding.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <random>
#include <string>
#include <vector>

using namespace lanjie;

namespace {

ByteSet Bytes(std::initializer_list<int> values)
{
    ByteSet out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

const Text kZhong(std::string("\xD6\xD0")); // 中 in GBK

} // namespace

TEST(Encoding, AnsiToUtf16TerminatorHandling)
{
    EXPECT_TRUE(AnsiToUtf16(Text()).empty());
    EXPECT_TRUE(AnsiToUtf16(Text(), true).empty());
    EXPECT_EQ(AnsiToUtf16(Text::Ascii("ab")), Bytes({0x61, 0, 0x62, 0, 0, 0}));
    EXPECT_EQ(AnsiToUtf16(Text::Ascii("ab"), true), Bytes({0x61, 0, 0x62, 0}));
    EXPECT_EQ(AnsiToUtf16(kZhong, true), Bytes({0x2D, 0x4E}));
}

TEST(Encoding, Utf16ToAnsiStopsAtZeroUnit)
{
    EXPECT_EQ(Utf16ToAnsi(Bytes({0x61, 0, 0x62, 0, 0, 0, 0x41, 0})), Text::Ascii("ab"));
    EXPECT_EQ(Utf16ToAnsi(Bytes({0x2D, 0x4E})), kZhong);
    EXPECT_EQ(Utf16ToAnsi(ByteSet()), Text());
}

TEST(Encoding, Utf8ToAnsiAndBack)
{
    EXPECT_EQ(Utf8ToAnsi(Bytes({0xE4, 0xB8, 0xAD})), kZhong);
    EXPECT_EQ(Utf8ToAnsi(ByteSet()), Text());
    EXPECT_EQ(AnsiToUtf8(kZhong), Bytes({0xE4, 0xB8, 0xAD}));
    // A zero byte inside the UTF-8 input ends the text there.
    EXPECT_EQ(Utf8ToAnsi(Bytes({'a', 0, 'b'})), Text::Ascii("a"));
}

TEST(Encoding, WindowsCodePageDetails)
{
    // 0x80 is the euro sign in the Windows flavour of code page 936.
    EXPECT_EQ(Utf8ToAnsi(Bytes({0xE2, 0x82, 0xAC})).Bytes(), std::string("\x80"));
    EXPECT_EQ(AnsiToUtf8(Text(std::string("\x80"))), Bytes({0xE2, 0x82, 0xAC}));
}

TEST(Encoding, BadInputBecomesReplacementOrQuestionMark)
{
    struct Case
    {
        ByteSet utf8;
        std::string gbk;
    };
    const Case cases[] = {
        {Bytes({0xFF, 'a'}), "?a"},             // invalid byte
        {Bytes({0xE4, 0xB8}), "?"},             // truncated sequence
        {Bytes({0xC0, 0x80}), "??"},            // overlong form
        {Bytes({0xED, 0xA0, 0x80}), "???"},     // encoded surrogate
        {Bytes({0xF0, 0x9F, 0x98, 0x80}), "?"}, // emoji: GBK cannot hold it
        {Bytes({0xE2, 0x98, 0x83, 'x'}), "?x"}, // snowman: not in GBK
        {Bytes({'O', 'K', 0xE4, 0xB8, 0xAD}), "OK\xD6\xD0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToAnsi(c.utf8).Bytes(), c.gbk);
}

TEST(Encoding, InvalidGbkBecomesQuestionMark)
{
    // A lone lead byte at the end, a lead byte with a bad trail, and 0xFF.
    EXPECT_EQ(ToStdString(AnsiToUtf8(Text(std::string("a\xD6")))), "a?");
    EXPECT_EQ(ToStdString(AnsiToUtf8(Text(std::string("\xD6\x20x")))), "? x");
    EXPECT_EQ(ToStdString(AnsiToUtf8(Text(std::string("\xFF")))), "?");
    EXPECT_EQ(AnsiToUtf8(Text(std::string("\xFF"))), Utf16ToUtf8(AnsiToUtf16(Text(std::string("\xFF")))));
}

TEST(Encoding, MultiByteAndUtf8Text)
{
    EXPECT_EQ(AnsiToUtf8Text(kZhong).Bytes(), std::string("\xE4\xB8\xAD"));
    EXPECT_EQ(MultiByteToUtf16(Text(std::string("\xE4\xB8\xAD"))), Bytes({0x2D, 0x4E, 0, 0}));
    EXPECT_EQ(Utf16ToMultiByte(Bytes({0x2D, 0x4E, 0, 0})), kZhong);
    EXPECT_EQ(Utf16ToMultiByte(Bytes({0x2D, 0x4E}), 65001).Bytes(), std::string("\xE4\xB8\xAD"));
    EXPECT_EQ(Utf16ToUtf8(Bytes({0x61, 0, 0, 0, 0x62, 0})), Bytes({0x61}));
}

TEST(Encoding, UrlEncode)
{
    struct Case
    {
        Text in;
        bool keepSafe;
        bool asUtf8;
        std::string out;
    };
    const Case cases[] = {
        {Text::Ascii("ab c"), false, true, "%61%62%20%63"},
        {kZhong, false, true, "%E4%B8%AD"},
        {kZhong, false, false, "%D6%D0"},
        {Text::Ascii("a-b/c"), true, false, "a-b%2Fc"},
        {Text::Ascii("+86 12+13"), true, false, "%2B86%2012%2B13"}, // "+" is a blank to a form reader
        {Text::Ascii("A.z_9~"), true, true, "A.z%5F9%7E"},
        {Text::Ascii("\x01"), false, false, "%01"},
        {Text(), true, true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlEncode(c.in, c.keepSafe, c.asUtf8).Bytes(), c.out) << c.in.Bytes();
}

TEST(Encoding, RoundTripOfMixedText)
{
    const std::string utf8 = "岚捷平台 work-order 维修中心：水龙头漏水（3楼）€";
    const Text gbk = Text::FromUtf8(utf8);
    EXPECT_EQ(gbk.ToUtf8(), utf8);
    EXPECT_EQ(ToStdString(AnsiToUtf8(gbk)), utf8);
    EXPECT_EQ(Utf16ToAnsi(AnsiToUtf16(gbk)), gbk);
}

TEST(Text, FindSplitAndNumbers)
{
    const Text t = "派工-|-张三-|-"_gbk;
    EXPECT_EQ(t.Find(Text::Ascii("-|-")), 5);
    EXPECT_EQ(t.Find(Text::Ascii("x")), -1);
    auto parts = t.Split(Text::Ascii("-|-"));
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[1], "张三"_gbk);
    EXPECT_EQ(parts[2], Text());
    EXPECT_EQ(Text::Ascii(" 42abc").ToInt(), 42);
    EXPECT_EQ(Text::Ascii("abc").ToInt(), 0);
    EXPECT_EQ(Text::Ascii("-7").ToInt(), -7);
    EXPECT_EQ(Text(std::string("a\0b", 3)).Size(), 1u);
}

TEST(Text, SeparatorsNeverCutACharacter)
{
    // 亊 is 81 7E in GBK: its trail byte is "~".
    const Text t = "亊~b"_gbk;
    ASSERT_EQ(t.Bytes(), std::string("\x81\x7E~b"));
    EXPECT_EQ(t.Find(Text::Ascii("~")), 3);
    auto parts = t.Split(Text::Ascii("~"));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0], "亊"_gbk);
    EXPECT_EQ(t.Replaced(Text::Ascii("~"), Text::Ascii("-")), "亊-b"_gbk);
    EXPECT_FALSE("亊"_gbk.Contains(Text::Ascii("~")));
}

// The one-pass conversion against the two steps it stands for (UTF-8 to code points, code points
// to GBK), over texts stitched from every kind of piece: ASCII runs longer and shorter than a
// machine word, zero bytes, good sequences of every length, cut-off and ill-formed sequences.
TEST(Encoding, Utf8ToAnsiGivesWhatTheTwoStepConversionGives)
{
    const std::vector<std::string> pieces = {
        "a",
        "call 61234, ",
        "0123456789abcdefXYZ",
        std::string(1, '\0'),
        "x" + std::string(1, '\0') + "yyyyyyyy",
        "\xC3\xA9",
        "\xE4\xB8\xAD",
        "\xE2\x82\xAC",
        "\xEF\xBF\xBD",
        "\xF0\x9F\x98\x80",
        "\xE4\xB8",
        "\xF0\x9F\x98",
        "\xC0\x80",
        "\xE0\x80\x80",
        "\xED\xA0\x80",
        "\xF4\x90\x80\x80",
        "\xFF",
        "\x80",
        "\xC2",
        "\xEF\xBC\x8C",
        "\xE3\x80\x80",
        "\xC2\xA0",
    };
    std::mt19937 random(20240309);
    for (int round = 0; round < 5000; ++round) {
        std::string utf8;
        const int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i)
            utf8 += pieces[random() % pieces.size()];
        const Text expected(encoding::EncodeGbk(encoding::DecodeUtf8(utf8)));
        ASSERT_EQ(Utf8ToAnsi(ByteSet(utf8.begin(), utf8.end())), expected) << "round " << round;
    }
}

// The same for the way back: GBK texts of ASCII runs, good pairs, the euro byte, lone lead bytes,
// pairs with a bad trail byte and pairs that map to nothing, against GBK to UTF-16 to UTF-8.
TEST(Encoding, AnsiToUtf8GivesWhatTheTwoStepConversionGives)
{
    const std::vector<std::string> pieces = {
        "a",        "call 61234, ", "0123456789abcdefXYZ",
        "\xD6\xD0", "\xA1\xA1",     "\x80",
        "\xFF",     "\x81",         "\x81\x7F",
        "\xA2\xA0", "\xFE\xFE",     "\xA3\xAC",
        "\x81\x40", "\xD6",         "\xA1\x30",
    };
    std::mt19937 random(20240310);
    for (int round = 0; round < 5000; ++round) {
        std::string gbk;
        const int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i)
            gbk += pieces[random() % pieces.size()];
        const Text text(gbk);
        ASSERT_EQ(AnsiToUtf8(text), Utf16ToUtf8(AnsiToUtf16(text, true))) << "round " << round;
    }
}

// The table shipped with the program is the C library's converter where that converter exists:
// every double-byte code decodes as iconv decodes it, and a system without the converter still
// has every Chinese character.
TEST(Encoding, ShippedGbkTableMatchesTheCLibraryConverter)
{
    iconv_t cd = iconv_open("UTF-16LE", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1))
        GTEST_SKIP() << "no CP936 converter in this C library to compare with";
    int mapped = 0;
    int differ = 0;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F)
                continue;
            char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            char out[8] = {};
            char* inPtr = in;
            char* outPtr = out;
            std::size_t inLeft = 2;
            std::size_t outLeft = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            const bool converted = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) &&
                                   sizeof out - outLeft == 2;
            const char16_t expected = converted ? static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                                                        static_cast<unsigned char>(out[1]) << 8)
                                                : u'?';
            const std::u16string decoded = encoding::DecodeGbk(std::string(in, 2));
            mapped += converted ? 1 : 0;
            if (decoded != std::u16string(1, expected) && ++differ <= 5)
                ADD_FAILURE() << std::hex << "code " << lead << trail << ": " << int(decoded[0]) << " instead of "
                              << int(expected);
        }
    }
    iconv_close(cd);
    EXPECT_EQ(differ, 0);
    EXPECT_GT(mapped, 21000);
}
