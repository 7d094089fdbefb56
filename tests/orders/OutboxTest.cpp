// The workstation's outbox: uploads and reports the web service did not take are kept in order in
// a file beside the day files and sent again, oldest first, until the service takes them; what
// the service answers decides whether a request waits, goes or is given up.

#include "core/Outbox.h"
#include "common/ContextFixture.h"
#include "core/Log.h"
#include "orders/DayFile.h"
#include "intake/OrderCreation.h"
#include "orders/ServiceOutbox.h"
#include "orders/StartUpLoad.h"
#include "orders/WebService.h"
#include "common/LoopbackServer.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>

using namespace lanjie;
using namespace lanjie::test;
namespace fs = std::filesystem;

namespace {

// The target of a request line ("GET /dtzx/scjc.php?q=... HTTP/1.1").
std::string Target(const RecordedRequest& r)
{
    const std::string line = r.RequestLine();
    const std::size_t from = line.find(' ') + 1;
    return line.substr(from, line.rfind(' ') - from);
}

std::string PathOf(const std::string& target)
{
    return target.substr(0, target.find('?'));
}

// A workstation logged in with the service, and a service whose answer per path the test sets:
// a status line, or no answer at all (the connection closes).
class OutboxSending : public ::testing::Test
{
protected:
    OutboxSending()
        : server([this](const RecordedRequest& r) {
              std::lock_guard lock(mutex);
              const auto it = answers.find(PathOf(Target(r)));
              const std::optional<std::string> status =
                  it == answers.end() ? std::optional<std::string>("200 OK") : it->second;
              if (!status)
                  return ServerReply{}; // closed without a byte
              return HttpReply(status->starts_with("2") ? "1" : "0", *status);
          })
    {
        fx.config.Write(ConfigFile::System, "服务器"_gbk, "地址"_gbk, Text::Ascii(server.Base()));
        fx.ctx->login.permissionLevel = 2;
        fx.ctx->login.campus = "东院"_gbk;
        fx.ctx->login.unit = "维修中心"_gbk;
        PrepareOrderGrid(fx.ctx->orders);
    }
    ~OutboxSending() override { fx.WaitForWorkers(); }

    void Answer(const std::string& path, std::optional<std::string> status)
    {
        std::lock_guard lock(mutex);
        answers[path] = std::move(status);
    }
    std::vector<std::string> Targets() const
    {
        std::vector<std::string> out;
        for (const auto& r : server.Requests())
            out.push_back(Target(r));
        return out;
    }
    int Waiting() const { return fx.ctx->outbox.WaitingCount(); }
    Text Upload(const char* content) const
    {
        return web_service::UploadOrderRequest({"2024年3月9日8时0分0秒"_gbk, "内科"_gbk, Text::Ascii("61234"),
                                                "1门诊楼"_gbk, Text::FromUtf8(content), "东院"_gbk, "维修中心"_gbk});
    }
    Text Dispatch() const
    {
        return web_service::DispatchReportRequest("张三"_gbk, "2024年3月9日8时5分0秒"_gbk, "2024年3月9日8时0分0秒"_gbk,
                                                  Text::Ascii("D202403091"), "维修中心"_gbk, {});
    }
    Text Completion() const
    {
        return web_service::CompletionReportRequest("2024年3月9日9时0分0秒"_gbk, Text::Ascii("D202403091"),
                                                    "维修中心"_gbk, {});
    }

    std::mutex mutex;
    std::map<std::string, std::optional<std::string>> answers;
    LoopbackServer server;
    ContextFixture fx;
};

TEST_F(OutboxSending, AnOrderTheServiceDidNotTakeIsSentAgainOnceItIsBack)
{
    Answer("/dtzx/scjc.php", std::nullopt);
    ASSERT_EQ(RunOrderCreation(*fx.ctx, {"内科"_gbk, Text::Ascii("61234"), "1门诊楼"_gbk, "灯不亮"_gbk}, 0), 1);
    EXPECT_EQ(Waiting(), 1);
    EXPECT_TRUE(fs::exists(Outbox::FilePath(fx.Folder())));
    // The order itself is on the board and in the day file as always.
    EXPECT_EQ(fx.ctx->orders.CellText(1, 5), "灯不亮"_gbk);

    // Still away: kept, and not sent twice by one pass.
    EXPECT_EQ(SendOutbox(*fx.ctx, true), 1);
    EXPECT_EQ(Targets().size(), 2u);

    Answer("/dtzx/scjc.php", "200 OK");
    EXPECT_EQ(SendOutbox(*fx.ctx, true), 0);
    const auto targets = Targets();
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[2], targets[0]); // the request as made, with the order's call time
    EXPECT_FALSE(fs::exists(Outbox::FilePath(fx.Folder())));

    // Nothing is left to send: a further pass asks nothing.
    EXPECT_EQ(SendOutbox(*fx.ctx, true), 0);
    EXPECT_EQ(Targets().size(), 3u);
}

// A report waits behind the upload of its order; the next request made sends what waits first.
TEST_F(OutboxSending, NothingOvertakesAWaitingUpload)
{
    Answer("/dtzx/scjc.php", "503 Service Unavailable");
    SubmitToService(*fx.ctx, Upload("灯不亮"));
    EXPECT_EQ(Waiting(), 1);
    // The service takes reports but not uploads: the dispatch still waits behind its upload.
    SubmitToService(*fx.ctx, Dispatch());
    EXPECT_EQ(Waiting(), 2);
    for (const auto& t : Targets())
        EXPECT_EQ(PathOf(t), "/dtzx/scjc.php");

    Answer("/dtzx/scjc.php", "200 OK");
    SubmitToService(*fx.ctx, Completion());
    EXPECT_EQ(Waiting(), 0);
    std::vector<std::string> taken;
    for (const auto& t : Targets())
        taken.push_back(PathOf(t));
    EXPECT_EQ(taken, (std::vector<std::string>{"/dtzx/scjc.php", "/dtzx/scjc.php", "/dtzx/scjc.php", "/dtzx/pgsj.php",
                                               "/dtzx/wcsj.php"}));
}

// What the service answers decides: wait and try again, or give up (kept in the refused file and
// the log, never silently dropped).
TEST_F(OutboxSending, WhatTheServiceAnswersDecides)
{
    struct Case
    {
        const char* name;
        bool report;
        std::optional<std::string> status;
        int attemptsUntilGivenUp; // 0: never (kept through every attempt here)
    };
    const Case cases[] = {
        {"no answer", false, std::nullopt, 0},
        {"service error", true, "500 Internal Server Error", 0},
        {"unavailable", false, "503 Service Unavailable", 0},
        {"not logged in", true, "401 Unauthorized", 0},
        {"not allowed", false, "403 Forbidden", 0},
        {"too many", true, "429 Too Many Requests", 0},
        {"upload not found (not the service's answer)", false, "404 Not Found", 0},
        {"report: no order fits", true, "404 Not Found", kNotFoundRefusals},
        {"bad request", true, "400 Bad Request", 1},
        {"upload refused as bad", false, "400 Bad Request", 1},
        {"too large", false, "413 Payload Too Large", 1},
    };
    const fs::path refusedFile = Outbox::RefusedFilePath(fx.Folder());
    StartFileLog(fx.Folder());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Text request = c.report ? Dispatch() : Upload(c.name);
        const std::string path = PathOf(request.Bytes());
        Answer(path, c.status);
        const std::string refusedBefore = ReadFileBytes(refusedFile);
        SubmitToService(*fx.ctx, request);
        int pass = 1;
        for (; pass < 6 && Waiting() > 0; ++pass)
            SendOutbox(*fx.ctx, true);
        if (c.attemptsUntilGivenUp == 0) {
            EXPECT_EQ(Waiting(), 1);
            EXPECT_EQ(ReadFileBytes(refusedFile), refusedBefore);
            // Taken as soon as the service takes it.
            Answer(path, "200 OK");
            EXPECT_EQ(SendOutbox(*fx.ctx, true), 0);
        } else {
            EXPECT_EQ(Waiting(), 0);
            EXPECT_EQ(pass, c.attemptsUntilGivenUp);
            const std::string refused = ReadFileBytes(refusedFile).substr(refusedBefore.size());
            // The request as made, with the key it was kept with.
            const std::string start = c.status->substr(0, 3) + " " + request.Bytes() + "&key=";
            EXPECT_EQ(refused.substr(0, start.size()), start);
            EXPECT_EQ(refused.size(), start.size() + 32 + 1) << refused;
        }
        Answer(path, "200 OK");
    }
    StopFileLog();
    const std::string log = ReadFileBytes(LogFilePath(fx.Folder()));
    EXPECT_NE(log.find("/dtzx/pgsj.php refused by the web service for good (400)"), std::string::npos) << log;
    EXPECT_NE(log.find("/dtzx/scjc.php not taken by the web service (503), kept with 1 waiting"), std::string::npos);
    EXPECT_NE(log.find("/dtzx/scjc.php taken by the web service after 7 attempts"), std::string::npos);
}

// Each request gets a key of its own when it is first written, and every try of it, also after a
// restart, sends that same key: the service can then tell a try from a new request.
TEST_F(OutboxSending, EachRequestKeepsTheKeyItWasMadeWithAcrossTriesAndARestart)
{
    Answer("/dtzx/scjc.php", std::nullopt);
    SubmitToService(*fx.ctx, Upload("灯不亮"));
    SubmitToService(*fx.ctx, Upload("灯不亮"));
    ASSERT_EQ(Waiting(), 2);
    const std::vector<Text> kept = fx.ctx->outbox.Entries();
    ASSERT_EQ(kept.size(), 2u);
    auto keyOf = [](const std::string& request) {
        const std::size_t at = request.find("&key=");
        return at == std::string::npos ? std::string() : request.substr(at + 5);
    };
    const std::string first = keyOf(kept[0].Bytes());
    EXPECT_EQ(first.size(), 32u) << kept[0].Bytes();
    EXPECT_NE(first, keyOf(kept[1].Bytes())) << "two calls with the same values are two orders";

    ContextFixture restarted(fx.Folder());
    Answer("/dtzx/scjc.php", "200 OK");
    EXPECT_EQ(SendOutbox(*restarted.ctx, true), 0);
    std::vector<std::string> keysSent;
    for (const auto& t : Targets())
        keysSent.push_back(keyOf(t));
    ASSERT_GE(keysSent.size(), 3u);
    EXPECT_EQ(keysSent.front(), first) << "the first try";
    EXPECT_EQ(keysSent[keysSent.size() - 2], first) << "the try after the restart";
    EXPECT_EQ(keysSent.back(), keyOf(kept[1].Bytes()));
}

// The clock's tick sends what a restart found waiting, on a worker; a pass already running is
// not doubled.
TEST_F(OutboxSending, TheClockSendsWhatWaitsFromTheLastRun)
{
    {
        ContextFixture before(fx.Folder());
        before.config.Write(ConfigFile::System, "服务器"_gbk, "地址"_gbk, Text::Ascii("http://127.0.0.1:9"));
        SubmitToService(*before.ctx, Upload("灯不亮"));
        SubmitToService(*before.ctx, Completion());
        EXPECT_EQ(before.ctx->outbox.WaitingCount(), 2);
    }
    // The same program folder, so the same configuration file.
    fx.config.Write(ConfigFile::System, "服务器"_gbk, "地址"_gbk, Text::Ascii(server.Base()));
    ResendOutboxWhenDue(*fx.ctx);
    fx.WaitForWorkers();
    std::vector<std::string> paths;
    for (const auto& t : Targets())
        paths.push_back(PathOf(t));
    EXPECT_EQ(paths, (std::vector<std::string>{"/dtzx/scjc.php", "/dtzx/wcsj.php"}));
    EXPECT_EQ(Waiting(), 0);
    ResendOutboxWhenDue(*fx.ctx);
    fx.WaitForWorkers();
    EXPECT_EQ(Targets().size(), 2u);
}

TEST(OutboxFile, OnlyTheOrderRoadsRequestsAreKept)
{
    struct Case
    {
        const char* request;
        bool kept;
    };
    const Case cases[] = {
        {"/dtzx/scjc.php?q=2024%C4%EA&w=&e=61234&r=1&t=%B5%C6&yq=%B6%AB&ks=%CE%AC", true},
        {"/dtzx/pgsj.php?a=%D5%C5&s=x&d=y&f=D1&ks=k", true},
        {"/dtzx/wcsj.php?s=x&d=D1&yw=k", true},
        {"/dtzx/sjtb.php?index=2024", false},
        {"/dtzx/yzkh.php?index=demo", false},
        {"http://elsewhere/dtzx/scjc.php?q=1", false},
        {"/dtzx/scjc.php/../../x?q=1", false},
        {"/dtzx/scjc.php?q=a b", false},
        {"/dtzx/scjc.php?q=%G1", false},
        {"/dtzx/scjc.php?q=%4", false},
        {"/dtzx/scjc.php?q=1\r\nX-Evil: 1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outbox::IsKeptRequest(Text(c.request)), c.kept) << c.request;
}

// A damaged outbox file (cut short, a garbled line, a line that names another request) gives up
// nothing that can still be read: the readable requests are sent in order, the original is kept
// for the administrator and the operator is told at start-up.
TEST(OutboxFile, ADamagedFileKeepsWhatCanBeRead)
{
    const std::string a = "/dtzx/scjc.php?q=1&w=%C4%DA&e=61234&r=1&t=a&yq=y&ks=k";
    const std::string b = "/dtzx/pgsj.php?a=%D5%C5&s=2&d=1&f=D1&ks=k";
    const std::string c = "/dtzx/wcsj.php?s=3&d=D1&yw=k";
    // The file as the program writes it, built through the program itself.
    std::string whole;
    {
        TempDir dir;
        Outbox outbox(dir.Path());
        for (const auto& r : {a, b, c})
            ASSERT_TRUE(outbox.Add(Text(r)));
        whole = ReadFileBytes(Outbox::FilePath(dir.Path()));
    }
    const std::size_t lineB = whole.find("/dtzx/pgsj.php");
    const std::size_t lineC = whole.find("/dtzx/wcsj.php");
    ASSERT_NE(lineC, std::string::npos);

    std::string garbled = whole;
    garbled[lineB + 20] ^= 0x01;
    std::string foreign = whole;
    foreign.replace(lineC, 14, "/dtzx/sjtb.php");
    struct Case
    {
        const char* name;
        std::string bytes;
        std::vector<std::string> readable;
    };
    const Case cases[] = {
        {"cut in the last line", whole.substr(0, whole.size() - 5), {a, b}},
        {"garbled byte", garbled, {a, c}},
        {"another path", foreign, {a, b}},
        {"no header", whole.substr(whole.find('\n') + 1), {a, b, c}},
        {"binary rubbish", std::string("\x00\xff\x13garbage\n\n", 12), {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ContextFixture fx;
        const fs::path file = Outbox::FilePath(fx.Folder());
        WriteFileBytes(file, k.bytes);
        const QString warning = RunStartUpLoad(*fx.ctx);
        EXPECT_TRUE(warning.contains(QStringLiteral("待上传记录文件已损坏，已读出 %1 条").arg(k.readable.size())))
            << warning.toStdString();
        std::vector<std::string> read;
        for (const Text& t : fx.ctx->outbox.Entries())
            read.push_back(t.Bytes());
        EXPECT_EQ(read, k.readable);
        EXPECT_EQ(fx.ctx->outbox.WaitingCount(), static_cast<int>(k.readable.size()));
        EXPECT_EQ(ReadFileBytes(fs::path(file).concat(".damaged")), k.bytes);

        // What was read is written back whole: the next start reads it without a warning.
        ContextFixture next(fx.Folder());
        EXPECT_TRUE(next.ctx->outbox.Load().isEmpty());
        EXPECT_EQ(next.ctx->outbox.WaitingCount(), static_cast<int>(k.readable.size()));
    }
}

TEST(OutboxFile, AnIntactFileIsReadInOrderWithoutWarning)
{
    ContextFixture fx;
    {
        Outbox outbox(fx.Folder());
        outbox.Add(Text("/dtzx/scjc.php?q=1"));
        outbox.Add(Text("/dtzx/wcsj.php?s=2"));
    }
    EXPECT_TRUE(RunStartUpLoad(*fx.ctx).isEmpty());
    EXPECT_EQ(fx.ctx->outbox.Entries(), (std::vector<Text>{Text("/dtzx/scjc.php?q=1"), Text("/dtzx/wcsj.php?s=2")}));
    EXPECT_FALSE(fs::exists(fs::path(Outbox::FilePath(fx.Folder())).concat(".damaged")));
    EXPECT_EQ(fs::status(Outbox::FilePath(fx.Folder())).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

} // namespace
