// The whole program through an outage of the real web service: what the operator does while the
// service is away reaches it once it is back, in order and once each, also after a program that
// was killed; a synchronisation meanwhile leaves the operator's own rows alone.

#include "Password.h"
#include "SqliteStorage.h"
#include "WebServer.h"

#include "app/SideToolbar.h"
#include "common/ProgramRun.h"
#include "core/Outbox.h"
#include "orders/DayFile.h"
#include "dispatch/DispatchWindow.h"
#include "intake/IntakeWindow.h"
#include "orders/OrderTableModel.h"
#include "platform/Clock.h"
#include "platform/GbkQt.h"
#include "ui/PlaceholderEdit.h"
#include "ui/RollUpMenu.h"
#include "common/LoopbackServer.h"

#include <httplib.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>

using namespace lanjie;
using namespace lanjie::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPassword = "Pw-3141-outage";

// The real service over a database that outlives it: stopped and started again.
class Service
{
public:
    explicit Service(fs::path database) : m_database(std::move(database)) {}
    ~Service() { Stop(); }

    void Start()
    {
        std::string error;
        m_storage = server::SqliteStorage::Open(m_database, &error);
        ASSERT_TRUE(m_storage) << error;
        m_server = std::make_unique<server::WebServer>(*m_storage);
        const int port = m_server->Bind("127.0.0.1", 0);
        ASSERT_GT(port, 0);
        m_server->Start();
        m_port = port;
    }
    void Stop()
    {
        m_port = 0;
        if (m_server)
            m_server->Stop();
        m_server.reset();
        m_storage.reset();
    }
    int Port() const { return m_port; }
    server::Storage& Storage() { return *m_storage; }

    std::vector<server::Order> TodaysOrders()
    {
        std::vector<server::Order> orders;
        m_storage->OrdersMatching("东院", "维修中心", DatePart(SystemClock().NowText()).ToUtf8() + "日%",
                                  [&](const server::Order& o) { orders.push_back(o); });
        return orders;
    }

private:
    fs::path m_database;
    std::unique_ptr<server::SqliteStorage> m_storage;
    std::unique_ptr<server::WebServer> m_server;
    std::atomic<int> m_port{0};
};

// The network between the workstation and the service. Requests go on to the service while it
// runs, and what it took (a success status) is recorded in order; while it is stopped a
// connection ends without an answer. Paths can be refused with 503, as an overloaded front would.
class Network
{
public:
    explicit Network(Service& service)
        : m_service(service), m_front([this](const RecordedRequest& r) { return Pass(r); })
    {
    }
    std::string Base() const { return m_front.Base(); }
    void Refuse(const std::string& path)
    {
        std::lock_guard lock(m_mutex);
        m_refused.insert(path);
    }
    void RefuseNothing()
    {
        std::lock_guard lock(m_mutex);
        m_refused.clear();
    }
    // Targets of the requests the service took, to the order road's paths.
    std::vector<std::string> TakenOrderRequests() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> out;
        for (const std::string& t : m_taken)
            if (t.starts_with("/dtzx/scjc.php") || t.starts_with("/dtzx/pgsj.php") || t.starts_with("/dtzx/wcsj.php"))
                out.push_back(t);
        return out;
    }
    std::string AllRequests() const
    {
        std::string all;
        for (const auto& r : m_front.Requests())
            all += r.raw;
        return all;
    }

private:
    ServerReply Pass(const RecordedRequest& r)
    {
        const std::string line = r.RequestLine();
        const std::size_t from = line.find(' ') + 1;
        const std::string target = line.substr(from, line.rfind(' ') - from);
        {
            std::lock_guard lock(m_mutex);
            if (m_refused.count(target.substr(0, target.find('?'))))
                return HttpReply("", "503 Service Unavailable");
        }
        const int port = m_service.Port();
        if (port == 0)
            return ServerReply{}; // nobody there: the connection ends without a byte
        httplib::Client client("127.0.0.1", port);
        client.set_url_encode(false);
        httplib::Headers headers;
        for (const std::string& h : r.HeaderLines()) {
            const std::size_t colon = h.find(':');
            const std::string name = h.substr(0, colon);
            if (colon != std::string::npos && (name == "Authorization" || name == "Content-Type"))
                headers.emplace(name, h.substr(colon + 2));
        }
        const bool post = line.starts_with("POST");
        auto result = post ? client.Post(target, headers, r.body, "application/x-www-form-urlencoded")
                           : client.Get(target, headers);
        if (!result)
            return ServerReply{};
        if (result->status >= 200 && result->status < 300) {
            std::lock_guard lock(m_mutex);
            m_taken.push_back(target);
        }
        return HttpReply(result->body,
                         std::to_string(result->status) + " " + (result->reason.empty() ? "Status" : result->reason),
                         "Content-Type: " + result->get_header_value("Content-Type") + "\r\n");
    }

    Service& m_service;
    mutable std::mutex m_mutex;
    std::set<std::string> m_refused;
    std::vector<std::string> m_taken;
    LoopbackServer m_front;
};

void PrepareFolder(const fs::path& folder, const std::string& serviceBase)
{
    ConfigFiles config(folder);
    config.Write(ConfigFile::System, "服务器"_gbk, "地址"_gbk, Text::Ascii(serviceBase));
    config.AppendToList(ConfigFile::System, "派工师傅"_gbk, "派工人数"_gbk, "派工"_gbk, "张师傅"_gbk);
}

MainWindow* LogIn(StartUp& startUp)
{
    LoginWindow* login = startUp.Login();
    login->AccountBox()->setText(QStringLiteral("demo"));
    login->PasswordBox()->setText(QString::fromLatin1(kPassword));
    QTest::mouseClick(login->LoginButton(), Qt::LeftButton);
    login->OnLoginTimer();
    if (!QTest::qWaitFor([&] { return startUp.Main() && startUp.Main()->isVisible(); }, 10000))
        return nullptr;
    return startUp.Main();
}

bool Idle(StartUp& startUp)
{
    return startUp.Context().workers.WaitAll(std::chrono::milliseconds(0));
}

template <typename W> W* VisibleWindow()
{
    for (QWidget* w : QApplication::allWidgets())
        if (auto* found = qobject_cast<W*>(w); found && found->isVisible())
            return found;
    return nullptr;
}

// An order as the operator takes it: a call listed, the intake window, 确定并下单.
void TakeOrder(StartUp& startUp, MainWindow* main, const QString& caller, const QString& content)
{
    const int rowsBefore = main->Model()->rowCount();
    main->InsertPendingCall(caller);
    main->StartIntakeTimer(0);
    IntakeWindow* intake = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (intake = VisibleWindow<IntakeWindow>()) && intake->Initialised(); }, 10000));
    QPointer<IntakeWindow> window(intake);
    intake->CallerBox()->setText(caller);
    intake->DepartmentBox()->setText(QStringLiteral("内科"));
    intake->ContentBox()->setPlainText(content);
    QTest::mouseClick(intake->CreateButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull() || !window->isVisible(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(startUp) && main->Model()->rowCount() == rowsBefore + 1; }, 10000));
}

void ClickCell(MainWindow* main, int row, int column)
{
    QTableView* grid = main->Grid();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(row, column)).center());
}

QString Cell(MainWindow* main, int row, int column)
{
    return main->Model()->index(row, column).data().toString();
}

void DispatchRow(StartUp& startUp, MainWindow* main, int row)
{
    ClickCell(main, row, 0);
    ASSERT_FALSE(main->Toolbar().isNull());
    main->Toolbar()->DispatchButton()->click();
    DispatchWindow* dispatch = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dispatch = VisibleWindow<DispatchWindow>()) != nullptr; }, 5000));
    QTest::mouseClick(dispatch->ConfirmButton(), Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Idle(startUp) && Cell(main, row, 6) == QStringLiteral("张师傅"); }, 10000));
}

void CompleteRow(StartUp& startUp, MainWindow* main, int row)
{
    ClickCell(main, row, 0);
    ASSERT_FALSE(main->Toolbar().isNull());
    main->Toolbar()->CompleteButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(startUp) && !Cell(main, row, 8).isEmpty(); }, 10000));
}

void Synchronise(StartUp& startUp, MainWindow* main)
{
    main->Menu()->ItemButton(0, 0)->click(); // 总记录
    ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(startUp); }, 10000));
    QCoreApplication::processEvents(); // the status line's texts, queued from the worker
}

using Orders = std::map<std::string, std::string>; // caller number -> content, UTF-8

// The orders of the board.
Orders Board(MainWindow* main)
{
    Orders rows;
    for (int r = 1; r < main->Model()->rowCount(); ++r)
        rows[Cell(main, r, 3).toStdString()] = Cell(main, r, 5).toStdString();
    return rows;
}

// The same of today's day file.
Orders DayFile(const fs::path& folder)
{
    OrderStore store;
    dayfile::Load(store, dayfile::TodayPath(folder, SystemClock()));
    Orders rows;
    for (int r = 1; r < store.RowCount(); ++r)
        rows[store.CellText(r, 3).ToUtf8()] = store.CellText(r, 5).ToUtf8();
    return rows;
}

std::string ReadFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ServiceOutage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        service.Start();
        server::User user;
        user.account = "demo";
        user.name = "演示操作员";
        user.passwordHash = server::HashPassword(kPassword, 1000);
        user.level = 2;
        user.campus = "东院";
        user.unit = "维修中心";
        service.Storage().AddUser(user);
    }

    TempDir serviceFolder;
    Service service{serviceFolder / "service.db"};
    Network network{service};
};

TEST_F(ServiceOutage, WhatWasDoneWhileTheServiceWasAwayArrivesAfterAKilledProgramStartsAgain)
{
    ProgramFolder folder;
    PrepareFolder(folder.Path(), network.Base());
    const Orders taken = {{"72001", "灯不亮"}, {"72002", "水管漏水"}, {"72003", "门锁坏了"}};
    TempDir killed; // the program folder as a kill -9 leaves it
    {
        StartUp startUp(folder.Path(), folder.KeyFile());
        startUp.OpenStartWindow();
        MainWindow* main = LogIn(startUp);
        ASSERT_TRUE(main);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(startUp); }, 10000));

        service.Stop();
        for (const auto& [caller, content] : taken)
            TakeOrder(startUp, main, QString::fromStdString(caller), QString::fromStdString(content));
        DispatchRow(startUp, main, 1);
        CompleteRow(startUp, main, 1);
        EXPECT_EQ(Board(main), taken);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return main->StatusLabel()->text().contains(QStringLiteral("待上传 5 条")); }, 5000))
            << main->StatusLabel()->text().toStdString();

        // 总记录 during the outage: the rows stay as they are.
        std::vector<QString> before;
        for (int r = 1; r < main->Model()->rowCount(); ++r)
            for (int c = 0; c <= 9; ++c)
                before.push_back(Cell(main, r, c));
        Synchronise(startUp, main);
        std::vector<QString> after;
        for (int r = 1; r < main->Model()->rowCount(); ++r)
            for (int c = 0; c <= 9; ++c)
                after.push_back(Cell(main, r, c));
        EXPECT_EQ(after, before);
        EXPECT_EQ(main->StatusLabel()->text().toStdString(), "待上传 5 条，暂不同步");

        // The files as they are now are what a killed program leaves behind.
        fs::copy(folder.Path(), killed.Path(), fs::copy_options::recursive);
    }
    const std::string kept = ReadFile(Outbox::FilePath(killed.Path()));
    EXPECT_EQ(kept.find(kPassword), std::string::npos);
    EXPECT_EQ(kept.find("Authorization"), std::string::npos);
    EXPECT_TRUE(network.TakenOrderRequests().empty()) << "the service was away";

    service.Start();
    StartUp startUp(killed.Path(), killed / "password.key");
    MessageBoxAnswerer operatorReads;
    const int code = RunProgram(startUp, [&] {
        MainWindow* main = LogIn(startUp);
        ASSERT_TRUE(main);
        // The start-up synchronisation sends what waits, then fills the board from the service.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return Idle(startUp) && startUp.Context().outbox.WaitingCount() == 0 &&
                       service.TodaysOrders().size() == 3;
            },
            15000));
        EXPECT_EQ(Board(main), taken);
        main->close();
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(operatorReads.SeenBoxes().empty());

    // All five, in the order they were made, once each.
    const std::vector<std::string> arrived = network.TakenOrderRequests();
    ASSERT_EQ(arrived.size(), 5u) << network.AllRequests();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(arrived[i].starts_with("/dtzx/scjc.php?")) << arrived[i];
    EXPECT_TRUE(arrived[3].starts_with("/dtzx/pgsj.php?"));
    EXPECT_TRUE(arrived[4].starts_with("/dtzx/wcsj.php?"));
    // As the outbox kept them.
    for (const std::string& t : arrived)
        EXPECT_NE(kept.find(" " + t + "\n"), std::string::npos) << t;
    EXPECT_FALSE(fs::exists(Outbox::FilePath(killed.Path())));

    // The service holds each order once, the first one dispatched and completed.
    const std::vector<server::Order> held = service.TodaysOrders();
    ASSERT_EQ(held.size(), 3u);
    for (const server::Order& o : held) {
        ASSERT_TRUE(taken.count(o.phone)) << o.phone;
        EXPECT_EQ(o.content, taken.at(o.phone));
        const bool first = o.phone == "72001";
        EXPECT_EQ(o.technician.has_value(), first) << o.phone;
        EXPECT_EQ(o.completionTime.has_value(), first) << o.phone;
    }
    EXPECT_EQ(DayFile(killed.Path()), taken);
}

// Uploads the service does not take while its synchronisation still answers (an overloaded
// front): 总记录 must not write the service's orders over the operator's own.
TEST_F(ServiceOutage, ASynchronisationWhileAnUploadWaitsLeavesTheOperatorsRows)
{
    ProgramFolder folder;
    PrepareFolder(folder.Path(), network.Base());
    StartUp startUp(folder.Path(), folder.KeyFile());
    const int code = RunProgram(startUp, [&] {
        MainWindow* main = LogIn(startUp);
        ASSERT_TRUE(main);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(startUp); }, 10000));

        network.Refuse("/dtzx/scjc.php");
        TakeOrder(startUp, main, QStringLiteral("72001"), QStringLiteral("灯不亮"));
        // Meanwhile another workstation's order reached the service.
        server::Order other;
        other.callTime = DatePart(SystemClock().NowText()).ToUtf8() + "日0时0分1秒";
        other.department = "外科";
        other.phone = "73002";
        other.location = "2住院楼";
        other.content = "空调不制冷";
        other.campus = "东院";
        other.unit = "维修中心";
        service.Storage().AddOrder(other);

        Synchronise(startUp, main);
        const Orders own = {{"72001", "灯不亮"}};
        EXPECT_EQ(Board(main), own);
        EXPECT_EQ(DayFile(folder.Path()), own);
        EXPECT_EQ(main->StatusLabel()->text().toStdString(), "待上传 1 条，暂不同步");

        // Once the upload goes through, the board shows both.
        network.RefuseNothing();
        Synchronise(startUp, main);
        const Orders both = {{"72001", "灯不亮"}, {"73002", "空调不制冷"}};
        EXPECT_EQ(Board(main), both);
        EXPECT_EQ(DayFile(folder.Path()), both);
        EXPECT_EQ(startUp.Context().outbox.WaitingCount(), 0);
        main->close();
    });
    EXPECT_EQ(code, 0);
}

} // namespace
