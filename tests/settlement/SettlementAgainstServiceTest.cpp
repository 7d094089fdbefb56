// The settlement window against the real department web service over its demo data.

#include "common/ContextFixture.h"
#include "common/LocalService.h"
#include "common/Patience.h"
#include "settlement/SettlementWindow.h"
#include "SheetText.h"
#include "ui/PlaceholderEdit.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace lanjie;
using namespace lanjie::test;
namespace fs = std::filesystem;

TEST(SettlementAgainstService, DemoRepairsAreSettledOneAfterAnother)
{
    // The demo seed provides the demo account and the two repairs this test settles.
    LocalService service(LocalService::SeedDemo);

    ContextFixture fx;
    fx.UseService(service.BaseUrl());
    // The demo account's login.
    fx.LogIn("demo"_gbk, "demo"_gbk, "东院"_gbk, "维修中心"_gbk);
    SettlementCache cache;
    QPointer<SettlementWindow> window = SettlementWindow::Open(*fx.ctx, cache);
    auto read = [&] { return ReadSheet(*window); };

    ASSERT_TRUE(read());
    ASSERT_TRUE(window->Record());
    const QString first = window->Record()->orderNumber;
    EXPECT_FALSE(first.isEmpty());
    // Each material line reads name*quantity×unit price=amount. The total is then spelled out in
    // capital numerals.
    EXPECT_TRUE(Draws(*window, QStringLiteral("水龙头*2×15=30元")));
    EXPECT_TRUE(Draws(*window, QStringLiteral("PPR管*3×12.5=37.5元")));
    EXPECT_TRUE(Draws(*window, QStringLiteral("合计:118.50元")));
    EXPECT_TRUE(Draws(*window, QStringLiteral("壹佰壹拾捌元伍角")));
    EXPECT_GE(std::count_if(window->Items().begin(), window->Items().end(),
                            [](const auto& i) { return i.kind == WorkSheetItem::Kind::Stroke; }),
              2)
        << "the signature";

    // The success message appears only after the service took the settlement, with the file and
    // print following on workers.
    QTest::mouseClick(window->SaveButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Saving(); }, kPatienceMs));
    fx.WaitForWorkers();
    ASSERT_EQ(fx.messages.Shown().size(), 1u);
    EXPECT_EQ(fx.messages.Shown()[0].text, QStringLiteral("工单结算成功"));
    const fs::path png = fx.Folder() / "Work order" / (first.toStdString() + ".png");
    EXPECT_TRUE(fs::exists(png));
    // 1024 by 544 is the sheet's base size, enough for these few material lines.
    EXPECT_EQ(QImage(QString::fromStdString(png.string())).size(), QSize(1024, 544));
    EXPECT_EQ(fx.printer.Jobs().size(), 1u);

    // The service hands out the next one: the repair of 心内科, which the department box finds too.
    window->DepartmentBox()->setText(QStringLiteral("心内科"));
    ASSERT_TRUE(read());
    ASSERT_TRUE(window->Record());
    EXPECT_NE(window->Record()->orderNumber, first);
    EXPECT_EQ(window->Record()->unit, QStringLiteral("心内科"));
    EXPECT_TRUE(Draws(*window, QStringLiteral("灯管*2×20=40元")));

    QTest::mouseClick(window->SaveButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Saving(); }, kPatienceMs));
    fx.WaitForWorkers();
    // Nothing waits any more.
    window->DepartmentBox()->ShowPrompt();
    ASSERT_TRUE(read());
    EXPECT_EQ(fx.messages.Shown().back().text, QStringLiteral("没有新工单信息"));
    // When nothing waits, the board keeps no record.
    EXPECT_FALSE(window->Record());

    window->close();
    service.Stop();
}
