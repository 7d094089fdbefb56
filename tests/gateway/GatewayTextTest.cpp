#include "gateway/GatewayText.h"

#include "common/PrintText.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace lanjie;

namespace {

Text T(const std::string& s)
{
    return Text::FromUtf8(s);
}

// Runs with TZ set to a zone for the scope of one test.
class TimeZone
{
public:
    explicit TimeZone(const char* tz)
    {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~TimeZone()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

std::chrono::system_clock::time_point At(long long unixMillis)
{
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(unixMillis));
}

} // namespace

TEST(GatewayText, TimestampIsTheLocalClockReadAsUtcPlusEight)
{
    {
        // On a UTC+8 clock the value is the Unix time itself.
        TimeZone tz("CST-8");
        EXPECT_EQ(Timestamp(false, At(1700000000123)), T("1700000000123"));
        EXPECT_EQ(Timestamp(true, At(1700000000123)), T("1700000000"));
        EXPECT_EQ(Timestamp(false, At(1700000000007)), T("1700000000007")); // milliseconds keep 3 digits
    }
    {
        // On a UTC clock it is eight hours behind.
        TimeZone tz("UTC0");
        EXPECT_EQ(Timestamp(false, At(1700000000999)), T("1699971200999"));
    }
    {
        // Short values are padded with zeros in front.
        TimeZone tz("UTC0");
        EXPECT_EQ(Timestamp(false, At(28800000 + 5000 + 42)), T("0000000005042"));
        EXPECT_EQ(Timestamp(true, At(28800000 + 5000 + 42)), T("0000005042")); // the first 10 of "5042", padded
    }
    EXPECT_EQ(Timestamp().Size(), 13u);
    EXPECT_EQ(Timestamp(true).Size(), 10u);
}

TEST(GatewayText, ComplementOfTheLowThirtyTwoBits)
{
    struct Case
    {
        const char* time;
        const char* complement;
    };
    const Case cases[] = {
        {"0000000000000", "-1"},
        {"0000000000001", "-2"},
        {"0000004294967295", "0"},      // low 32 bits all set
        {"1700000000123", "807049092"}, // low 32 bits 3487918203, signed -807049093
        {"1700000000124", "807049091"},
        {"0000002147483648", "2147483647"}, // 2^31: the lowest signed value, complemented
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(TimeComplement(T(c.time)), T(c.complement));
    }
    // Two times 2^32 ms apart give the same value.
    EXPECT_EQ(TimeComplement(T("1700000000123")), TimeComplement(T(std::to_string(1700000000123LL + (1LL << 32)))));
}

TEST(GatewayText, StatusTextDropsTheLoopbackAddressAndLineBreaks)
{
    EXPECT_EQ(GatewayStatusText(T("岚捷\r\n后勤 127.0.0.1:8301 ok\r\n")), T("岚捷-后勤 8301 ok-"));
    EXPECT_EQ(GatewayStatusText(T("微信登录成功！")), T("微信登录成功！"));
}

TEST(GatewayText, SyncKeyFromReplies)
{
    struct Case
    {
        const char* reply;
        const char* key;
    };
    const Case cases[] = {
        {R"({"SyncKey":{"Count":1,"List":[{"Key":1,"Val":650000001}]}})",
         R"({"Count":1,"List":[{"Key":1,"Val":650000001}]})"},
        {R"({"SyncKey":{"Count":2,"List":[{"Key":1,"Val":5},{"Key":1000,"Val":1700000000}]}})",
         R"({"Count":2,"List":[{"Key":1,"Val":5},{"Key":1000,"Val":1700000000}]})"},
        {R"({"SyncKey":{"Count":0,"List":[]}})", R"({"Count":0,"List":[]})"},
        // No key at all, or no reply: an empty count and list, as the template makes it.
        {R"({"BaseResponse":{"Ret":1101}})", R"({"Count":,"List":[]})"},
        {"", R"({"Count":,"List":[]})"},
        // A count beyond the listed elements lists those it has, and makes up none.
        {R"({"SyncKey":{"Count":3,"List":[{"Key":1,"Val":5}]}})", R"({"Count":3,"List":[{"Key":1,"Val":5}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(SyncKeyFromReply(T(c.reply)), T(c.key));
    }
    EXPECT_EQ(SyncCheckKey(T(R"({"Count":2,"List":[{"Key":1,"Val":5},{"Key":1000,"Val":1700000000}]})")),
              T("1_5|1000_1700000000"));
    EXPECT_EQ(SyncCheckKey(T(R"({"Count":,"List":[]})")), T(""));
}

TEST(GatewayText, InitAndReceiveBodiesFromTheirTemplates)
{
    const SessionValues s{T("1234567890"), T("SiD"), T("@crypt_k"), T("pt")};
    EXPECT_EQ(InitBody(s, T("0123456789")),
              T(R"({"BaseRequest":{"Uin":"1234567890","Sid":"SiD","Skey":"@crypt_k","DeviceID":"e0123456789"}})"));
    EXPECT_EQ(ReceiveBody(s, T("0123456789"), T(R"({"Count":1,"List":[{"Key":1,"Val":2}]})"), T("-42")),
              T(R"({"BaseRequest":{"Uin":1234567890,"Sid":"SiD","Skey":"@crypt_k","DeviceID":"0123456789"},)"
                R"("SyncKey":{"Count":1,"List":[{"Key":1,"Val":2}]},"rr":-42})"));
}

TEST(GatewayText, SendBodyCarriesTheTextAsWritten)
{
    const SessionValues s{T("1234567890"), T("SiD"), T("@crypt_k"), T("pt")};
    // Quotes, backslashes, line breaks and the placeholder words of the old template.
    const std::string text = "东十病区 \"急\" \\ TOID FROMID LOID CLID MMMS\r\n第二行";
    const Text body =
        SendBody(s, T("0123456789"), T("@me"), T("@@group"), T(text), T("17000000001234567"), T("17000000007654321"));
    const auto json = nlohmann::ordered_json::parse(body.Bytes(), nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << body.Bytes();
    EXPECT_EQ(json.dump(), R"({"BaseRequest":{"Uin":1234567890,"Sid":"SiD","Skey":"@crypt_k","DeviceID":"0123456789"},)"
                           R"("Msg":{"Type":1,"Content":)" +
                               nlohmann::json(text).dump() +
                               R"(,"FromUserName":"@me","ToUserName":"@@group","LocalID":"17000000001234567",)"
                               R"("ClientMsgId":"17000000007654321"},"Scene":0})");
    // A Uin that is no number stays text rather than breaking the body.
    const Text odd = SendBody({T("12a"), T("s"), T("k"), T("p")}, T("1"), T("a"), T("b"), T("x"), T("1"), T("2"));
    EXPECT_EQ(nlohmann::json::parse(odd.Bytes())["BaseRequest"]["Uin"], "12a");
}

TEST(GatewayText, RandomDigitsAndBase64)
{
    const Text digits = RandomDigits(10);
    EXPECT_EQ(digits.Size(), 10u);
    EXPECT_EQ(digits.Bytes().find_first_not_of("0123456789"), std::string::npos);
    EXPECT_NE(RandomDigits(17), RandomDigits(17));

    EXPECT_EQ(ToStdString(Base64Decode(T("TWFu"))), "Man");
    EXPECT_EQ(ToStdString(Base64Decode(T("TWE="))), "Ma");
    EXPECT_EQ(ToStdString(Base64Decode(T("TQ=="))), "M");
    EXPECT_EQ(ToStdString(Base64Decode(T("iVBO\r\nRw0K"))), "\x89PNG\r\n");
    EXPECT_EQ(Base64Decode(T("")).size(), 0u);
}

// One odd string in a receive reply costs that string only: the start command beside it is still
// read and the sync key still renewed.
TEST(GatewayText, OddStringsInAReceiveReplyHideNothingElse)
{
    struct Case
    {
        const char* content; // as it stands in the reply's JSON text
        const char* read;    // the message's text as the gateway reads it
    };
    const Case cases[] = {
        {R"(\ud83d 表情)", "? 表情"},         // half of a surrogate pair
        {R"(\udc00x)", "?x"},                 // the other half, alone
        {"a\tb", "a\tb"},                     // a raw tab
        {"第一行\n第二行", "第一行\n第二行"}, // a raw line feed
        {R"(C:\q)", "C:?q"},                  // an escape JSON does not know
        {R"(\ud83d\ude00!)", "?!"},           // a whole pair: outside GBK, one "?"
        {"乗\\\\乗", "乗\\乗"},               // GBK second bytes that look like a backslash
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        const std::string reply =
            std::string(R"({"BaseResponse":{"Ret":0,"ErrMsg":""},"AddMsgCount":2,"AddMsgList":[)") +
            R"({"FromUserName":"@a","ToUserName":"@me","Content":")" + c.content + R"("},)" +
            R"({"FromUserName":"@@g","ToUserName":"@me","Content":"启动微信服务"}],)" +
            R"("SyncKey":{"Count":1,"List":[{"Key":1,"Val":7}]}})";
        const ReceiveReply read = ReadReceiveReply(T(reply));
        ASSERT_EQ(read.messages.size(), 2u);
        EXPECT_EQ(read.messages[0].content, T(c.read));
        EXPECT_EQ(read.messages[1].from, T("@@g"));
        EXPECT_EQ(read.messages[1].content, T("启动微信服务"));
        EXPECT_TRUE(read.renewsKey);
        EXPECT_EQ(read.syncKey, T(R"({"Count":1,"List":[{"Key":1,"Val":7}]})"));
        EXPECT_FALSE(read.sessionGone);
    }
}

TEST(GatewayText, ResultCodesOfReceiveAndSendReplies)
{
    // A service that no longer knows the session answers the receive with a non-zero Ret.
    struct ReceiveCase
    {
        const char* reply;
        bool gone;
    };
    const ReceiveCase receives[] = {
        {R"({"BaseResponse":{"Ret":1101,"ErrMsg":""},"AddMsgCount":0,"AddMsgList":[]})", true},
        {R"({"BaseResponse":{"Ret":1100},"AddMsgList":[{"Content":"启动微信服务"}],"SyncKey":{"Count":1,"List":[]}})",
         true},
        {R"({"BaseResponse":{"Ret":0},"AddMsgList":[]})", false},
        {"", false},       // no answer: the loop tries again
        {"<html>", false}, // no JSON: the same
        {R"({"AddMsgList":[]})", false},
    };
    for (const auto& c : receives) {
        SCOPED_TRACE(c.reply);
        const ReceiveReply read = ReadReceiveReply(T(c.reply));
        EXPECT_EQ(read.sessionGone, c.gone);
        if (c.gone) {
            EXPECT_TRUE(read.messages.empty());
        }
    }

    struct SendCase
    {
        const char* reply;
        SendVerdict verdict;
    };
    const SendCase sends[] = {
        {R"({"BaseResponse":{"Ret":0,"ErrMsg":""},"MsgID":"1","LocalID":"2"})", SendVerdict::Taken},
        {R"({"BaseResponse":{"Ret":1,"ErrMsg":""}})", SendVerdict::Refused},
        {R"({"BaseResponse":{"Ret":1101}})", SendVerdict::Refused},
        {"<html>busy</html>", SendVerdict::Refused},
        {"", SendVerdict::NoReply},
    };
    for (const auto& c : sends) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(ReadSendReply(T(c.reply)), c.verdict);
    }
}
