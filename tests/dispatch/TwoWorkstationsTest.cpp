// Two workstations of one unit against the real web service (on SQLite and on PostgreSQL,
// loopback): what one dispatches and completes, the other sees after its synchronisation.

#include "Password.h"
#include "WebServer.h"
#include "common/Patience.h"
#include "common/PgTestCluster.h"

#include "common/ContextFixture.h"
#include "app/SubsystemHooks.h"
#include "orders/Completion.h"
#include "dispatch/DispatchWindow.h"
#include "intake/OrderCreation.h"
#include "orders/DayFile.h"
#include "orders/WebService.h"
#include "platform/GbkQt.h"
#include "settlement/SettlementWindow.h"

#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <memory>

using namespace lanjie;
using namespace lanjie::test;

namespace {

class TwoWorkstations : public ::testing::TestWithParam<server::test::Backend>
{
protected:
    void SetUp() override
    {
        std::string error;
        database = std::make_unique<server::test::TestDatabase>(GetParam(), serviceFolder.Path());
        storage = database->Open(32, &error);
        ASSERT_TRUE(storage) << error;
        ASSERT_EQ(storage->AddUser({"op", "操作员", server::HashPassword("pw", 1000), server::kLevelFullRights, "东院",
                                    "维修中心", ""}),
                  server::WriteResult::Done);
        service = std::make_unique<server::WebServer>(*storage);
        const int port = service->Bind("127.0.0.1", 0);
        ASSERT_GT(port, 0);
        service->Start();
        for (ContextFixture* ws : {&a, &b}) {
            ws->UseService("http://127.0.0.1:" + std::to_string(port));
            ws->config.AppendToList(ConfigFile::System, "派工师傅"_gbk, "派工人数"_gbk, "派工"_gbk, "张三"_gbk);
            ws->LogIn("op"_gbk, "pw"_gbk, "东院"_gbk, "维修中心"_gbk);
            PrepareOrderGrid(ws->ctx->orders);
            InstallSubsystemHooks(*ws->ctx);
        }
    }
    void TearDown() override
    {
        for (ContextFixture* ws : {&a, &b})
            ws->WaitForWorkers();
        if (service)
            service->Stop();
    }

    static void Synchronise(ContextFixture& ws)
    {
        ws.ctx->workers.Start(ws.ctx->hooks.synchronise);
        ws.WaitForWorkers();
    }

    TempDir serviceFolder;
    std::unique_ptr<server::test::TestDatabase> database;
    std::unique_ptr<server::Storage> storage;
    std::unique_ptr<server::WebServer> service;
    ContextFixture a;
    ContextFixture b;
};

TEST_P(TwoWorkstations, DispatchAndCompletionReachTheOtherWorkstation)
{
    // An order taken elsewhere; workstation A gets it with its synchronisation, red.
    const Text callTime = a.clock.NowText();
    ASSERT_TRUE(WebService(a.config, &a.network)
                    .UploadOrder({callTime, "东十病区"_gbk, Text::Ascii("2345"), "12床"_gbk, "水管漏水"_gbk, "东院"_gbk,
                                  "维修中心"_gbk}));
    Synchronise(a);
    OrderStore& gridA = a.ctx->orders;
    ASSERT_EQ(gridA.RowCount(), 2);
    EXPECT_EQ(gridA.CellText(1, 1), callTime);
    EXPECT_EQ(gridA.CellText(1, 6), "未派工"_gbk);
    EXPECT_EQ(gridA.Format(1, 3).background, kOrderRed);

    // A dispatches it.
    a.ctx->mainWindow.selectedOrderRow = 1;
    a.ctx->mainWindow.lastRowIndex = 1;
    bool printChoice = false;
    QPointer<DispatchWindow> window = DispatchWindow::Open(*a.ctx, printChoice);
    a.clock.Set({2024, 3, 9, 8, 10, 0, 0});
    QTest::mouseClick(window->ConfirmButton(), Qt::LeftButton);
    a.WaitForWorkers();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, kPatienceMs));
    EXPECT_EQ(gridA.CellText(1, 9), Text::Ascii("D202403091"));

    // B sees it yellow, with technician, dispatch time and number.
    Synchronise(b);
    OrderStore& gridB = b.ctx->orders;
    ASSERT_EQ(gridB.RowCount(), 2);
    EXPECT_EQ(gridB.CellText(1, 6), "张三"_gbk);
    EXPECT_EQ(gridB.CellText(1, 7), "2024年3月9日8时10分0秒"_gbk);
    EXPECT_EQ(gridB.CellText(1, 8), "未完成"_gbk);
    EXPECT_EQ(gridB.CellText(1, 9), Text::Ascii("D202403091"));
    for (int c = 1; c <= 9; ++c)
        EXPECT_EQ(gridB.Format(1, c).background, kOrderYellow) << c;

    // A completes it; B's row turns to the default background with the completion time.
    a.clock.Set({2024, 3, 9, 9, 45, 30, 0});
    ASSERT_TRUE(StartCompletion(*a.ctx, {}));
    a.WaitForWorkers();
    EXPECT_EQ(gridA.Format(1, 3).background, std::nullopt);
    Synchronise(b);
    EXPECT_EQ(gridB.CellText(1, 8), "2024年3月9日9时45分30秒"_gbk);
    for (int c = 1; c <= 9; ++c)
        EXPECT_EQ(gridB.Format(1, c).background, std::nullopt) << c;
    EXPECT_EQ(gridB.CellText(1, 0), Text::Ascii("1"));
}

// Two operators of one unit take a call each in the same second; each dispatches and completes
// its own order. The service must put every step on the order it was made for, although the
// call times coincide and each order stands in row 1 of its workstation's grid.
TEST_P(TwoWorkstations, SameSecondOrdersEachGetTheirOwnDispatchAndCompletion)
{
    const LocalTime callSecond{2024, 3, 9, 8, 0, 0, 0};
    a.clock.Set(callSecond);
    b.clock.Set(callSecond);
    b.config.AppendToList(ConfigFile::System, "派工师傅"_gbk, "派工人数"_gbk, "派工"_gbk, "李四"_gbk);
    ASSERT_EQ(RunOrderCreation(*a.ctx, {"东十病区"_gbk, Text::Ascii("2345"), "12床"_gbk, "水管漏水"_gbk}, 0), 1);
    ASSERT_EQ(RunOrderCreation(*b.ctx, {"西三病区"_gbk, Text::Ascii("6789"), "5床"_gbk, "灯不亮"_gbk}, 0), 1);
    ASSERT_EQ(a.ctx->orders.CellText(1, 1), b.ctx->orders.CellText(1, 1));

    auto dispatch = [](ContextFixture& ws, const Text& technician, const LocalTime& at) {
        ws.ctx->mainWindow.selectedOrderRow = 1;
        bool printChoice = false;
        QPointer<DispatchWindow> window = DispatchWindow::Open(*ws.ctx, printChoice);
        ASSERT_TRUE(window);
        QComboBox* box = window->TechnicianBox();
        ASSERT_TRUE(box);
        box->setCurrentText(Gbk::toQString(technician));
        ws.clock.Set(at);
        QTest::mouseClick(window->ConfirmButton(), Qt::LeftButton);
        ws.WaitForWorkers();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, kPatienceMs));
        EXPECT_EQ(ws.ctx->orders.CellText(1, 6), technician);
    };
    auto complete = [](ContextFixture& ws, const LocalTime& at) {
        ws.ctx->mainWindow.selectedOrderRow = 1;
        ws.clock.Set(at);
        ASSERT_TRUE(StartCompletion(*ws.ctx, {}));
        ws.WaitForWorkers();
    };
    // B is quicker to dispatch; A completes first.
    dispatch(b, "李四"_gbk, {2024, 3, 9, 8, 2, 0, 0});
    dispatch(a, "张三"_gbk, {2024, 3, 9, 8, 3, 0, 0});
    EXPECT_NE(a.ctx->orders.CellText(1, 9), b.ctx->orders.CellText(1, 9)) << "one number, two jobs";
    complete(a, {2024, 3, 9, 9, 0, 0, 0});
    complete(b, {2024, 3, 9, 9, 30, 0, 0});

    std::map<std::string, server::Order> held;
    storage->OrdersMatching("东院", "维修中心", "2024年3月9日%",
                            [&](const server::Order& o) { held.emplace(o.phone, o); });
    ASSERT_EQ(held.size(), 2u);
    const server::Order& ofA = held.at("2345");
    const server::Order& ofB = held.at("6789");
    EXPECT_EQ(ofA.technician, "张三");
    EXPECT_EQ(ofA.dispatchTime, "2024年3月9日8时3分0秒");
    EXPECT_EQ(ofA.completionTime, "2024年3月9日9时0分0秒");
    EXPECT_EQ(ofB.technician, "李四");
    EXPECT_EQ(ofB.dispatchTime, "2024年3月9日8时2分0秒");
    EXPECT_EQ(ofB.completionTime, "2024年3月9日9时30分0秒");

    // What a synchronisation then shows on A: each row with its own technician and completion.
    Synchronise(a);
    OrderStore& gridA = a.ctx->orders;
    ASSERT_EQ(gridA.RowCount(), 3);
    for (int r = 1; r <= 2; ++r) {
        const bool isA = gridA.CellText(r, 3) == Text::Ascii("2345");
        EXPECT_EQ(gridA.CellText(r, 6), isA ? "张三"_gbk : "李四"_gbk) << r;
        EXPECT_EQ(gridA.CellText(r, 8), isA ? "2024年3月9日9时0分0秒"_gbk : "2024年3月9日9时30分0秒"_gbk) << r;
    }
}

// Two desks take calls, synchronise (which sorts each grid by call time) and dispatch rows in
// turn, as a busy morning goes. Every order gets a number of its own, the same on the slip, in
// both grids, both day files and the service.
TEST_P(TwoWorkstations, InterleavedDispatchesGetDistinctNumbersEverywhere)
{
    for (ContextFixture* ws : {&a, &b})
        ws->clock.Set({2024, 3, 9, 8, 0, 0, 0});
    auto take = [](ContextFixture& ws, int minute, const char* phone, const char* department) {
        ws.clock.Set({2024, 3, 9, 8, minute, 0, 0});
        ASSERT_GE(RunOrderCreation(*ws.ctx, {Text::FromUtf8(department), Text::Ascii(phone), "12床"_gbk, "报修"_gbk}, 0),
                  1);
        ws.WaitForWorkers();
    };
    auto dispatch = [](ContextFixture& ws, int row, int minute) {
        ws.ctx->mainWindow.selectedOrderRow = row;
        bool printChoice = true;
        QPointer<DispatchWindow> window = DispatchWindow::Open(*ws.ctx, printChoice);
        ASSERT_TRUE(window);
        ws.clock.Set({2024, 3, 9, 9, minute, 0, 0});
        QTest::mouseClick(window->ConfirmButton(), Qt::LeftButton);
        ws.WaitForWorkers();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, kPatienceMs));
    };
    // Each desk's first order stands in its row 1; after a synchronisation the later orders of
    // both desks stand in row 3 of each grid.
    take(a, 3, "2303", "骨科");
    dispatch(a, 1, 10);
    take(b, 2, "2302", "心内科");
    dispatch(b, 1, 11);
    Synchronise(a);
    Synchronise(b);
    take(a, 5, "2305", "儿科");
    dispatch(a, 3, 12);
    take(b, 4, "2304", "眼科");
    dispatch(b, 3, 13);
    Synchronise(a);
    Synchronise(b);

    // The service: four numbers of the campus and day, no two alike.
    std::map<std::string, std::string> numberOf; // caller number -> order number
    storage->OrdersMatching("东院", "维修中心", "2024年3月9日%",
                            [&](const server::Order& o) { numberOf[o.phone] = o.orderNumber.value_or(""); });
    ASSERT_EQ(numberOf.size(), 4u);
    std::set<std::string> distinct;
    for (const auto& [phone, number] : numberOf) {
        EXPECT_TRUE(number.starts_with("D20240309") && number.size() > 9) << phone << " " << number;
        distinct.insert(number);
    }
    EXPECT_EQ(distinct.size(), 4u);

    for (ContextFixture* ws : {&a, &b}) {
        // Both grids and both day files name each order by the service's number.
        OrderStore saved;
        dayfile::Load(saved, dayfile::TodayPath(ws->Folder(), ws->clock));
        for (const OrderStore* grid : {static_cast<const OrderStore*>(&ws->ctx->orders), static_cast<const OrderStore*>(&saved)}) {
            ASSERT_EQ(grid->RowCount(), 5);
            for (int r = 1; r <= 4; ++r)
                EXPECT_EQ(grid->CellText(r, 9).ToUtf8(), numberOf.at(grid->CellText(r, 3).ToUtf8())) << r;
        }
    }
    // Each slip printed carries the number its order has everywhere else.
    std::set<std::string> slips;
    for (ContextFixture* ws : {&a, &b}) {
        for (const PrintJob& job : ws->printer.Jobs())
            slips.insert(job.name.toStdString());
    }
    std::set<std::string> expected;
    for (const auto& [phone, number] : numberOf)
        expected.insert("派工单 " + number);
    EXPECT_EQ(slips, expected);
}

// Two desks open 工单结算 at once (on PostgreSQL each through a server of its own on the one
// database): each is handed a repair of its own, each settles and prints its own once, and a
// repair one desk holds is not handed to the other.
TEST_P(TwoWorkstations, EachDeskIsHandedItsOwnRepairAndNothingIsSettledTwice)
{
    std::unique_ptr<server::Storage> otherStorage;
    std::unique_ptr<server::WebServer> otherServer;
    if (GetParam() == server::test::Backend::Postgres) {
        std::string error;
        otherStorage = database->Open(8, &error);
        ASSERT_TRUE(otherStorage) << error;
        otherServer = std::make_unique<server::WebServer>(*otherStorage);
        const int port = otherServer->Bind("127.0.0.1", 0);
        ASSERT_GT(port, 0);
        otherServer->Start();
        b.UseService("http://127.0.0.1:" + std::to_string(port));
    }
    auto addRepair = [&](const std::string& number) {
        server::Repair r;
        r.orderNumber = number;
        r.campus = "东院";
        r.unit = "维修中心";
        r.department = "东十病区";
        r.technician = "张三";
        r.date = "2024年3月9日";
        r.signature = "G0 X110 Y220<>G1 X220 Y220";
        ASSERT_EQ(storage->AddRepair(r), server::WriteResult::Done);
    };
    addRepair("D202403091");
    addRepair("D202403092");

    SettlementCache cacheA;
    SettlementCache cacheB;
    SettlementWindow windowA(*a.ctx, cacheA);
    SettlementWindow windowB(*b.ctx, cacheB);
    windowA.show();
    windowB.show();
    auto idle = [](SettlementWindow& w) { return !w.Fetching() && !w.Saving(); };
    windowA.OnRead();
    windowB.OnRead();
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(windowA) && idle(windowB); }, kPatienceMs));
    ASSERT_TRUE(windowA.Record() && windowB.Record());
    EXPECT_NE(windowA.Record()->orderNumber, windowB.Record()->orderNumber);

    windowA.OnSaveAndPrint();
    windowB.OnSaveAndPrint();
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(windowA) && idle(windowB); }, kPatienceMs));
    a.WaitForWorkers();
    b.WaitForWorkers();
    for (ContextFixture* ws : {&a, &b}) {
        ASSERT_EQ(ws->messages.Shown().size(), 1u);
        EXPECT_EQ(ws->messages.Shown()[0].text, QStringLiteral("工单结算成功"));
        EXPECT_EQ(ws->printer.Jobs().size(), 1u);
    }
    EXPECT_NE(a.printer.Jobs()[0].name, b.printer.Jobs()[0].name);

    // A third repair, drawn at A: B is told nothing waits rather than handed A's.
    addRepair("D202403093");
    windowA.OnRead();
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(windowA); }, kPatienceMs));
    ASSERT_TRUE(windowA.Record());
    windowB.OnRead();
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(windowB); }, kPatienceMs));
    EXPECT_FALSE(windowB.Record());
    EXPECT_EQ(b.messages.Shown().back().text, QStringLiteral("没有新工单信息"));
    // A gives it back (清除): now B gets it.
    windowA.OnClear();
    a.WaitForWorkers();
    windowB.OnRead();
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(windowB); }, kPatienceMs));
    ASSERT_TRUE(windowB.Record());
    EXPECT_EQ(windowB.Record()->orderNumber, QStringLiteral("D202403093"));
    windowA.close();
    windowB.close();
    a.WaitForWorkers();
    b.WaitForWorkers();
    if (otherServer)
        otherServer->Stop();
}

INSTANTIATE_TEST_SUITE_P(Backends, TwoWorkstations, server::test::AllBackends(), server::test::BackendName);

} // namespace
