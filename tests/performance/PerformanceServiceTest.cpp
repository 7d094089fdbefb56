// The performance window against the real lanjie-server filled by `seed-demo`, as `make run` shows
// it: every demo technician has last month's orders to rate.

#include "performance/PerformanceWindow.h"

#include "common/ContextFixture.h"
#include "common/LocalService.h"
#include "core/Settings.h"
#include "platform/Clock.h"
#include "platform/GbkQt.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace lanjie;
using namespace lanjie::test;

TEST(PerformanceServiceTest, TheDemoTechniciansMonthIsRatedAndKept)
{
    // Starts the service with its demo data seeded, so each technician below has orders for the
    // previous month.
    LocalService service(LocalService::SeedDemo);

    ContextFixture fx;
    // The demo's last month is the month before today's.
    fx.clock.Set(SystemClock().Now());
    // Points the context at the local service, so the fetches below are real requests.
    fx.UseService(service.BaseUrl());
    fx.LogIn("demo"_gbk, "demo"_gbk, "东院"_gbk, "维修中心"_gbk);
    // The drop-down lists the technicians in this setting, so these names must match those in the
    // demo data.
    for (const char* name : {"张师傅", "李师傅", "王师傅"})
        AppendSettingList(fx.config, setting::kTechnicians, Text::FromUtf8(name));
    QPointer<PerformanceWindow> window = PerformanceWindow::Open(*fx.ctx);

    for (const QString& technician : {QStringLiteral("张师傅"), QStringLiteral("李师傅"), QStringLiteral("王师傅")}) {
        SCOPED_TRACE(technician.toStdString());
        window->TechnicianBox()->setCurrentIndex(window->TechnicianBox()->findText(technician));
        // Waits for the fetch that the choice started; only then do the counters and the list hold
        // its answer.
        fx.Settle();
        const int total = window->TotalCounter()->text().toInt();
        EXPECT_GE(total, 10);
        EXPECT_LE(total, 30);
        ASSERT_EQ(window->OrderList()->count(), total);

        // The first shown, then every order rated, the odd ones not qualified.
        QListWidget* list = window->OrderList();
        const QPoint at = list->visualItemRect(list->item(0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        EXPECT_FALSE(window->FirstBox()->text().isEmpty());
        // Even presses rate qualified and odd ones unqualified, so qualified is (total + 1) / 2
        // and unqualified total / 2; 17 orders give 9 and 8.
        for (int i = 0; i < total; ++i)
            QTest::mouseClick(i % 2 ? window->UnqualifiedButton() : window->QualifiedButton(), Qt::LeftButton);
        EXPECT_TRUE(fx.messages.Shown().empty());
        // Every order is rated by now, so this press only warns.
        QTest::mouseClick(window->QualifiedButton(), Qt::LeftButton);
        ASSERT_EQ(fx.messages.Shown().size(), 1u);
        EXPECT_EQ(fx.messages.Shown()[0].text, QStringLiteral("已到最低！"));

        QTest::mouseClick(window->SaveButton(), Qt::LeftButton);
        ASSERT_EQ(fx.messages.Shown().size(), 2u);
        EXPECT_EQ(fx.messages.Shown()[1].text, QStringLiteral("数据保存成功！"));
        const Text section = Gbk::fromQString(technician);
        EXPECT_EQ(fx.config.Read(ConfigFile::Performance, section, "总任务量"_gbk).ToInt(), total);
        EXPECT_EQ(fx.config.Read(ConfigFile::Performance, section, "合 格 量"_gbk).ToInt(), (total + 1) / 2);
        EXPECT_EQ(fx.config.Read(ConfigFile::Performance, section, "不合格量"_gbk).ToInt(), total / 2);
        fx.messages.Clear();
    }

    // The month's file: a header, then each technician's orders and summary.
    QFile csv(QString::fromStdString(
        (fx.Folder() / "绩效" / (Gbk::toQString(window->Period()) + QStringLiteral(".csv")).toStdString()).string()));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(csv.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // One header line, then each technician's order lines plus a summary line; the expected counts
    // are 14, 11 and 17 orders in the order chosen.
    EXPECT_EQ(lines.size(), 1 + (14 + 1) + (11 + 1) + (17 + 1));
    EXPECT_TRUE(lines.back().startsWith(QStringLiteral("王师傅,合计,总任务量 17,")));

    window->close();
    // Background work is drained before the service stops, so no request is left running against a
    // stopped server.
    fx.WaitForWorkers();
    service.Stop();
}
