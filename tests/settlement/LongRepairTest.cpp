// A repair with many materials, one of them not yet in the catalogue, settled through the real
// window against the real department service: the sheet holds until the material has a price,
// then grows to hold every line and is printed on as many pages as it needs.

#include "common/ContextFixture.h"
#include "common/LocalService.h"
#include "common/Patience.h"
#include "settlement/SettlementWindow.h"
#include "SheetText.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace lanjie;
using namespace lanjie::test;
namespace fs = std::filesystem;

namespace {

bool DrawsATotal(const SettlementWindow& window)
{
    for (const auto& item : window.Items()) {
        if (item.kind == WorkSheetItem::Kind::Text && item.text.startsWith(QStringLiteral("合计:")))
            return true;
    }
    return false;
}

} // namespace

TEST(LongRepair, AMaterialWithoutAPriceHoldsTheSheetUntilTheCatalogueHasIt)
{
    LocalService service;
    server::Storage& storage = service.Storage();
    service.AddUser("op", "op-pw", "操作员", server::kLevelFullRights, "东院", "维修中心");
    ASSERT_EQ(storage.SaveConsumable({"水龙头", "维修中心", "15", "10", "10", "slt", ""}), server::WriteResult::Done);
    ASSERT_EQ(storage.SaveConsumable({"阀门", "维修中心", "8", "5", "10", "fm", ""}), server::WriteResult::Done);
    server::Repair repair;
    repair.orderNumber = "D20240309009";
    repair.campus = "东院";
    repair.unit = "维修中心";
    repair.department = "东十病区";
    repair.technician = "张师傅";
    repair.date = "2024年3月9日";
    for (int i = 0; i < 12; ++i)
        repair.materials.push_back({i % 2 ? "阀门" : "水龙头", "1"});
    repair.materials.push_back({"电机", "1"});
    repair.signature = "G0 X110 Y220<>G1 X220 Y220";
    ASSERT_EQ(storage.AddRepair(repair), server::WriteResult::Done);

    ContextFixture fx;
    fx.UseService(service.BaseUrl());
    fx.LogIn("op"_gbk, "op-pw"_gbk, "东院"_gbk, "维修中心"_gbk);
    SettlementCache cache;
    QPointer<SettlementWindow> window = SettlementWindow::Open(*fx.ctx, cache);
    auto read = [&] { return ReadSheet(*window); };
    auto save = [&] {
        QTest::mouseClick(window->SaveButton(), Qt::LeftButton);
        const bool answered = QTest::qWaitFor([&] { return !window->Saving(); }, kPatienceMs);
        fx.WaitForWorkers();
        return answered;
    };
    const fs::path png = fx.Folder() / "Work order" / "D20240309009.png";

    // 电机 has no price: it is marked, there is no total, and the sheet is not settled.
    ASSERT_TRUE(read());
    ASSERT_TRUE(window->Record());
    EXPECT_EQ(window->Unpriced(), QStringList{QStringLiteral("电机")});
    EXPECT_TRUE(Draws(*window, QStringLiteral("电机*1×无单价")));
    EXPECT_FALSE(DrawsATotal(*window));
    EXPECT_TRUE(window->ReadButton()->isEnabled()) << "to price the same repair again";
    ASSERT_TRUE(save());
    ASSERT_EQ(fx.messages.Shown().size(), 1u);
    EXPECT_EQ(fx.messages.Shown()[0].text, QString::fromUtf8(SettlementWindow::kUnpricedUtf8).arg(QStringLiteral("电机")));
    EXPECT_FALSE(fs::exists(png)) << "nothing saved";
    EXPECT_TRUE(fx.printer.Jobs().empty()) << "nothing printed";
    EXPECT_EQ(window->Record()->orderNumber, QStringLiteral("D20240309009")) << "still on the board";

    // The catalogue keeper adds it; 读取 prices the same repair again.
    ASSERT_EQ(storage.SaveConsumable({"电机", "维修中心", "120", "30", "2", "dj", "东院"}), server::WriteResult::Done);
    ASSERT_TRUE(read());
    ASSERT_TRUE(window->Record());
    EXPECT_EQ(window->Record()->orderNumber, QStringLiteral("D20240309009"));
    EXPECT_TRUE(window->Unpriced().isEmpty());
    EXPECT_TRUE(Draws(*window, QStringLiteral("电机*1×120=120元")));
    // 6 × (15 + 10) + 6 × (8 + 5) + (120 + 30)
    EXPECT_TRUE(Draws(*window, QStringLiteral("合计:378.00元")));
    EXPECT_TRUE(Draws(*window, QStringLiteral("叁佰柒拾捌元整")));
    EXPECT_FALSE(window->ReadButton()->isEnabled());
    EXPECT_EQ(window->SheetImage().height(), 544 + 41 * 7) << "thirteen materials: the sheet grew";

    ASSERT_TRUE(save());
    EXPECT_EQ(fx.messages.Shown().back().text, QStringLiteral("工单结算成功"));
    ASSERT_TRUE(fs::exists(png));
    EXPECT_EQ(QImage(QString::fromStdString(png.string())).size(), QSize(1024, 544 + 41 * 7));
    const auto jobs = fx.printer.Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].morePages.size(), 1u) << "two pages of landscape A4";

    // Settled: nothing waits any more.
    ASSERT_TRUE(read());
    EXPECT_EQ(fx.messages.Shown().back().text, QStringLiteral("没有新工单信息"));
    window->close();
    service.Stop();
}
