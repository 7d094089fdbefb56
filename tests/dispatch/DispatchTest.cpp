/*
 * Drives the dispatch window end to end through the order fixture: each test opens a
 * DispatchWindow on the shared context, presses its confirm button or calls OnConfirm, then waits
 * for the window to close. It then checks the order store, the saved day file, the requests the
 * loopback server recorded, the played sounds and the fake printer's jobs. The fixture seeds two
 * technicians and two orders and selects grid row 2, so row 2 is the order most tests dispatch.
 * The window writes the print choice back into a bool the fixture owns, so reopening the window
 * shows whether the choice carried over. Several tests hold the order store lock to see what a
 * dispatch does before and while it owns it.
 */
#include "dispatch/Dispatch.h"
#include "dispatch/DispatchSlip.h"
#include "dispatch/DispatchWindow.h"

#include "common/OrderFixture.h"
#include "common/Patience.h"
#include "platform/GbkQt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <regex>

using namespace lanjie;
using namespace lanjie::test;

namespace {

class DispatchTest : public OrderFixture
{
protected:
    DispatchTest()
    {
        // Both names go into the 派工 list under the technician count key; the opening test expects
        // exactly these two entries in the box, with the first one shown.
        for (const char* name : {"张三", "李四"})
            fx.config.AppendToList(ConfigFile::System, "派工师傅"_gbk, "派工人数"_gbk, "派工"_gbk,
                                   Text::FromUtf8(name));
        // Orders are appended after header row 0, so these become rows 1 and 2.
        AddOrder("内科病区", "8101病区", "空调不制冷", "2024年3月9日7时0分0秒");
        // The content holds a CRLF: the window's field shows it as a bare line feed, while the
        // report sends it as stored.
        AddOrder("东十病区", "12床", "水管漏水\r\n请带扳手", "2024年3月9日8时0分1秒");
        // Row 2 is the row the window opens for; RoutineMarksTheRowItWasGivenAndStylesTheLastRow
        // moves the selection afterwards and still expects row 2 to be marked.
        fx.ctx->mainWindow.selectedOrderRow = 2;
    }
    ~DispatchTest() override
    {
        // window is a QPointer, so it is null once the window has been deleted after a dispatch;
        // only a window still alive is closed here.
        if (window)
            window->close();
    }

    DispatchWindow* Open()
    {
        // The window writes the operator's print choice into printChoice at confirm, and the next
        // Open starts its check box from that value.
        window = new DispatchWindow(*fx.ctx, printChoice);
        window->show();
        return window;
    }
    // Clicks "确认并派工" and waits until the worker is done and the window has had its say.
    void Confirm()
    {
        QTest::mouseClick(window->ConfirmButton(), Qt::LeftButton);
        Settle();
    }
    bool WaitClosed()
    {
        // Gives false if the window is still alive after kPatienceMs, so ASSERT_TRUE(WaitClosed())
        // stops the test instead of checking a half-done dispatch.
        return QTest::qWaitFor([this] { return window.isNull(); }, kPatienceMs);
    }

    // Starts false, so the first window of every test opens with its print box clear.
    bool printChoice = false;
    QPointer<DispatchWindow> window;
};

TEST_F(DispatchTest, OpensWithTheOrderTechniciansAndNumber)
{
    Open();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("岚捷平台"));
    EXPECT_EQ(window->size(), QSize(655, 502));
    EXPECT_EQ(window->DepartmentField()->text(), QStringLiteral("东十病区"));
    EXPECT_EQ(window->LocationField()->text(), QStringLiteral("12床"));
    EXPECT_EQ(window->ContentField()->toPlainText(), QStringLiteral("水管漏水\n请带扳手"));
    ASSERT_EQ(window->TechnicianBox()->count(), 2);
    EXPECT_EQ(window->TechnicianText(), QStringLiteral("张三"));
    EXPECT_EQ(window->TechnicianBox()->height(), 50);
    EXPECT_FALSE(window->PrintChoice()->isChecked());
    EXPECT_EQ(window->PrintChoice()->text(), QStringLiteral("是否打印派工单"));
    EXPECT_EQ(window->ConfirmButton()->text(), QStringLiteral("确认并派工"));
    EXPECT_TRUE(window->OrderNumber().Empty()) << "the number is given at the dispatch";
}

TEST_F(DispatchTest, DispatchMarksSavesReportsAndNotifies)
{
    Open();
    window->TechnicianBox()->setCurrentIndex(1);
    // The operator may correct the department before dispatching: the slip takes the field, the
    // grid keeps the order as it was taken.
    window->DepartmentField()->setText(QStringLiteral("东十一病区"));
    // With a fixed clock, column 7 and the report's s field take this instant. The number is the
    // campus initial, this date and sequence 1 for the day's first dispatch.
    fx.clock.Set({2024, 3, 9, 9, 30, 0, 0});
    Confirm();
    ASSERT_TRUE(WaitClosed());

    const Text number = Text::Ascii("D202403091");
    const Text now = "2024年3月9日9时30分0秒"_gbk;

    const OrderStore& store = fx.ctx->orders;
    // Column 6 takes the technician at index 1, column 7 the clock text and column 9 the number.
    // Column 2 keeps the department as taken, not the edited field.
    EXPECT_EQ(store.CellText(2, 6), "李四"_gbk);
    EXPECT_EQ(store.CellText(2, 7), now);
    EXPECT_EQ(store.CellText(2, 9), number);
    EXPECT_EQ(store.CellText(2, 2), "东十病区"_gbk);
    // Columns 1 to 9 of the dispatched row turn yellow, column 0 keeps the header grey, and row 1
    // keeps the red of an undispatched order.
    for (int c = 1; c <= 9; ++c)
        EXPECT_EQ(store.Format(2, c).background, kOrderYellow) << c;
    EXPECT_EQ(store.Format(2, 0).background, kHeaderGrey);
    EXPECT_EQ(store.Format(1, 1).background, kOrderRed) << "other rows stay as they were";

    // The day file holds the dispatched row.
    const std::vector<OrderRow> saved = SavedRows();
    // Header plus both orders are saved, with the dispatched row equal cell for cell to the
    // store's row 2.
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[2], store.Row(2));

    // Report, sound.
    // The report as the service reads it, then the key it was kept with in the outbox.
    const std::vector<std::string> reports = RequestsTo("/dtzx/pgsj.php");
    ASSERT_EQ(reports.size(), 1u);
    // Fields, GBK-encoded: a is the technician, s the dispatch time, d the order's call time, f
    // the number, ks the login unit, e 2345, w the grid's department (not the edited one), r the
    // location, t the content with its CRLF.
    const std::string report = "GET /dtzx/pgsj.php?a=" + Gbk("李四"_gbk) + "&s=" + Gbk(now) + "&d=" +
                               Gbk("2024年3月9日8时0分1秒"_gbk) + "&f=D202403091&ks=" + Gbk("维修中心"_gbk) +
                               "&e=2345&w=" + Gbk("东十病区"_gbk) + "&r=" + Gbk("12床"_gbk) + "&t=" +
                               Gbk("水管漏水\r\n请带扳手"_gbk) + "&key=";
    EXPECT_EQ(reports[0].substr(0, report.size()), report);
    // Whatever follows key= must be 32 lowercase hex digits and then the protocol, so only its
    // form is checked.
    EXPECT_TRUE(std::regex_match(reports[0].substr(report.size()), std::regex("[0-9a-f]{32} HTTP/1\\.1")))
        << reports[0];
    ASSERT_EQ(fx.sound.Played().size(), 1u);
    // Exactly one sound per dispatch, taken from the fixture's folder.
    EXPECT_EQ(fx.sound.Played()[0], fx.Folder() / "提示音.MP3");
    EXPECT_TRUE(fx.printer.Jobs().empty()) << "print choice not ticked";
}

TEST_F(DispatchTest, SlipShownWithoutPrintingAndPrintedWhenTicked)
{
    // Unticked: the slip box shows the slip (the routine's own text), nothing is printed.
    Open();
    QString shown;
    QPlainTextEdit* box = window->SlipBox();
    // textChanged also fires when the box is cleared, so only non-empty text is kept; shown is
    // left holding the slip as last displayed before the window closed.
    QObject::connect(box, &QPlainTextEdit::textChanged, box, [&shown, box] {
        if (!box->toPlainText().isEmpty())
            shown = box->toPlainText();
    });
    Confirm();
    ASSERT_TRUE(WaitClosed());
    // The slip's CRLFs appear as bare line feeds in the box.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("D202403091\n========================\n张三\n")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral(" 精  诚  服  务\n\n 岚  捷  平  台\n")));
    EXPECT_TRUE(fx.printer.Jobs().empty());

    // Ticked: one job, the slip laid out in the slip font.
    Open();
    window->PrintChoice()->setChecked(true);
    Confirm();
    ASSERT_TRUE(WaitClosed());
    ASSERT_EQ(fx.printer.Jobs().size(), 1u);
    const PrintJob job = fx.printer.Jobs()[0];
    EXPECT_EQ(job.font, SlipFont());
    const auto texts = fx.printer.Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front().text, QStringLiteral("D202403091"));
    // y 50 is the first step of the slip layout, so the first line sits one step below the top.
    EXPECT_EQ(texts.front().y, 50);
    EXPECT_EQ(texts.back().text, QStringLiteral(" 岚  捷  平  台"));
}

TEST_F(DispatchTest, PrintChoiceIsRememberedAtConfirm)
{
    Open();
    window->PrintChoice()->setChecked(true);
    // Closing without confirming leaves printChoice false, so the next window opens unticked.
    window->close(); // closing without dispatching remembers nothing
    Open();
    EXPECT_FALSE(window->PrintChoice()->isChecked());
    window->PrintChoice()->setChecked(true);
    Confirm();
    ASSERT_TRUE(WaitClosed());
    EXPECT_TRUE(printChoice);
    Open();
    EXPECT_TRUE(window->PrintChoice()->isChecked());
    // Unticking and confirming stores false again, so the box follows the last confirm either way.
    window->PrintChoice()->setChecked(false);
    Confirm();
    ASSERT_TRUE(WaitClosed());
    Open();
    EXPECT_FALSE(window->PrintChoice()->isChecked());
}

TEST_F(DispatchTest, LocalLoginSendsNoReportButDoesTheRest)
{
    // Local login with no campus sends no report, and the number is just the date and sequence 1,
    // without a campus initial.
    fx.ctx->login.localLogin = true;
    fx.ctx->login.campus = Text();
    Open();
    window->PrintChoice()->setChecked(true);
    Confirm();
    ASSERT_TRUE(WaitClosed());
    EXPECT_TRUE(server.Requests().empty());
    // One desk alone: the day's first number (no campus, no initial).
    EXPECT_EQ(fx.ctx->orders.CellText(2, 9), Text::Ascii("202403091"));
    EXPECT_EQ(fx.ctx->orders.Format(2, 5).background, kOrderYellow);
    EXPECT_EQ(SavedRows().at(2)[9].text, Text::Ascii("202403091"));
    EXPECT_EQ(fx.sound.Played().size(), 1u);
    EXPECT_EQ(fx.printer.Jobs().size(), 1u);
}

TEST_F(DispatchTest, NoTechnicianStopsEarlyAndReleasesTheLock)
{
    // A technician count of 0 leaves the box empty, so only the placeholder prompt shows.
    fx.config.Write(ConfigFile::System, "派工师傅"_gbk, "派工人数"_gbk, Text::Ascii("0"));
    Open();
    EXPECT_EQ(window->TechnicianBox()->count(), 0);
    EXPECT_EQ(window->TechnicianText(), QStringLiteral("请选择派工师傅！"));
    EXPECT_EQ(window->TechnicianBox()->placeholderText(), QStringLiteral("请选择派工师傅！"));
    window->PrintChoice()->setChecked(true);
    // The confirm stops before any dispatch step: there is no slip, number, day file, request,
    // sound or print job, and the row stays red.
    Confirm();
    EXPECT_FALSE(window.isNull()) << "the window stays open";
    EXPECT_TRUE(window->SlipBox()->toPlainText().isEmpty());
    EXPECT_TRUE(fx.ctx->orders.CellText(2, 9).Empty());
    EXPECT_EQ(fx.ctx->orders.Format(2, 5).background, kOrderRed);
    EXPECT_FALSE(std::filesystem::exists(dayfile::TodayPath(fx.Folder(), fx.clock)));
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(fx.sound.Played().empty());
    EXPECT_TRUE(fx.printer.Jobs().empty());
    EXPECT_TRUE(printChoice) << "the choice is remembered before the check";
    // try_to_lock succeeds, so the lock is free again after the early stop and later dispatches
    // are not blocked.
    std::unique_lock lock(fx.ctx->orders.Lock(), std::try_to_lock);
    EXPECT_TRUE(lock.owns_lock());
}

TEST_F(DispatchTest, WaitsForTheOrderStoreLockAndHoldsItToTheSound)
{
    Open();
    // Another routine holds the lock: the dispatch has not begun, not even the slip.
    std::unique_lock held(fx.ctx->orders.Lock());
    // With the test holding the lock, OnConfirm leaves the slip box and column 9 empty for 100 ms,
    // which shows the routine takes the lock before its first step.
    window->OnConfirm();
    QTest::qWait(100);
    EXPECT_TRUE(window->SlipBox()->toPlainText().isEmpty());
    EXPECT_TRUE(fx.ctx->orders.CellText(2, 9).Empty());

    // While the dispatch runs, the lock is taken from the first step to the sound: the report,
    // the last step before the sound, still finds it held.
    std::atomic<bool> lockedAtReport = false;
    // The callback tries the lock only for the report request; a failed try means the dispatch
    // still holds it. lockedAtReport is atomic because the callback writes it and the test reads
    // it.
    onRequest = [&](const RecordedRequest& r) {
        if (r.RequestLine().find("/dtzx/pgsj.php") == std::string::npos)
            return;
        std::unique_lock probe(fx.ctx->orders.Lock(), std::try_to_lock);
        lockedAtReport = !probe.owns_lock();
    };
    // Releasing the lock lets the waiting dispatch run to the end.
    held.unlock();
    Settle();
    ASSERT_TRUE(WaitClosed());
    EXPECT_TRUE(lockedAtReport);
    EXPECT_EQ(fx.ctx->orders.CellText(2, 9), Text::Ascii("D202403091"));
}

TEST_F(DispatchTest, RoutineMarksTheRowItWasGivenAndStylesTheLastRow)
{
    // The row the window was opened for, whatever row was picked since.
    fx.ctx->mainWindow.selectedOrderRow = 2;
    Open();
    // The selection moves to row 1 after the window opened; row 2 must still be the one
    // dispatched.
    fx.ctx->mainWindow.selectedOrderRow = 1;
    // Row 2's text style is changed first, so the checks at the end show the dispatch giving it
    // the order-row text size and bold.
    fx.ctx->orders.SetTextStyle(2, 0, 9, 0, false);
    Confirm();
    ASSERT_TRUE(WaitClosed());
    EXPECT_EQ(fx.ctx->orders.CellText(2, 9), Text::Ascii("D202403091"));
    EXPECT_TRUE(fx.ctx->orders.CellText(1, 9).Empty());
    EXPECT_EQ(fx.ctx->orders.Format(2, 0).textSize, kOrderRowTextSize);
    EXPECT_TRUE(fx.ctx->orders.Format(2, 9).bold);
}

} // namespace

TEST_F(DispatchTest, DoublePressDispatchesOnce)
{
    Open();
    window->TechnicianBox()->setCurrentIndex(1);
    {
        // Hold the order store lock so the second press lands while the first is still waiting.
        std::unique_lock lock(fx.ctx->orders.Lock());
        // Both clicks land while the first press is still waiting for the lock. The button is
        // already disabled, so the second press starts nothing.
        QTest::mouseClick(window->ConfirmButton(), Qt::LeftButton);
        QTest::mouseClick(window->ConfirmButton(), Qt::LeftButton);
        EXPECT_FALSE(window->ConfirmButton()->isEnabled());
    }
    Settle();
    ASSERT_TRUE(WaitClosed());
    // WaitForWorkers lets any second worker finish too, so a duplicate report or sound would be
    // counted below.
    fx.WaitForWorkers();
    int reports = 0;
    for (const auto& r : server.Requests())
        reports += r.RequestLine().find("/dtzx/pgsj.php") != std::string::npos ? 1 : 0;
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(fx.sound.Played().size(), 1u);
}

TEST_F(DispatchTest, HeaderRowIsNeverDispatched)
{
    // Row 0 is the header: confirming for it must leave it unchanged and send no request and play
    // no sound.
    fx.ctx->mainWindow.selectedOrderRow = 0;
    Open();
    const OrderRow header = fx.ctx->orders.Row(0);
    window->OnConfirm();
    Settle();
    fx.WaitForWorkers();
    EXPECT_EQ(fx.ctx->orders.Row(0), header);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(fx.sound.Played().empty());
}

TEST_F(DispatchTest, AStandInNotInTheListCanBeDispatchedByName)
{
    Open();
    QComboBox* box = window->TechnicianBox();
    ASSERT_TRUE(box->isEditable()) << "the operator must be able to type a name";
    // Typing replaces the selected text, so the typed name becomes the box's text without joining
    // the list.
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), QStringLiteral("Wang Wu"));
    EXPECT_EQ(box->count(), 2) << "a typed name does not join the list";
    Confirm();
    ASSERT_TRUE(WaitClosed());
    EXPECT_EQ(fx.ctx->orders.CellText(2, 6), Text::Ascii("Wang Wu"));
    EXPECT_EQ(fx.ctx->orders.Format(2, 5).background, kOrderYellow);
    const auto reports = RequestsTo("/dtzx/pgsj.php");
    ASSERT_EQ(reports.size(), 1u);
    // The name goes out percent-encoded, its space as %20.
    EXPECT_EQ(reports[0].rfind("GET /dtzx/pgsj.php?a=Wang%20Wu&", 0), 0u) << reports[0];

    // A box the operator emptied dispatches to nobody: nothing happens.
    fx.ctx->mainWindow.selectedOrderRow = 1;
    Open();
    window->TechnicianBox()->lineEdit()->clear();
    // An empty box counts as no technician: the window stays open, row 1 is untouched and there is
    // still only the first report.
    Confirm();
    EXPECT_FALSE(window.isNull());
    EXPECT_TRUE(fx.ctx->orders.CellText(1, 6).Empty());
    EXPECT_EQ(RequestsTo("/dtzx/pgsj.php").size(), 1u);
}
