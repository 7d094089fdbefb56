// The whole program through an outage of the real web service: what the operator does while the
// service is away reaches it once it is back, in order and once each, also after a program that
// was killed; a synchronisation meanwhile leaves the operator's own rows alone.

#include "app/SideToolbar.h"
#include "common/LocalService.h"
#include "common/LoopbackServer.h"
#include "common/Patience.h"
#include "common/ProgramRun.h"
#include "core/Outbox.h"
#include "dispatch/DispatchWindow.h"
#include "intake/IntakeWindow.h"
#include "orders/DayFile.h"
#include "orders/OrderTableModel.h"
#include "orders/SpareOrderNumbers.h"
#include "platform/Clock.h"
#include "platform/GbkQt.h"
#include "ui/PlaceholderEdit.h"
#include "ui/RollUpMenu.h"

#include <httplib.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>

using namespace lanjie;
using namespace lanjie::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPassword = "Pw-3141-outage";

// The service's orders of today, as 东院 / 维修中心 has them.
std::vector<server::Order> TodaysOrders(LocalService& service)
{
    std::vector<server::Order> orders;
    service.Storage().OrdersMatching("东院", "维修中心", DatePart(SystemClock().NowText()).ToUtf8() + "日%",
                                     [&](const server::Order& o) { orders.push_back(o); });
    return orders;
}

// The network between the workstation and the service. Requests go on to the service while it
// runs, and what it took (a success status) is recorded in order; while it is stopped a
// connection ends without an answer. Paths can be refused with 503, as an overloaded front would.
class Network
{
public:
    explicit Network(LocalService& service)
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
    // The next `count` requests to the path reach the service, which applies them, but their
    // replies are lost: the connection ends without a byte, as when the service is killed right
    // after its commit or a link drops.
    void LoseReplies(const std::string& path, int count)
    {
        std::lock_guard lock(m_mutex);
        m_lose[path] = count;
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
            if (int& lose = m_lose[target.substr(0, target.find('?'))]; lose > 0) {
                --lose;
                return ServerReply{};
            }
        }
        return HttpReply(result->body,
                         std::to_string(result->status) + " " + (result->reason.empty() ? "Status" : result->reason),
                         "Content-Type: " + result->get_header_value("Content-Type") + "\r\n");
    }

    LocalService& m_service;
    mutable std::mutex m_mutex;
    std::set<std::string> m_refused;
    std::map<std::string, int> m_lose;
    std::vector<std::string> m_taken;
    LoopbackServer m_front;
};

void PrepareFolder(const fs::path& folder, const std::string& serviceBase)
{
    UseService(folder, serviceBase);
    ConfigFiles(folder).AppendToList(ConfigFile::System, "派工师傅"_gbk, "派工人数"_gbk, "派工"_gbk, "张师傅"_gbk);
}

MainWindow* LogIn(StartUp& startUp)
{
    LogInWithService(startUp, QStringLiteral("demo"), QString::fromLatin1(kPassword));
    if (!QTest::qWaitFor([&] { return startUp.Main() && startUp.Main()->isVisible(); }, kPatienceMs))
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return (intake = VisibleWindow<IntakeWindow>()) && intake->Initialised(); },
                                kPatienceMs));
    QPointer<IntakeWindow> window(intake);
    intake->CallerBox()->setText(caller);
    intake->DepartmentBox()->setText(QStringLiteral("内科"));
    intake->ContentBox()->setPlainText(content);
    QTest::mouseClick(intake->CreateButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull() || !window->isVisible(); }, kPatienceMs));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Idle(startUp) && main->Model()->rowCount() == rowsBefore + 1; }, kPatienceMs));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dispatch = VisibleWindow<DispatchWindow>()) != nullptr; }, kPatienceMs));
    QTest::mouseClick(dispatch->ConfirmButton(), Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Idle(startUp) && Cell(main, row, 6) == QStringLiteral("张师傅"); }, kPatienceMs));
}

void CompleteRow(StartUp& startUp, MainWindow* main, int row)
{
    ClickCell(main, row, 0);
    ASSERT_FALSE(main->Toolbar().isNull());
    main->Toolbar()->CompleteButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(startUp) && !Cell(main, row, 8).isEmpty(); }, kPatienceMs));
}

void Synchronise(StartUp& startUp, MainWindow* main)
{
    main->Menu()->ItemButton(0, 0)->click(); // 总记录
    ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(startUp); }, kPatienceMs));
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

class ServiceOutage : public ::testing::Test
{
protected:
    void SetUp() override { service.AddUser("demo", kPassword, "演示操作员", 2, "东院", "维修中心"); }

    LocalService service;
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
        // Nothing here asks the operator anything; a box that came up would hold the test.
        MessageBoxAnswerer operatorReads;
        startUp.OpenStartWindow();
        MainWindow* main = LogIn(startUp);
        ASSERT_TRUE(main);
        // The start-up synchronisation has run: it also took the spare order numbers that carry
        // the dispatch below through the outage.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return Idle(startUp) && fs::exists(SpareNumbersPath(folder.Path())); }, kPatienceMs));

        service.Stop();
        for (const auto& [caller, content] : taken)
            TakeOrder(startUp, main, QString::fromStdString(caller), QString::fromStdString(content));
        DispatchRow(startUp, main, 1);
        CompleteRow(startUp, main, 1);
        EXPECT_EQ(Board(main), taken);
        ASSERT_TRUE(QTest::qWaitFor([&] { return main->StatusLabel()->text().contains(QStringLiteral("待上传 5 条")); },
                                    kPatienceMs))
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
        EXPECT_TRUE(operatorReads.Texts().empty()) << operatorReads.Texts().front().toStdString();
    }
    const std::string kept = ReadFileBytes(Outbox::FilePath(killed.Path()));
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
                       TodaysOrders(service).size() == 3;
            },
            kPatienceMs));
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
    const std::vector<server::Order> held = TodaysOrders(service);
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

// Replies lost after the service applied the request: the outbox sends the upload and the
// reports again with the keys they were made with, and the service holds one order, dispatched
// and completed once.
TEST_F(ServiceOutage, RequestsWhoseRepliesWereLostAreAppliedOnce)
{
    ProgramFolder folder;
    PrepareFolder(folder.Path(), network.Base());
    StartUp startUp(folder.Path(), folder.KeyFile());
    const int code = RunProgram(startUp, [&] {
        MainWindow* main = LogIn(startUp);
        ASSERT_TRUE(main);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(startUp); }, kPatienceMs));
        network.LoseReplies("/dtzx/scjc.php", 2);
        network.LoseReplies("/dtzx/pgsj.php", 1);
        network.LoseReplies("/dtzx/wcsj.php", 1);
        TakeOrder(startUp, main, QStringLiteral("73001"), QStringLiteral("灯不亮"));
        DispatchRow(startUp, main, 1);
        CompleteRow(startUp, main, 1);
        // Each sending pass after a lost reply tries again; 总记录 starts one.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                if (startUp.Context().outbox.WaitingCount() == 0)
                    return true;
                Synchronise(startUp, main);
                return false;
            },
            kPatienceMs));
        main->close();
    });
    EXPECT_EQ(code, 0);

    const std::vector<std::string> arrived = network.TakenOrderRequests();
    int uploads = 0;
    for (const std::string& t : arrived)
        uploads += t.starts_with("/dtzx/scjc.php?");
    EXPECT_EQ(uploads, 3) << "the upload reached the service three times" << network.AllRequests();
    EXPECT_GE(arrived.size(), 7u);
    // Every try of one request carries the key it was made with.
    std::set<std::string> distinct(arrived.begin(), arrived.end());
    EXPECT_EQ(distinct.size(), 3u);
    for (const std::string& t : distinct)
        EXPECT_NE(t.find("&key="), std::string::npos) << t;

    const std::vector<server::Order> held = TodaysOrders(service);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].phone, "73001");
    EXPECT_EQ(held[0].technician.value_or(""), "张师傅");
    EXPECT_TRUE(held[0].completionTime.has_value());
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
        ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(startUp); }, kPatienceMs));

        network.Refuse("/dtzx/scjc.php");
        TakeOrder(startUp, main, QStringLiteral("72001"), QStringLiteral("灯不亮"));
        // Meanwhile another workstation's order reached the service.
        service.AddOrder(DatePart(SystemClock().NowText()).ToUtf8() + "日0时0分1秒", "外科", "73002", "2住院楼",
                         "空调不制冷");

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
