/*
 * Tests ParseSyncReply, which splits a service reply into records at "<br>" and into fields at
 * "~". A reply with no 年 anywhere gives no records, and a piece with fewer than nine fields is
 * dropped. Fields past the ninth are ignored. A "~" byte that is the second byte of a GBK
 * character does not split a field. DecodeSyncReply turns a UTF-8 body into the same Text form.
 */
#include "orders/SyncRecords.h"

#include "web/Encoding.h"

#include <gtest/gtest.h>

using namespace lanjie;

namespace {

// Builds one nine-field record; Column(1) to Column(9) of the parsed record map to these fields in
// order.
Text Record(const char* technician, const char* completion, const char* number)
{
    return Text::FromUtf8(std::string("2024年1月5日8时1分2秒~内科~8101~3号楼5层~水管漏水~") + technician +
                          "~2024年1月5日8时30分0秒~" + completion + "~" + number);
}

} // namespace

TEST(SyncRecords, SplitsRecordsAndFieldsInOrder)
{
    const Text reply = Record("张三", "未完成", "D202401051") + Text::Ascii("<br>") + Record("未派工", "未完成", "0") +
                       Text::Ascii("<br>") + Record("李四", "2024年1月5日9时0分0秒", "D202401053");
    const auto records = ParseSyncReply(reply);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].Column(1), "2024年1月5日8时1分2秒"_gbk);
    EXPECT_EQ(records[0].Column(4), "3号楼5层"_gbk);
    EXPECT_EQ(records[0].Column(6), "张三"_gbk);
    EXPECT_EQ(records[0].Column(9), Text::Ascii("D202401051"));
    EXPECT_EQ(records[1].Column(6), "未派工"_gbk);
    EXPECT_EQ(records[2].Column(8), "2024年1月5日9时0分0秒"_gbk);
}

// The first piece has 年 but no "~", and the eight-field piece is one short. The last record has
// ten fields, so Column(9) keeps only "D2". The trailing "<br>" leaves an empty piece.
TEST(SyncRecords, PiecesWithFewerThanNineFieldsAreNotRecords)
{
    // trailing <br>, an error line containing 年, a record one field short, extra fields ignored
    const Text reply = Text::FromUtf8("数据库错误 2024年<br>") + Record("张三", "未完成", "D1") +
                       Text::FromUtf8("<br>a~b~c~d~e~f~g~h<br>") + Record("李四", "未完成", "D2~多余") +
                       Text::Ascii("<br>");
    const auto records = ParseSyncReply(reply);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Column(9), Text::Ascii("D1"));
    EXPECT_EQ(records[1].Column(9), Text::Ascii("D2"));
}

TEST(SyncRecords, NoYearNoRecords)
{
    // The third reply has two nine-field pieces but no 年, so it still yields nothing: the year
    // check gates parsing.
    for (const char* reply : {"", "<html>502 Bad Gateway</html>", "a~b~c~d~e~f~g~h~i<br>a~b~c~d~e~f~g~h~i"}) {
        EXPECT_TRUE(ParseSyncReply(Text::FromUtf8(reply)).empty()) << reply;
    }
}

TEST(SyncRecords, SeparatorBytesInsideCharactersDoNotSplit)
{
    // 皛 is B0 7E in GBK: its second byte is "~".
    const Text reply = Record("皛师傅", "未完成", "D3");
    const auto records = ParseSyncReply(reply);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Column(6), "皛师傅"_gbk);
    EXPECT_EQ(records[0].Column(9), Text::Ascii("D3"));
}

TEST(SyncRecords, DecodesUtf8Body)
{
    const std::string utf8 = "2024年1月5日8时1分2秒~内科~8101~3号楼~漏水~张三~2024年1月5日8时30分0秒~未完成~D1";
    // The UTF-8 body decodes to the same Text as the _gbk literal.
    const auto records = ParseSyncReply(DecodeSyncReply(ToByteSet(utf8)));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Column(2), "内科"_gbk);
}
