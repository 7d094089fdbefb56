/*
 * Checks each WebService call against a loopback HTTP server. The fixture writes the server's base
 * address into the system settings, Reply sets the body the server sends back, and each test calls
 * one service method. It then inspects the recorded request line or form body and the parsed
 * reply. The expectations fix each endpoint's path and method, the order of its keys and the
 * percent-encoding of every value. They also cover how replies split into records, what empty,
 * short or unrelated replies become, how the address and certificate settings are read, and that a
 * failed request is logged by path with no values.
 */
#include "orders/WebService.h"
#include "orders/SyncRecords.h"

#include "common/FormText.h"
#include "common/LoopbackServer.h"
#include "common/Patience.h"
#include "common/PrintText.h"
#include "common/TempDir.h"
#include "core/ConfigFiles.h"
#include "core/Log.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace lanjie;
using namespace lanjie::test;

namespace {

// Builds a Text straight from a std::string; the tests use it for ASCII values, where the encoding
// makes no difference.
Text T(const std::string& s)
{
    return Text(s);
}

// Returns the literal's bytes as they are, so reply bodies built with it are UTF-8; the tests
// expect GBK Text to come back from such replies, as the _gbk expected values show.
std::string Utf8(const char* s)
{
    return s;
}

// Gives the GBK bytes of a UTF-8 literal, for reply bodies and expected values in the encoding the
// GET endpoints use; the Synchronise test compares a decoded query against it.
std::string Gbk(const char* utf8)
{
    return Text::FromUtf8(utf8).Bytes();
}

class WebServiceTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, so dir exists before config uses its path and config
    // before service takes it; the body runs after server exists, so server.Base() is ready there.
    WebServiceTest() : config(dir.Path()), service(config)
    {
        // Writing the address after the service is built is enough, because the service reads it
        // from the settings at each call, as the settings test shows by changing it mid-test.
        config.Write(ConfigFile::System, "服务器"_gbk, "地址"_gbk, T(server.Base()));
    }
    void Reply(const std::string& body)
    {
        // The body is captured by value so the handler outlives this call; every later request
        // gets the same body until Reply or SetHandler replaces it.
        server.SetHandler([body](const RecordedRequest&) { return HttpReply(body); });
    }

    TempDir dir;
    ConfigFiles config;
    WebService service;
    LoopbackServer server;
};

} // namespace

TEST_F(WebServiceTest, Login)
{
    // Fields are split at "~"; the last field "A01;<br></html>" must come back as unit "A01", so
    // the text from ";" on is dropped.
    Reply(Gbk("1~张三~pw~0~东院~A01;<br></html>"));
    // The "&" and "=" in the account are encoded as %26 and %3D, so the account stays one index
    // value instead of adding a key x.
    LoginReply reply = service.Login(Text::FromUtf8("张三&x=1"), T("pw"));
    auto req = server.Last();
    EXPECT_EQ(req.RequestLine(), "GET /dtzx/yzkh.php?index=%D5%C5%C8%FD%26x%3D1 HTTP/1.1");
    // Account and password travel as Basic credentials too (GBK bytes, base64).
    EXPECT_NE(req.head.find("Authorization: Basic "), std::string::npos);
    ASSERT_TRUE(reply.Complete());
    EXPECT_EQ(reply.OperatorName(), "张三"_gbk);
    EXPECT_EQ(reply.Password(), T("pw"));
    EXPECT_EQ(reply.PermissionLevel(), T("0"));
    EXPECT_EQ(reply.Campus(), "东院"_gbk);
    EXPECT_EQ(reply.Unit(), T("A01"));
    // The raw reply text is kept beside the parsed fields.
    EXPECT_TRUE(reply.text.Contains("张三"_gbk));

    Reply("nothing");
    // A body without the "~" fields gives an incomplete reply, not an error.
    EXPECT_FALSE(service.Login(T("a"), T("b")).Complete());
}

TEST_F(WebServiceTest, UnfinishedOrders)
{
    // Records are separated by "-||-" and fields by "-|-"; the UTF-8 reply must come back as GBK
    // records.
    Reply(Utf8("2024年3月9日-|-漏水-||-2024年3月10日-|-断电-|-x"));
    RecordsReply reply = service.UnfinishedOrders(T("+86 1&2"));
    auto req = server.Last();
    EXPECT_EQ(req.RequestLine(), "POST /dtzx/Vorna.php HTTP/1.1");
    // A POST form body with test=a first; "+" becomes %2B (left bare it would read as a blank),
    // the space %20 and "&" %26.
    EXPECT_EQ(req.body, "test=a&ks=%2B86%201%262");
    ASSERT_EQ(reply.records.size(), 2u);
    EXPECT_EQ(reply.records[0], (Record{"2024年3月9日"_gbk, "漏水"_gbk}));
    // The "x" after the last "-|-" makes a third field, so records need not have two fields.
    EXPECT_EQ(reply.records[1].size(), 3u);

    Reply("no records");
    EXPECT_TRUE(service.UnfinishedOrders(T("1234")).records.empty());
}

TEST_F(WebServiceTest, ReportsSendTheirKeysInOrder)
{
    // A "+" left as it is would reach the service as a blank ("+86..." a number no longer).
    OrderUpload order{Text::FromUtf8("2024年3月9日10时5分3秒"),
                      "内科"_gbk,
                      T("+8613912345678"),
                      "12+13床"_gbk,
                      T("a#b c"),
                      "东院"_gbk,
                      T("A01")};
    // The seven order fields go out as q, w, e, r, t, yq and ks in that order, GBK values
    // percent-encoded, "#" as %23 so it cannot start a fragment.
    EXPECT_TRUE(service.UploadOrder(order));
    EXPECT_EQ(server.Last().RequestLine(),
              "GET /dtzx/scjc.php?q=2024%C4%EA3%D4%C29%C8%D510%CA%B15%B7%D63%C3%EB&w=%C4%DA%BF%C6"
              "&e=%2B8613912345678&r=12%2B13%B4%B2&t=a%23b%20c&yq=%B6%AB%D4%BA&ks=A01 HTTP/1.1");

    // The usual keys in their order first; the order's own fields behind them.
    const ReportedOrder reported{T("t1"), T("+86 139"), "内科"_gbk, T("12&13"), T("a#b")};
    // The five positional arguments fill a, s, d, f and ks, then the reported order's phone,
    // department, bed and job text fill e, w, r and t.
    EXPECT_TRUE(service.ReportDispatch("张三"_gbk, T("t2"), T("t1"), T("240309001"), T("A01"), reported));
    EXPECT_EQ(server.Last().RequestLine(), "GET /dtzx/pgsj.php?a=%D5%C5%C8%FD&s=t2&d=t1&f=240309001&ks=A01"
                                           "&e=%2B86%20139&w=%C4%DA%BF%C6&r=12%2613&t=a%23b HTTP/1.1");

    // Here the reported order's first field goes out as q after s, d and yw: t3, 240309001 and A01
    // are followed by q=t1 and the same e, w, r, t values.
    EXPECT_TRUE(service.ReportCompletion(T("t3"), T("240309001"), T("A01"), reported));
    EXPECT_EQ(server.Last().RequestLine(), "GET /dtzx/wcsj.php?s=t3&d=240309001&yw=A01"
                                           "&q=t1&e=%2B86%20139&w=%C4%DA%BF%C6&r=12%2613&t=a%23b HTTP/1.1");
}

TEST_F(WebServiceTest, Synchronise)
{
    // Records are split at "<br>" and fields at "~"; the "~~" gives an empty field, which still
    // counts as a column.
    Reply(Utf8("2024年3月9日~内科~6100~3东院~漏水~未派工~~未完成~0<br>2024年3月9日~b~c~d~e~f~g~h~i"));
    RecordsReply reply = service.Synchronise("2024年3月9"_gbk, "东院"_gbk, T("A01"));
    std::string line = server.Last().RequestLine();
    // The index is the date argument with the day mark and a literal "%" appended, all GBK and
    // percent-encoded, so the "%" travels as %25.
    EXPECT_EQ(line, "GET /dtzx/sjtb.php?index=2024%C4%EA3%D4%C29%C8%D5%25&yq=%B6%AB%D4%BA&yw=A01 HTTP/1.1");
    // Decoded by the service, the index is the date with its literal "%" pattern.
    auto query = line.substr(line.find("index=") + 6);
    EXPECT_EQ(PercentDecode(query.substr(0, query.find('&'))), Gbk("2024年3月9日%"));
    // The service only returns the raw text; ParseSyncReply turns it into records.
    const auto records = ParseSyncReply(reply.text);
    ASSERT_EQ(records.size(), 2u);
    // Columns are counted from zero, so column 6 is the seventh field.
    EXPECT_EQ(records[0].Column(6), "未派工"_gbk);

    Reply("error page<br>without the year mark");
    // Empty campus and unit still make a request; the unrelated reply parses to nothing.
    EXPECT_TRUE(ParseSyncReply(service.Synchronise("2024年3月9"_gbk, T(""), T("")).text).empty());
}

TEST_F(WebServiceTest, Statistics)
{
    Reply(Utf8("240301001~合格~5<br>240302001~不合格~3"));
    RecordsReply reply = service.Statistics("张三"_gbk, "2024年4月"_gbk);
    // GET with the name as index and the month as sj, both GBK.
    EXPECT_EQ(server.Last().RequestLine(), "GET /dtzx/jxtj.php?index=%D5%C5%C8%FD&sj=2024%C4%EA4%D4%C2 HTTP/1.1");
    ASSERT_EQ(reply.records.size(), 2u);
    EXPECT_EQ(reply.records[1][1], "不合格"_gbk);
    Reply("");
    // An empty body gives no records.
    EXPECT_TRUE(service.Statistics(T("x"), T("y")).records.empty());
}

TEST_F(WebServiceTest, Settlement)
{
    // Within this reply "<>" stays inside a field; only "~" splits it into six fields.
    Reply(Utf8("240309001~水龙头*2<>阀门*1~strokes~张三~后勤~2024<>03"));
    Text text;
    // The optional out-parameter receives the raw reply text.
    auto record = service.SettlementForCampus("东院"_gbk, "后勤"_gbk, &text);
    auto req = server.Last();
    EXPECT_EQ(req.RequestLine(), "POST /peijian/qiandanapi.php HTTP/1.1");
    // This POST body carries UTF-8 percent-encoding, unlike the GBK GET queries.
    EXPECT_EQ(req.body, "test=j&yq=%E4%B8%9C%E9%99%A2&dw=%E5%90%8E%E5%8B%A4");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->size(), 6u);
    EXPECT_EQ((*record)[3], "张三"_gbk);
    EXPECT_TRUE(text.StartsWith(T("240309001~")));

    service.SettlementForDepartment("内科"_gbk, "东院"_gbk, T("A1"));
    // Keys go out as ks, yq, dw; even the ASCII unit "A1" is encoded byte by byte.
    EXPECT_EQ(server.Last().body, "test=k&ks=%E5%86%85%E7%A7%91&yq=%E4%B8%9C%E9%99%A2&dw=%41%31");

    Reply("none");
    // A reply without the fields gives no record; the text out-parameter may be left out.
    EXPECT_FALSE(service.SettlementForCampus(T("x"), T("y")));
}

TEST_F(WebServiceTest, Prices)
{
    Reply("12.5~30");
    auto prices = service.Prices("水龙头"_gbk, T("A"));
    // The part name travels UTF-8 encoded and the unit byte by byte, as in the other POST bodies.
    EXPECT_EQ(server.Last().body, "test=d&id=%E6%B0%B4%E9%BE%99%E5%A4%B4&dw=%41");
    ASSERT_TRUE(prices);
    EXPECT_EQ(prices->first, T("12.5"));
    EXPECT_EQ(prices->second, T("30"));
    Reply("12.5");
    // One field instead of two gives no price pair.
    EXPECT_FALSE(service.Prices(T("x"), T("A")));
}

TEST_F(WebServiceTest, Consumables)
{
    // Records split at "<>" and fields at "~"; the empty piece after the trailing "<>" makes no
    // record.
    Reply("a~1~2~3~a<>b~4~5~6~b<>");
    RecordsReply reply = service.ConsumablesCatalogue(T("A"));
    EXPECT_EQ(server.Last().body, "test=h&dw=%41");
    ASSERT_EQ(reply.records.size(), 2u);
    EXPECT_EQ(reply.records[1][0], T("b"));

    Reply("a~1~2~3~a");
    reply = service.ConsumablesByName(T("a"), T("A"));
    EXPECT_EQ(server.Last().body, "test=c&name=%61&dw=%41");
    // The expected result for this body, which has no "<>", is no records at all.
    EXPECT_TRUE(reply.records.empty());
}

TEST_F(WebServiceTest, SubmitConsumable)
{
    Reply("1");
    ConsumableSubmit item{"水龙头"_gbk, T("15"), T("10"), T("100"), T("slt"), "后勤 A&B"_gbk};
    EXPECT_TRUE(service.SubmitConsumable(item));
    // dw is the GBK form of the unit, percent-encoded like every other value.
    EXPECT_EQ(server.Last().body, "test=v&name=%E6%B0%B4%E9%BE%99%E5%A4%B4&oid=%31%35&rid=%31%30&sid=%31%30%30"
                                  "&did=%73%6C%74&dw=%BA%F3%C7%DA%20A%26B");
    Reply("0");
    // A reply of "0" reports the submission as refused.
    EXPECT_FALSE(service.SubmitConsumable(item));
}

TEST_F(WebServiceTest, SettingsAndFailures)
{
    config.Write(ConfigFile::System, "服务器"_gbk, "地址"_gbk, T(server.Base() + "//"));
    // Trailing slashes of the stored address are dropped from the base.
    EXPECT_EQ(service.BaseUrl(), T(server.Base()));
    config.Write(ConfigFile::System, "服务器"_gbk, "地址"_gbk, T(""));
    // An empty setting falls back to a default local address rather than an empty base.
    EXPECT_EQ(service.BaseUrl(), T("http://127.0.0.1:8080"));
    EXPECT_EQ(service.CaBundle(), "");
    config.Write(ConfigFile::System, "服务器"_gbk, "证书"_gbk, T("ca.pem"));
    // A relative certificate path is resolved against the settings folder; an absolute one is kept
    // as written.
    EXPECT_EQ(service.CaBundle(), (dir.Path() / "ca.pem").string());
    config.Write(ConfigFile::System, "服务器"_gbk, "证书"_gbk, T("/etc/x.pem"));
    EXPECT_EQ(service.CaBundle(), "/etc/x.pem");

    // Nobody listening: every reading is "no data".
    int closedPort;
    {
        LoopbackServer s;
        // The port is taken while the temporary server lives and is closed when it goes out of
        // scope, so requests to it are refused.
        closedPort = s.Port();
    }
    config.Write(ConfigFile::System, "服务器"_gbk, "地址"_gbk, T("http://127.0.0.1:" + std::to_string(closedPort)));
    // Even a default-constructed order makes a request, which fails here.
    EXPECT_FALSE(service.UploadOrder({}));
    EXPECT_TRUE(service.Synchronise(T("d"), T("c"), T("u")).text.Empty());
    EXPECT_FALSE(service.Login(T("a"), T("b")).Complete());
    EXPECT_TRUE(service.ConsumablesCatalogue(T("u")).records.empty());
}

TEST_F(WebServiceTest, GuiThreadStaysResponsiveDuringARequest)
{
    std::atomic<int> ticks{0};
    // The answer comes once the window thread's timer has ticked meanwhile: a thread blocked in
    // the request never ticks, and the request then fails at its time-out.
    server.SetHandler([&ticks](const RecordedRequest&) {
        // The handler runs on the server's thread and answers only after the test thread's timer
        // has ticked six times.
        WaitUntil([&] { return ticks > 5; });
        return HttpReply("1~a~b~2~c~d");
    });
    // The timer lives on the test thread, so it ticks only if Login keeps that thread's event loop
    // running while it waits.
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    LoginReply reply = service.Login(T("a"), T("b"));
    timer.stop();
    EXPECT_TRUE(reply.Complete());
    EXPECT_GT(ticks, 5); // timers ran while the request was under way
}

TEST_F(WebServiceTest, AFailedRequestIsLoggedWithItsPathAndStatusButNoValues)
{
    TempDir programFolder;
    // Logging goes to a file in a fresh folder, so the log read below holds only this test's
    // lines.
    StartFileLog(programFolder.Path());
    // The server answers with a 404 status, which the service must treat as a failure.
    server.SetHandler([](const RecordedRequest&) { return HttpReply("no such page", "404 Not Found"); });
    service.Synchronise("2024年3月9"_gbk, "机密院区"_gbk, T("A01"));
    int closedPort;
    {
        LoopbackServer s;
        closedPort = s.Port();
    }
    config.Write(ConfigFile::System, "服务器"_gbk, "地址"_gbk, T("http://127.0.0.1:" + std::to_string(closedPort)));
    // The second failure is a refused connection, with credentials that must not reach the log.
    service.Login(T("operator"), T("secret-password"));
    StopFileLog();

    const std::string log = ReadFileBytes(LogFilePath(programFolder.Path()));
    EXPECT_NE(log.find("/dtzx/sjtb.php to the web service failed: 404"), std::string::npos) << log;
    EXPECT_NE(log.find("/dtzx/yzkh.php to the web service failed"), std::string::npos) << log;
    // None of the values sent in either request may appear anywhere in the log.
    for (const char* secret : {"机密院区", "operator", "secret-password", "A01"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}
