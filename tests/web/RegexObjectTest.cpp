/*
 * Tests RegexObject, where one Create call compiles a pattern and runs it over a subject, and
 * later calls read matches, submatches, their positions and replacements. Subjects with Chinese
 * text are GBK bytes made with _gbk. The tests check that a double-byte character acts as one
 * unit: its trail byte never matches an ASCII class, and positions count GBK bytes. Create's
 * optional flags are, in order, case sensitivity, multi-line anchors, global matching and the #引号
 * placeholder. A failed Create leaves every reader returning empty text or zero.
 */
#include "web/RegexObject.h"

#include <gtest/gtest.h>

using namespace lanjie;

namespace {

// Matches are numbered from 1, so the loop runs from 1 to MatchCount inclusive.
Text CollectMatches(const RegexObject& re)
{
    Text out;
    for (int i = 1; i <= re.MatchCount(); ++i)
        out += re.GetMatch(i);
    return out;
}

// The lazy .+? stops at the first "charset=", [^\w]? skips one optional quote, and group 1 takes
// the run of word characters and hyphens.
const Text kCharsetPattern = Text::Ascii("<meta.+?charset=[^\\w]?([-\\w]+)");

} // namespace

TEST(RegexObject, DigitsAreCollected)
{
    RegexObject re;
    // Only the three ASCII digits match; the Chinese characters and the double-byte dash give
    // nothing.
    ASSERT_TRUE(re.Create(Text::Ascii("[0-9]"), "东院a1b2——3"_gbk));
    EXPECT_EQ(re.MatchCount(), 3);
    EXPECT_EQ(CollectMatches(re), Text::Ascii("123"));
}

TEST(RegexObject, CharsetDeclaration)
{
    RegexObject re;
    ASSERT_TRUE(re.Create(kCharsetPattern, Text::Ascii("<html><head><META http-equiv=\"Content-Type\" "
                                                       "content=\"text/html; charset=utf-8\"></head>")));
    // GetSubmatch takes a match number, then a group number. The upper-case META matches because
    // matching ignores case by default.
    EXPECT_EQ(re.GetSubmatch(1, 1), Text::Ascii("utf-8"));
    EXPECT_EQ(re.SubmatchCount(), 1);

    // Create succeeds even when nothing matches; every reader then gives empty text or zero.
    ASSERT_TRUE(re.Create(kCharsetPattern, Text::Ascii("<html><head><title>x</title></head>")));
    EXPECT_EQ(re.MatchCount(), 0);
    EXPECT_EQ(re.GetSubmatch(1, 1), Text());
    EXPECT_EQ(re.SubmatchCount(), 0);
}

TEST(RegexObject, TrailBytesNeverMatchWordClass)
{
    // 丄 is 81 41 and 乤 is 81 61: their trail bytes are the letters 'A' and 'a'.
    RegexObject re;
    ASSERT_TRUE(re.Create(Text::Ascii("\\w+"), "中丄乤x"_gbk));
    ASSERT_EQ(re.MatchCount(), 1);
    // The single match is the final x alone; the double-byte characters never join the \w+ run.
    EXPECT_EQ(re.GetMatch(1), Text::Ascii("x"));
    ASSERT_TRUE(re.Create(Text::Ascii("[a-z]"), "丄乤"_gbk));
    EXPECT_EQ(re.MatchCount(), 0);
    // A Chinese character in the pattern matches the same character in the subject.
    ASSERT_TRUE(re.Create("维修(.)心"_gbk, "到维修中心去"_gbk));
    EXPECT_EQ(re.GetSubmatch(1, 1), "中"_gbk);
}

TEST(RegexObject, PositionsAreGbkByteOffsets)
{
    RegexObject re;
    // "中文a" takes 2+2+1 = 5 bytes, so "xy" starts at offset 5 and group 1 ("y") at offset 6, with
    // offsets counted from 0.
    ASSERT_TRUE(re.Create(Text::Ascii("x(y)"), "中文axy"_gbk));
    long long pos = -1;
    EXPECT_EQ(re.GetMatch(1, &pos), Text::Ascii("xy"));
    EXPECT_EQ(pos, 5);
    EXPECT_EQ(re.GetSubmatch(1, 1, &pos), Text::Ascii("y"));
    EXPECT_EQ(pos, 6);
}

TEST(RegexObject, QuotePlaceholderAndFlags)
{
    RegexObject re;
    // Case-insensitive, multi-line and global, with the placeholder turned on. #引号 becomes a
    // double quote, and GetPattern returns the pattern after that substitution.
    ASSERT_TRUE(re.Create("a#引号b"_gbk, Text::Ascii("xa\"b"), false, true, true, true));
    EXPECT_EQ(re.MatchCount(), 1);
    EXPECT_EQ(re.GetPattern(), Text::Ascii("a\"b"));
    // Without the flag the placeholder is literal text.
    ASSERT_TRUE(re.Create("a#引号b"_gbk, Text::Ascii("xa\"b")));
    EXPECT_EQ(re.MatchCount(), 0);

    // By default case is ignored, so both spellings match; the third argument true makes matching
    // case-sensitive.
    ASSERT_TRUE(re.Create(Text::Ascii("abc"), Text::Ascii("ABC abc")));
    EXPECT_EQ(re.MatchCount(), 2);
    ASSERT_TRUE(re.Create(Text::Ascii("abc"), Text::Ascii("ABC abc"), true));
    EXPECT_EQ(re.MatchCount(), 1);
    // Multi-line is on by default, so ^ matches after "\r\n" and after "\n" as well, giving three
    // matches. With the fourth argument false, only the start of the text matches.
    ASSERT_TRUE(re.Create(Text::Ascii("^\\d"), Text::Ascii("1\r\n2\n3")));
    EXPECT_EQ(re.MatchCount(), 3);
    ASSERT_TRUE(re.Create(Text::Ascii("^\\d"), Text::Ascii("1\r\n2\n3"), false, false));
    EXPECT_EQ(re.MatchCount(), 1);
    // With the fifth argument false, matching stops after the first match.
    ASSERT_TRUE(re.Create(Text::Ascii("\\d"), Text::Ascii("123"), false, true, false));
    EXPECT_EQ(re.MatchCount(), 1);
}

TEST(RegexObject, Replace)
{
    struct Case
    {
        const char* pattern;
        const char* subject;
        const char* replacement;
        bool global;
        const char* expected;
    };
    // $n inserts a group, $& the whole match, $` the text before it, $' the text after it, and $$
    // a single dollar. $5 with no group 5, and $x, stay literal. A group that took no part inserts
    // nothing. x* matches empty at every position, the end included. Non-global replaces only the
    // first match.
    const Case cases[] = {
        {"[0-9]", "a1b2c3", "", true, "abc"},
        {"[0-9]", "a1b2c3", "", false, "ab2c3"},
        {"(\\w+)@(\\w+)", "x ab@cd y", "$2@$1", true, "x cd@ab y"},
        {"b", "abc", "[$&|$`|$']", true, "a[b|a|c]c"},
        {"b", "abc", "$$", true, "a$c"},
        {"b", "abc", "$5$x", true, "a$5$xc"},
        {"(b)?c", "ac", "<$1>", true, "a<>"},
        {"x*", "ab", "-", true, "-a-b-"},
    };
    for (const auto& c : cases) {
        RegexObject re;
        ASSERT_TRUE(re.Create(Text::Ascii(c.pattern), Text::Ascii(c.subject), false, true, c.global));
        EXPECT_EQ(re.Replace(Text::Ascii(c.replacement)).Bytes(), c.expected) << c.pattern << " on " << c.subject;
    }
    RegexObject re;
    ASSERT_TRUE(re.Create(Text::Ascii("\\d"), "维1修2"_gbk));
    // With no argument Replace deletes each match, and the GBK characters around them are kept
    // whole.
    EXPECT_EQ(re.Replace(), "维修"_gbk);
}

TEST(RegexObject, InvalidPatternAndOutOfRangeIndexes)
{
    RegexObject re;
    // (b)? gives two groups, and the second takes no part in matching "a".
    ASSERT_TRUE(re.Create(Text::Ascii("(a)(b)?"), Text::Ascii("a")));
    // There is no match 0, and there is only one match, so both reads give empty text.
    EXPECT_EQ(re.GetMatch(0), Text());
    EXPECT_EQ(re.GetMatch(2), Text());
    EXPECT_EQ(re.GetSubmatch(1, 2), Text()); // group that took no part
    EXPECT_EQ(re.GetSubmatch(1, 3), Text());
    EXPECT_EQ(re.SubmatchCount(), 2);

    // The unbalanced pattern fails, and the results of the earlier successful Create are cleared.
    EXPECT_FALSE(re.Create(Text::Ascii("([0-9"), Text::Ascii("123")));
    EXPECT_EQ(re.MatchCount(), 0);
    EXPECT_EQ(re.GetMatch(1), Text());
    EXPECT_EQ(re.GetSubmatch(1, 1), Text());
    EXPECT_EQ(re.SubmatchCount(), 0);
    EXPECT_EQ(re.Replace(Text::Ascii("x")), Text());

    RegexObject fresh;
    EXPECT_EQ(fresh.GetPattern(), Text());
    EXPECT_EQ(fresh.MatchCount(), 0);
}

TEST(RegexObject, CopiesAreIndependent)
{
    RegexObject a;
    ASSERT_TRUE(a.Create(Text::Ascii("\\d"), Text::Ascii("1 2")));
    // The copy keeps its own results after a runs Create again.
    RegexObject b = a;
    ASSERT_TRUE(a.Create(Text::Ascii("x"), Text::Ascii("y")));
    EXPECT_EQ(b.MatchCount(), 2);
    EXPECT_EQ(a.MatchCount(), 0);
}
