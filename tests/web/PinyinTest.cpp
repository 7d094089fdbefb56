#include "web/Pinyin.h"

#include "web/Encoding.h"

#include <gtest/gtest.h>

using namespace lanjie;

namespace {

char InitialOfUtf8(const char* character)
{
    return FirstPinyinInitial(Text::FromUtf8(character));
}

} // namespace

TEST(Pinyin, FirstReadingInitialOfCharacters)
{
    struct Case
    {
        const char* character;
        char initial;
    };
    const Case cases[] = {
        {"东", 'D'},
        {"维", 'W'},
        {"修", 'X'},
        {"心", 'X'},
        {"院", 'Y'},
        {"西", 'X'},
        {"南", 'N'},
        // polyphones: the first reading only
        {"行", 'X'},
        {"长", 'Z'},
        {"重", 'Z'},
        {"乐", 'L'},
        {"中", 'Z'},
        {"朝", 'C'},
        {"单", 'D'},
        {"北", 'B'},
        {"区", 'Q'},
        {"和", 'H'},
        // tone marks and ü on the first letter or after it
        {"阿", 'A'},
        {"嗯", 'N'},
        {"女", 'N'},
        {"绿", 'L'},
        // GBK extension areas, a syllabic m, the ideographic zero
        {"丂", 'K'},
        {"呣", 'M'},
        {"〇", 'L'},
        // a character whose second GBK byte is "~"
        {"亊", 'S'},
        // a compatibility ideograph reads as the character it stands for (U+F92C, 郎)
        {"\xEF\xA4\xAC", 'L'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InitialOfUtf8(c.character), c.initial) << c.character;
        const std::u16string unit = encoding::DecodeUtf8(c.character);
        ASSERT_EQ(unit.size(), 1u) << c.character;
        EXPECT_EQ(PinyinInitial(unit[0]), c.initial) << c.character;
    }
}

TEST(Pinyin, NoInitialWithoutChineseReading)
{
    for (const char* text : {"", "A", "a1", "9", " 东", "，", "Ａ", "€", "★"}) {
        EXPECT_EQ(InitialOfUtf8(text), 0) << text;
    }
    EXPECT_EQ(PinyinInitial(u'A'), 0);
    EXPECT_EQ(PinyinInitial(u'\u00E9'), 0); // not in GBK
    // lone lead byte, lead byte with an invalid trail
    EXPECT_EQ(FirstPinyinInitial(Text("\xB6")), 0);
    EXPECT_EQ(FirstPinyinInitial(Text("\xB6\x30")), 0);
    EXPECT_EQ(PinyinInitialOfGbkCode(0x10000 | 0xB6AB), 0);
}

TEST(Pinyin, EveryGb2312CharacterHasAnInitial)
{
    // The 6763 characters of GB 2312 (the everyday ones) all have readings.
    int checked = 0;
    for (unsigned lead = 0xB0; lead <= 0xF7; ++lead) {
        for (unsigned trail = 0xA1; trail <= 0xFE; ++trail) {
            if (lead == 0xD7 && trail >= 0xFA)
                continue; // unassigned
            const char initial = PinyinInitialOfGbkCode(lead << 8 | trail);
            EXPECT_TRUE(initial >= 'A' && initial <= 'Z') << std::hex << (lead << 8 | trail);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 6763);
}

TEST(Pinyin, InitialsKeepAsciiAndLowerCaseChinese)
{
    struct Case
    {
        const char* name;
        const char* initials;
    };
    const Case cases[] = {
        {"水龙头", "slt"},
        {"水龙头 DN15", "slt DN15"},
        {"ＰＶＣ管（２寸）", "PVCg(2c)"}, // full-width forms come back half-width
        {"长城牌　灯泡", "zcp dp"},       // ideographic space
        {"LED灯★10W", "LEDd10W"},         // a symbol has no reading: nothing
        {"皛亊", "xs"},                   // second bytes 0x7E stay inside their characters
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PinyinInitials(Text::FromUtf8(c.name)).ToUtf8(), c.initials) << c.name;
    }
    EXPECT_EQ(PinyinInitials(Text("\xB6\xAB\xB6")).ToUtf8(), "d"); // a cut-off character adds nothing
}
