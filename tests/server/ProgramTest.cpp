// The built lanjie-server program: seeded, served on a free port, stopped by SIGTERM.

#include "ServerFixture.h"

#include <csignal>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

extern char** environ;

namespace lanjie::server::test {
namespace {

int FreePort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = -1;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(s);
    return port;
}

pid_t Spawn(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

int Wait(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Program, SeedServeAndStopCleanly)
{
    TempFolder folder;
    const std::string program = std::string(LANJIE_BIN_DIR) + "/lanjie-server";
    const std::string db = (folder.Path() / "demo.db").string();
    const std::string seed = "printf 'pw\\n' | '" + program + "' seed-demo --db '" + db + "' >/dev/null";
    ASSERT_EQ(std::system(seed.c_str()), 0);

    const int port = FreePort();
    ASSERT_GT(port, 0);
    const pid_t pid = Spawn({program, "serve", "--db", db, "--listen", "127.0.0.1:" + std::to_string(port)});
    ASSERT_GT(pid, 0);
    httplib::Client client("127.0.0.1", port);
    auto res = client.Get("/dtzx/yzkh.php?index=demo");
    for (int i = 0; i < 100 && !res; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        res = client.Get("/dtzx/yzkh.php?index=demo");
    }
    ASSERT_TRUE(res);
    EXPECT_EQ(FromGbk(res->body), "demo~~~~~;<br></html>");
    res = client.Get("/dtzx/yzkh.php?index=demo", {{"Authorization", "Basic ZGVtbzpwdw=="}}); // demo:pw
    ASSERT_TRUE(res);
    EXPECT_EQ(FromGbk(res->body), "demo~演示操作员~pw~2~东院~维修中心;<br></html>");

    kill(pid, SIGTERM);
    EXPECT_EQ(Wait(pid), 0);
}

} // namespace
} // namespace lanjie::server::test

namespace lanjie::server::test {
namespace {

std::string ReadAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// `make run` points the program at the service by editing its GBK settings file with the
// script's own ini_edit; every other line must survive.
TEST(RunScript, SettingsEditKeepsEveryOtherLine)
{
    TempFolder folder;
    const auto ini = folder.Path() / "settings.ini";
    std::ofstream(ini, std::ios::binary) << Gbk("; 注释\r\n[系统配置]\r\n用户=zhang\r\n\r\n[服务器]\r\n地址 = "
                                                "http://old\r\n\r\n[其他]\r\na=1\r\n");
    const std::string script = std::string(LANJIE_SOURCE_DIR) + "/scripts/run.sh";
    auto edit = [&](const std::string& args) {
        const std::string command = "bash -c 'source <(sed -n \"/^ini_edit() {/,/^}/p\" \"" + script +
                                    "\"); ini_edit \"" + ini.string() + "\" " + args + "'";
        return std::system(command.c_str());
    };
    ASSERT_EQ(edit("服务器 地址 http://127.0.0.1:8080 set"), 0);
    ASSERT_EQ(edit("系统配置 用户 demo default"), 0);
    ASSERT_EQ(edit("派工师傅 派工人数 3 set"), 0);
    EXPECT_EQ(FromGbk(ReadAll(ini)),
              "; 注释\r\n[系统配置]\r\n用户=zhang\r\n\r\n[服务器]\r\n地址=http://127.0.0.1:8080\r\n\r\n"
              "[其他]\r\na=1\r\n\r\n[派工师傅]\r\n派工人数=3\r\n");

    const auto fresh = folder.Path() / "fresh.ini";
    const std::string command = "bash -c 'source <(sed -n \"/^ini_edit() {/,/^}/p\" \"" + script + "\"); ini_edit \"" +
                                fresh.string() + "\" 服务器 地址 http://x set'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadAll(fresh), Gbk("[服务器]\n地址=http://x\n"));
}

} // namespace
} // namespace lanjie::server::test
