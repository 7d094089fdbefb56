// The built lanjie-server program: seeded, served on a free port, stopped by SIGTERM.

#include "ServerFixture.h"
#include "ServerProcess.h"
#include "common/Files.h"

#include <cstdio>
#include <fstream>

namespace lanjie::server::test {
namespace {

class Program : public ::testing::TestWithParam<Backend>
{
};

TEST_P(Program, SeedServeAndStopCleanly)
{
    TempFolder folder;
    TestDatabase database(GetParam(), folder.Path());
    const std::string program = ServerProgram();
    const std::string db = database.DbOption();
    const std::string seed = "printf 'pw\\n' | '" + program + "' seed-demo --db '" + db + "' >/dev/null";
    ASSERT_EQ(std::system(seed.c_str()), 0);

    const int port = FreePort();
    ASSERT_GT(port, 0);
    const auto output = folder.Path() / "serve.out";
    ServerProcess server;
    ASSERT_TRUE(server.Start({"--db", db}, port, output.string()));
    httplib::Client client("127.0.0.1", port);
    auto res = client.Get("/dtzx/yzkh.php?index=demo");
    ASSERT_TRUE(res);
    EXPECT_EQ(FromGbk(res->body), "demo~~~~~;<br></html>");
    res = client.Get("/dtzx/yzkh.php?index=demo", {{"Authorization", "Basic ZGVtbzpwdw=="}}); // demo:pw
    ASSERT_TRUE(res);
    EXPECT_EQ(FromGbk(res->body), "demo~演示操作员~pw~2~东院~维修中心;<br></html>");

    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0);
    // The log names the database, never the password a PostgreSQL URI carries.
    const std::string log = lanjie::test::ReadFileBytes(output);
    EXPECT_NE(log.find("lanjie-server: serving "), std::string::npos) << log;
    if (GetParam() == Backend::Postgres) {
        const std::string password = db.substr(db.find(':', 13) + 1, db.find('@') - db.find(':', 13) - 1);
        ASSERT_FALSE(password.empty());
        EXPECT_EQ(log.find(password), std::string::npos) << log;
        EXPECT_NE(log.find("PostgreSQL database"), std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, Program, AllBackends(), BackendName);

} // namespace
} // namespace lanjie::server::test

namespace lanjie::server::test {
namespace {

std::string ReadAll(const std::filesystem::path& file)
{
    return lanjie::test::ReadFileBytes(file);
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
