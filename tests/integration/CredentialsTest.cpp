// The workstation proves who it is on every request to the department service, and what the
// service refuses shows as a failure.
#include "common/ContextFixture.h"
#include "common/LocalService.h"
#include "common/Patience.h"
#include "common/ProgramRun.h"
#include "orders/OrderTableModel.h"
#include "orders/WebService.h"
#include "platform/Clock.h"
#include "ui/RollUpMenu.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>
#include <httplib.h>

#include <QUrl>

#include <mutex>
#include <thread>

using namespace lanjie;
using namespace lanjie::test;

namespace {

// A loopback server that answers every request and keeps what each one carried.
class RecordingServer
{
public:
    // One record per received request: the path, the raw text after the first '?' of the target
    // (empty when there is none), and the Authorization header value (empty when the header is
    // absent).
    struct Seen
    {
        std::string path;
        std::string query;
        std::string authorization;
    };

    // Binds a free loopback port, listens on its own thread and spins until the server reports
    // running, so a request sent right after construction cannot arrive before the listener.
    RecordingServer()
    {
        // GET and POST share this handler. It appends under the lock because httplib calls
        // handlers on its own threads while the test reads through Requests. The query is cut from
        // the raw target, so its bytes and key order stay exactly as sent; for example
        // "/a?x=1&y=2" records "x=1&y=2".
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_lock);
            const std::size_t mark = req.target.find('?');
            m_seen.push_back({req.path, mark == std::string::npos ? "" : req.target.substr(mark + 1),
                              req.get_header_value("Authorization")});
            res.set_content("", "text/html");
        };
        m_server.Get(".*", handler);
        m_server.Post(".*", handler);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    // stop must come before join, because listen_after_bind only returns once the server is
    // stopped; joining first would block for ever.
    ~RecordingServer()
    {
        m_server.stop();
        m_thread.join();
    }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // Returns a copy taken under the lock, so the test can iterate it while later requests still
    // arrive.
    std::vector<Seen> Requests() const
    {
        std::lock_guard lock(m_lock);
        return m_seen;
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::vector<Seen> m_seen;
};

// Sends one request per call, seven in all and always in this order; the tests count on both and
// ignore the replies.
void AskEverything(const WebService& web)
{
    web.UnfinishedOrders("8101"_gbk);
    web.UploadOrder(
        {"2024年3月9日8时0分0秒"_gbk, "东十病区"_gbk, "8101"_gbk, "12床"_gbk, "漏水"_gbk, "东院"_gbk, "维修中心"_gbk});
    web.Synchronise("2024年3月9"_gbk, "东院"_gbk, "维修中心"_gbk);
    web.Statistics("张师傅"_gbk, "2024年3月"_gbk);
    web.SettlementForCampus("东院"_gbk, "维修中心"_gbk);
    web.MarkSettled("D1"_gbk, "维修中心"_gbk);
    web.ConsumablesCatalogue("维修中心"_gbk);
}

} // namespace

TEST(Credentials, EveryRequestCarriesTheLoggedInAccountAndNothingElseChanges)
{
    RecordingServer server;
    ContextFixture fx;
    UseService(fx.Folder(), server.BaseUrl());

    // Local login: nothing to send.
    AskEverything(WebService(fx.config, &fx.network));
    const auto local = server.Requests();
    // Seven, one for each call in AskEverything.
    ASSERT_EQ(local.size(), 7u);
    for (const auto& seen : local)
        EXPECT_EQ(seen.authorization, "") << seen.path;

    // Logged in as 张三 (GBK bytes, as the login sends them) with its password.
    fx.LogIn("张三"_gbk, "p@ss:1"_gbk, "东院"_gbk, "维修中心"_gbk);
    AskEverything(WebService(fx.config, &fx.network));
    const auto all = server.Requests();
    // Records accumulate over both rounds, so entry i of the second round pairs with local[i - 7].
    ASSERT_EQ(all.size(), 14u);
    // base64 of the GBK bytes D5 C5 C8 FD ':' "p@ss:1"
    const std::string expected = "Basic " + QByteArray("\xD5\xC5\xC8\xFD:p@ss:1").toBase64().toStdString();
    for (std::size_t i = 7; i < all.size(); ++i) {
        EXPECT_EQ(all[i].authorization, expected) << all[i].path;
        EXPECT_EQ(all[i].path, local[i - 7].path);
        EXPECT_EQ(all[i].query, local[i - 7].query) << "the keys stay exactly as they were";
    }
    // The password is in no file of the program folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(fx.Folder())) {
        if (!entry.is_regular_file())
            continue;
        EXPECT_EQ(ReadFileBytes(entry.path()).find("p@ss:1"), std::string::npos) << entry.path();
    }
}

TEST(Credentials, ARefusedRequestShowsAsAFailedOne)
{
    LocalService service;
    // Level 2, campus 东院 and unit 维修中心 are the values a successful login copies into the login
    // state.
    service.AddUser("demo", "demo", "演示操作员", 2, "东院", "维修中心");
    ContextFixture fx;
    UseService(fx.Folder(), service.BaseUrl());

    fx.LogIn("demo"_gbk, "demo"_gbk, "东院"_gbk, "维修中心"_gbk);
    EXPECT_EQ(WebService(fx.config, &fx.network).Synchronise("2024年3月9"_gbk, "东院"_gbk, "维修中心"_gbk).outcome,
              RequestOutcome::Answered);
    EXPECT_TRUE(fx.network.IsConnected());

    // Another campus's orders: refused, and the state says not connected.
    const RecordsReply refused =
        WebService(fx.config, &fx.network).Synchronise("2024年3月9"_gbk, "西院"_gbk, "维修中心"_gbk);
    EXPECT_EQ(refused.outcome, RequestOutcome::Refused);
    EXPECT_FALSE(fx.network.IsConnected());

    // A wrong password.
    fx.LogIn("demo"_gbk, "wrong"_gbk, "东院"_gbk, "维修中心"_gbk);
    EXPECT_EQ(WebService(fx.config, &fx.network).Synchronise("2024年3月9"_gbk, "东院"_gbk, "维修中心"_gbk).outcome,
              RequestOutcome::Refused);
    EXPECT_FALSE(fx.network.IsConnected());
}

// The whole program under local login: the service refuses its synchronisation, and the status
// line says that it failed.
TEST(Credentials, UnderLocalLoginTheServiceRefusesAndTheStatusLineSaysSo)
{
    LocalService service;
    service.AddUser("demo", "demo", "演示操作员", 2, "东院", "维修中心");
    ProgramFolder folder;
    UseService(folder.Path(), service.BaseUrl());
    StartUp startUp(folder.Path(), folder.KeyFile());
    MessageBoxAnswerer operatorReads;
    RunProgram(startUp, [&] {
        LoginWindow* login = startUp.Login();
        // Checking the local box makes the login local, so requests carry no credentials and the
        // service refuses the synchronisation.
        login->LocalBox()->setChecked(true);
        QTest::mouseClick(login->LoginButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return startUp.Main() && startUp.Main()->isVisible(); }, kPatienceMs));
        MainWindow* main = startUp.Main();
        // Item (0, 0) of the roll-up menu is 总记录, which starts a synchronisation.
        main->Menu()->ItemButton(0, 0)->click();
        EXPECT_TRUE(WaitForStatus(main, kSyncFailedStatus)) << main->StatusLabel()->text().toStdString();
        EXPECT_FALSE(startUp.Context().network.IsConnected());
        main->close();
    });
}

// 300 orders forged by a client without credentials: none is stored, none reaches the board of a
// logged-in workstation when it synchronises.
TEST(Credentials, ForgedOrdersWithoutCredentialsNeverReachTheBoard)
{
    LocalService service;
    service.AddUser("demo", "demo", "演示操作员", 2, "东院", "维修中心");
    // Builds today's date from the system clock so the seeded order falls on the day the board
    // synchronises. For example, the date part plus "日" and then "8时1分2秒" gives the full time
    // text.
    const std::string today = DatePart(SystemClock().NowText()).ToUtf8() + "日";
    service.AddOrder(today + "8时1分2秒", "内科", "61234", "1门诊楼", "灯不亮");

    ProgramFolder folder;
    UseService(folder.Path(), service.BaseUrl());
    StartUp startUp(folder.Path(), folder.KeyFile());
    MessageBoxAnswerer operatorReads;
    RunProgram(startUp, [&] {
        LogInWithService(startUp, QStringLiteral("demo"), QStringLiteral("demo"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return startUp.Main() && startUp.Main()->isVisible(); }, kPatienceMs));
        MainWindow* main = startUp.Main();
        // Two rows: row 0, which the board's order rows start after, and the one seeded order.
        ASSERT_TRUE(QTest::qWaitFor([main] { return main->Model()->rowCount() == 2; }, kPatienceMs));

        httplib::Client attacker("127.0.0.1", service.Port());
        // Empty exclude and include sets percent-encode every reserved byte of the UTF-8 time
        // text.
        const std::string when =
            QUrl::toPercentEncoding(QString::fromStdString(today + "9时0分0秒"), QByteArray(), QByteArray())
                .toStdString();
        // Sends 300 uploads without an Authorization header, with e running from 9000 to 9299.
        // Each must be answered 401; the failing index is printed.
        for (int i = 0; i < 300; ++i) {
            const std::string query = "/dtzx/scjc.php?q=" + when + "&w=x&e=" + std::to_string(9000 + i) +
                                      "&r=x&t=x&yq=%B6%AB%D4%BA&ks=%CE%AC%D0%DE%D6%D0%D0%C4";
            auto res = attacker.Get(query.c_str());
            ASSERT_TRUE(res);
            ASSERT_EQ(res->status, 401) << i;
        }
        // Storage holds only the order seeded before the run.
        EXPECT_EQ(service.Storage().OrderCount(), 1);

        main->Menu()->ItemButton(0, 0)->click();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // WaitAll with zero time polls without blocking; the test waits for idle workers
                // and the connected status text together.
                return startUp.Context().workers.WaitAll(std::chrono::milliseconds(0)) &&
                       main->StatusLabel()->text() == QStringLiteral("网络数据库已连接！");
            },
            kPatienceMs))
            << main->StatusLabel()->text().toStdString();
        // Still two rows, so none of the sent orders reached the board.
        EXPECT_EQ(main->Model()->rowCount(), 2);
        main->close();
    });
    EXPECT_TRUE(operatorReads.SeenBoxes().empty());
}
