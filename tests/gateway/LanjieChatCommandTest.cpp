// `lanjie-chat` as a person uses it: one process serves, the commands drive the phone and read
// what the program sent.
#include "common/LoopbackServer.h"
#include "common/Patience.h"
#include "common/TempDir.h"
#include "core/ConfigFiles.h"
#include "core/Settings.h"
#include "gateway/MessagingService.h"

#include <QProcess>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

using namespace lanjie;
using namespace lanjie::test;

namespace {

QString ChatProgram()
{
    return QString::fromUtf8(LANJIE_BIN_DIR) + QStringLiteral("/lanjie-chat");
}

// A port free a moment ago.
int FreePort()
{
    LoopbackServer probe;
    return probe.Port();
}

struct CommandResult
{
    int code = -1;
    std::string out;
};

CommandResult Chat(int port, QStringList args)
{
    args.prepend(QString::number(port));
    args.prepend(QStringLiteral("--port"));
    QProcess p;
    p.start(ChatProgram(), args);
    p.waitForFinished(kPatienceMs);
    return {p.exitCode(), p.readAllStandardOutput().toStdString()};
}

} // namespace

TEST(LanjieChatCommand, ServesAndIsDrivenFromTheCommandLine)
{
    const int port = FreePort();
    // Nobody serves yet: the command says how to start one.
    QProcess lonely;
    lonely.start(ChatProgram(), {QStringLiteral("--port"), QString::number(port), QStringLiteral("state")});
    ASSERT_TRUE(lonely.waitForFinished(kPatienceMs));
    EXPECT_EQ(lonely.exitCode(), 1);
    EXPECT_NE(lonely.readAllStandardError().toStdString().find("lanjie-chat serve --port"), std::string::npos);

    QProcess server;
    server.start(ChatProgram(), {QStringLiteral("serve"), QStringLiteral("--port"), QString::number(port)});
    ASSERT_TRUE(server.waitForReadyRead(kPatienceMs));
    const std::string banner = server.readAllStandardOutput().toStdString();
    EXPECT_NE(banner.find("登录主机=http://127.0.0.1:" + std::to_string(port)), std::string::npos) << banner;
    EXPECT_NE(banner.find("协议=http"), std::string::npos);

    EXPECT_EQ(Chat(port, {QStringLiteral("state")}).out, "no code requested yet\n");
    // The program asks for a code.
    TempDir dir;
    ConfigFiles config(dir.Path());
    WriteSetting(config, setting::kMessagingLoginHost, Text("http://127.0.0.1:" + std::to_string(port)));
    const Text page = MessagingService(config).RequestLoginCode();
    EXPECT_TRUE(page.Contains(Text("window.QRLogin.uuid = \""))) << page.Bytes();
    EXPECT_NE(Chat(port, {QStringLiteral("state")}).out.find("shown, waiting for scan"), std::string::npos);

    const CommandResult scan = Chat(port, {QStringLiteral("scan")});
    EXPECT_EQ(scan.code, 0);
    EXPECT_EQ(scan.out, "code scanned, waiting for confirm\n");
    EXPECT_EQ(Chat(port, {QStringLiteral("say"), QStringLiteral("--from"), QStringLiteral("@@x"),
                          QStringLiteral("启动微信服务")})
                  .code,
              0);
    EXPECT_EQ(Chat(port, {QStringLiteral("sent")}).out, "");
    EXPECT_EQ(Chat(port, {QStringLiteral("bogus")}).code, 2);

    // The two misbehaviours: the session forgotten, then a service that takes and never answers
    // (the control paths still answer).
    EXPECT_EQ(Chat(port, {QStringLiteral("expire")}).code, 0);
    EXPECT_EQ(Chat(port, {QStringLiteral("silence")}).out, "silent\n");
    WriteSetting(config, setting::kMessagingScheme, Text("http"));
    CookieJar jar;
    MessagingService service(config);
    std::atomic<bool> done{false};
    std::thread held([&] {
        service.Sync(Text("127.0.0.1:" + std::to_string(port)), Text("s"), Text("k"), Text("p"), Text("{}"), jar);
        done = true;
    });
    EXPECT_FALSE(WaitUntil([&] { return done.load(); }, std::chrono::milliseconds(300))) << "no answer";
    service.Cancel(); // as the program's close does: the request gives up at once
    held.join();

    server.terminate();
    EXPECT_TRUE(server.waitForFinished(kPatienceMs));
}
