/*
 * Drives the order intake window end to end through a fixture that owns an application context, a
 * loopback HTTP service and the window under test. The fixture sets the service address, one
 * directory number and two locations. Open then sets the main window's caller and waits until the
 * window has filled itself. Tests type, click or call the window's slots directly, then check the
 * order store, the day file, played sounds, shown messages and the requests the service recorded.
 * The service snapshots today's day file whenever an upload arrives, so a test can prove the order
 * was saved before it was sent; free tests cover the main window's pending-call list and the
 * placement functions.
 */
#include "intake/IntakeWindow.h"
#include "app/MainWindow.h"
#include "app/SubsystemHooks.h"
#include "common/WriteKey.h"
#include "common/ContextFixture.h"
#include "common/LoopbackServer.h"
#include "common/Patience.h"
#include "orders/DayFile.h"
#include "platform/GbkQt.h"
#include "ui/PlaceholderEdit.h"
#include "web/Encoding.h"

#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <mutex>

using namespace lanjie;
using namespace lanjie::test;

namespace {

class IntakeTest : public ::testing::Test
{
protected:
    IntakeTest()
        : server([this](const RecordedRequest& r) {
              // Runs for each request the service receives; an upload also reads today's day file
              // from disk, which is what would survive if the program stopped at that moment.
              if (r.RequestLine().find("/dtzx/scjc.php") != std::string::npos) {
                  // What a crash during the upload would leave: today's day file as it is now.
                  OrderStore onDisk;
                  dayfile::Load(onDisk, dayfile::TodayPath(fx.Folder(), fx.clock));
                  // The snapshot list is shared with the test body through DayFileAtUpload, so
                  // both sides take the same mutex.
                  std::lock_guard lock(mutex);
                  dayFileAtUpload.push_back(onDisk.Rows());
              }
              // Only the unfinished-orders lookup gets the configurable reply; every other
              // request, uploads included, is answered with a plain body.
              return HttpReply(r.head.find("/dtzx/Vorna.php") != std::string::npos ? unfinishedReply : "ok");
          })
    {
        // The address must name this server's port, which is known only because the server member
        // is constructed before this body runs.
        fx.config.Write(ConfigFile::System, "服务器"_gbk, "地址"_gbk,
                        Text::Ascii("http://127.0.0.1:" + std::to_string(server.Port())));
        // Puts one number in the directory: 2345 belongs to the ward named here, which the
        // department box then shows in blue.
        fx.config.Write(ConfigFile::Phone, "病区电话"_gbk, Text::Ascii("2345"), "内科病区"_gbk);
        // The two entries become the location combo's items in this order, so index 1 selects the
        // second.
        fx.config.AppendToList(ConfigFile::System, "位置"_gbk, "位置"_gbk, "位置"_gbk, "病区"_gbk);
        fx.config.AppendToList(ConfigFile::System, "位置"_gbk, "位置"_gbk, "位置"_gbk, "门诊楼"_gbk);
        fx.ctx->login.permissionLevel = 2;
        fx.ctx->login.campus = "东院"_gbk;
        fx.ctx->login.unit = "维修中心"_gbk;
        // Lays out the store's header row, so the first order a test creates lands in row 1 and an
        // empty store counts 1 row.
        PrepareOrderGrid(fx.ctx->orders);
    }

    ~IntakeTest() override
    {
        // The window may already be gone: a created order closes it, and the guarded pointer then
        // reads null.
        if (window)
            window->close();
        // Workers started by the window can still touch the context and the day file, so they must
        // finish before the members are destroyed; the event pass then runs any deferred
        // deletions.
        fx.WaitForWorkers();
        QCoreApplication::processEvents();
    }

    // Each call replaces the tracked window, so the destructor closes only the latest one opened.
    IntakeWindow* Open(const QString& caller, int pendingEntry = 0)
    {
        // The window takes the caller from the main window's state, so it must be set before
        // construction.
        fx.ctx->mainWindow.caller.Set(Gbk::fromQString(caller));
        window = new IntakeWindow(*fx.ctx, pendingEntry);
        window->show();
        // Initialised turns true only once the window has filled its boxes, which can wait on the
        // order store lock; a timeout is recorded but the pointer is still returned.
        EXPECT_TRUE(QTest::qWaitFor([this] { return window->Initialised(); }, kPatienceMs));
        return window;
    }

    // Matches anywhere in the request line, so a path matches whether or not a query string
    // follows it.
    std::vector<RecordedRequest> RequestsTo(const std::string& path) const
    {
        std::vector<RecordedRequest> out;
        for (const auto& r : server.Requests())
            if (r.RequestLine().find(path) != std::string::npos)
                out.push_back(r);
        return out;
    }

    // The header row counts, so 2 means one order has been created.
    bool WaitForOrderRows(int rows)
    {
        return QTest::qWaitFor([&] { return fx.ctx->orders.RowCount() == rows; }, kPatienceMs);
    }

    std::vector<std::vector<OrderRow>> DayFileAtUpload()
    {
        std::lock_guard lock(mutex);
        return dayFileAtUpload;
    }

    // Reads the phone config file on disk, so it sees only what the window has written there; an
    // unknown number yields an empty Text.
    Text Learned(const char* number) const
    {
        return IniRead(fx.config.PathOf(ConfigFile::Phone), "病区电话"_gbk, Text::FromUtf8(number));
    }

    // Declared before the server so it is built first and destroyed last, since the server's
    // handler reads its folder and clock.
    ContextFixture fx;
    // Body returned for the unfinished-orders lookup; it is read when the request arrives, so
    // tests set it before triggering the lookup.
    std::string unfinishedReply = "nothing";
    std::mutex mutex;
    std::vector<std::vector<OrderRow>> dayFileAtUpload;
    // Constructed after the fields its handler uses and destroyed before them, so a late request
    // never reaches a destroyed member.
    LoopbackServer server;
    // Turns null when the window deletes itself after creating an order.
    QPointer<IntakeWindow> window;
};

} // namespace

TEST_F(IntakeTest, OpensWithCallerLocationsAndKeypad)
{
    auto* w = Open(QStringLiteral("2345"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("岚捷平台"));
    EXPECT_EQ(w->size(), QSize(385, 506));
    EXPECT_EQ(w->CallerBox()->text(), QStringLiteral("2345"));
    // Both configured locations are listed and the first is current.
    EXPECT_EQ(w->LocationCombo()->count(), 2);
    EXPECT_EQ(w->LocationCombo()->currentText(), QStringLiteral("病区"));
    EXPECT_TRUE(w->KeypadShown());
    EXPECT_TRUE(w->CreateButton()->isEnabled());
}

TEST_F(IntakeTest, DirectoryLookup)
{
    struct Case
    {
        QString typed;
        QString caller; // the box afterwards
        QString department;
        QColor colour;
    };
    // Per these cases the six-digit 612345 ends as 2345 in the box and is found, while the
    // four-digit 6123 stays as typed and misses; a found ward is drawn blue (0,0,255), a miss
    // leaves the grey (128,128,128) prompt.
    const Case cases[] = {
        {QStringLiteral("2345"), QStringLiteral("2345"), QStringLiteral("内科病区"), QColor(0, 0, 255)},
        {QStringLiteral("612345"), QStringLiteral("2345"), QStringLiteral("内科病区"), QColor(0, 0, 255)},
        {QStringLiteral("6123"), QStringLiteral("6123"), QStringLiteral("请输入客户名"), QColor(128, 128, 128)},
        {QStringLiteral("9999"), QStringLiteral("9999"), QStringLiteral("请输入客户名"), QColor(128, 128, 128)},
    };
    auto* w = Open(QString());
    for (const auto& c : cases) {
        w->CallerBox()->setText(c.typed);
        EXPECT_EQ(w->CallerBox()->text(), c.caller) << c.typed.toStdString();
        EXPECT_EQ(w->DepartmentBox()->text(), c.department) << c.typed.toStdString();
        EXPECT_EQ(w->DepartmentBox()->CurrentTextColor(), c.colour) << c.typed.toStdString();
    }
    // The caller box itself is drawn in red whatever was typed.
    EXPECT_EQ(w->CallerBox()->CurrentTextColor(), QColor(255, 0, 0));
}

TEST_F(IntakeTest, UnfinishedOrdersPopUpNewestFirst)
{
    // Records split on -||- and fields on -|-: a|b and c|d become two lines joined by a long dash,
    // and the last piece, broken, has no field separator and is dropped.
    unfinishedReply = "a-|-b-||-c-|-d-||-broken";
    auto* w = Open(QStringLiteral("2345"));
    // Waiting for the timer to start, then firing it by hand, keeps the test independent of the
    // timer's interval.
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->LookupTimer()->isActive(); }, kPatienceMs));
    w->OnLookupTimer();
    EXPECT_FALSE(w->LookupTimer()->isActive());
    ASSERT_TRUE(w->UnfinishedWindow());
    // The title starts with the caller's ward because 2345 is in the directory; an unknown number
    // gets the bare title, as a later test shows.
    EXPECT_EQ(w->UnfinishedWindow()->windowTitle(), QStringLiteral("内科病区未完成记录"));
    QListWidget* list = w->UnfinishedWindow()->List();
    ASSERT_EQ(list->count(), 2);
    // The newest record, last in the reply, comes first.
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("c——d"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("a——b"));
    // The request went out as the service expects it.
    auto requests = RequestsTo("/dtzx/Vorna.php");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "test=a&ks=2345");

    // Closing the intake window closes the pop-up too.
    QPointer<UnfinishedOrdersWindow> popup = w->UnfinishedWindow();
    // The zero-length wait lets queued close and delete events run; the pop-up may be deleted or
    // only hidden, so either passes.
    w->close();
    QTest::qWait(0);
    EXPECT_TRUE(!popup || !popup->isVisible());
}

TEST_F(IntakeTest, ShortNumbersAndEmptyRepliesShowNothing)
{
    // Three digits start no lookup; the later four-digit number does, and the reply holds no -|-
    // so no pop-up opens.
    auto* w = Open(QStringLiteral("123"));
    w->CallerBox()->setText(QStringLiteral("2345")); // a reply without "-|-"
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->LookupTimer()->isActive(); }, kPatienceMs));
    w->OnLookupTimer();
    EXPECT_FALSE(w->UnfinishedWindow());
    EXPECT_FALSE(w->LookupTimer()->isActive());
    // Only the four-character number was asked for.
    auto requests = RequestsTo("/dtzx/Vorna.php");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "test=a&ks=2345");
}

TEST_F(IntakeTest, Keypad)
{
    auto* w = Open(QStringLiteral("2345"));
    // Keypad digits go into the location number box, not into the content.
    QTest::mouseClick(w->KeypadButton(QStringLiteral("1")), Qt::LeftButton);
    QTest::mouseClick(w->KeypadButton(QStringLiteral("2")), Qt::LeftButton);
    EXPECT_EQ(w->LocationNumberBox()->text(), QStringLiteral("12"));
    // Confirming appends number, current location and a full-width colon to the content and hides
    // the keypad by moving it to the window's right edge, just outside view.
    QTest::mouseClick(w->KeypadButton(QStringLiteral("确定")), Qt::LeftButton);
    EXPECT_EQ(w->ContentText(), QStringLiteral("12病区："));
    EXPECT_FALSE(w->KeypadShown());
    EXPECT_EQ(w->Keypad()->x(), w->width());

    // Focusing the number box brings the keypad back.
    w->LocationNumberBox()->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(w->KeypadShown());
    QTest::mouseClick(w->KeypadButton(QStringLiteral("删除")), Qt::LeftButton);
    EXPECT_EQ(w->LocationNumberBox()->text(), QString());
}

TEST_F(IntakeTest, EnterInTheLocationBoxTakesTheLocationLikeTheKeypad)
{
    auto* w = Open(QStringLiteral("2345"));
    w->LocationCombo()->setCurrentIndex(1); // 门诊楼
    // With index 1 selected, the location text comes from the second combo entry.
    QTest::keyClicks(w->LocationNumberBox(), QStringLiteral("3"));
    QTest::keyClick(w->LocationNumberBox(), Qt::Key_Return);
    // The location went in and the keypad left the content box free before anything was typed.
    EXPECT_EQ(w->ContentText(), QStringLiteral("3门诊楼："));
    EXPECT_FALSE(w->KeypadShown());
    // Enter moves focus into the content box, so typed text lands after the location prefix
    // instead of in the number box.
    EXPECT_TRUE(w->ContentBox()->hasFocus());
    QTest::keyClicks(w->ContentBox(), QStringLiteral("lamp"));
    EXPECT_EQ(w->ContentText(), QStringLiteral("3门诊楼：lamp"));
}

TEST_F(IntakeTest, KeyboardOnlyOrderWithUploadAndPendingEntry)
{
    // Two callers wait; the window is for the second one's entry (identity 7). A mobile number
    // with its "+" and a location typed with one must reach the service unchanged.
    fx.config.Write(ConfigFile::Phone, "病区电话"_gbk, Text::Ascii("+8613912345678"), "内科病区"_gbk);
    std::vector<int> removed;
    QObject::connect(&fx.ctx->events, &OrderEvents::PendingEntryDone, [&removed](int id) { removed.push_back(id); });
    // Entry 7 is what PendingEntryDone must report once the order exists.
    auto* w = Open(QStringLiteral("+8613912345678"), 7);
    EXPECT_EQ(w->DepartmentBox()->text(), QStringLiteral("内科病区"));
    QTest::keyClicks(w->LocationNumberBox(), QStringLiteral("12+13"));
    QTest::keyClick(w->LocationNumberBox(), Qt::Key_Return);
    EXPECT_TRUE(w->ContentBox()->hasFocus());
    // QTest types ASCII only; the rest arrives as an input method would deliver it.
    w->ContentBox()->insertPlainText(QStringLiteral("水龙头漏水"));
    QTest::keyClicks(w->ContentBox(), QStringLiteral(" a&b=c"));
    QTest::keyClick(w->ContentBox(), Qt::Key_Return);
    // Enter in the content box moves focus to the create button instead of inserting a new line.
    EXPECT_TRUE(w->CreateButton()->hasFocus());
    QTest::keyClick(w->CreateButton(), Qt::Key_Return);
    QTest::keyClick(w->CreateButton(), Qt::Key_Return); // a second press creates nothing more

    // Waiting for exactly 2 rows, followed by a single upload, shows the second press was ignored
    // once creation had begun.
    ASSERT_TRUE(WaitForOrderRows(2));
    fx.WaitForWorkers();
    QApplication::processEvents();
    const OrderStore& store = fx.ctx->orders;
    // Row 1 is the first order: column 0 holds its number, column 1 the call time formed from the
    // fixture clock, then ward, caller, location and the full content.
    EXPECT_EQ(store.CellText(1, 0), Text::Ascii("1"));
    EXPECT_EQ(store.CellText(1, 1), "2024年3月9日8时5分7秒"_gbk);
    EXPECT_EQ(store.CellText(1, 2), "内科病区"_gbk);
    EXPECT_EQ(store.CellText(1, 3), Text::Ascii("+8613912345678"));
    EXPECT_EQ(store.CellText(1, 4), "12+13病区"_gbk);
    EXPECT_EQ(store.CellText(1, 5), "12+13病区：水龙头漏水 a&b=c"_gbk);
    // Column 1 carries the order colour while column 0 keeps the header colour.
    EXPECT_EQ(store.Format(1, 1).background, kOrderRed);
    EXPECT_EQ(store.Format(1, 0).background, kHeaderGrey);
    // The store's current cell and the main window's last row both move to the new order.
    EXPECT_EQ(store.CurrentCell(), std::make_pair(1, 0));
    EXPECT_EQ(fx.ctx->mainWindow.lastRowIndex, 1);
    EXPECT_EQ(removed, std::vector<int>{7});

    // Saved to today's day file, sound played, window closed.
    OrderStore reloaded;
    ASSERT_EQ(dayfile::Load(reloaded, dayfile::TodayPath(fx.Folder(), fx.clock)).status,
              dayfile::LoadResult::Status::Loaded);
    // The day file holds exactly the rows in memory, header included.
    EXPECT_EQ(reloaded.Rows(), store.Rows());
    ASSERT_EQ(fx.sound.Played().size(), 1u);
    EXPECT_EQ(fx.sound.Played()[0], fx.Folder() / "提示音.MP3");
    // The window closes itself after creation, which nulls the guarded pointer.
    EXPECT_TRUE(QTest::qWaitFor([this] { return window.isNull(); }, kPatienceMs));

    // One upload, every value's GBK bytes percent-encoded, so "+", "&", "=" and blanks stay data.
    auto uploads = RequestsTo("/dtzx/scjc.php");
    ASSERT_EQ(uploads.size(), 1u);
    // The write key varies, so it is stripped before comparing the whole line; values go out as
    // GBK bytes percent-encoded, a blank as %20, plus as %2B, ampersand as %26 and equals as %3D.
    EXPECT_EQ(WithoutWriteKey(uploads[0].RequestLine()),
              "GET /dtzx/scjc.php?q=2024%C4%EA3%D4%C29%C8%D58%CA%B15%B7%D67%C3%EB&w=%C4%DA%BF%C6%B2%A1%C7%F8"
              "&e=%2B8613912345678&r=12%2B13%B2%A1%C7%F8"
              "&t=12%2B13%B2%A1%C7%F8%A3%BA%CB%AE%C1%FA%CD%B7%C2%A9%CB%AE%20a%26b%3Dc"
              "&yq=%B6%AB%D4%BA&ks=%CE%AC%D0%DE%D6%D0%D0%C4 HTTP/1.1");

    // When the upload arrived the order was already in today's day file: a crash during a slow
    // upload loses nothing.
    const auto atUpload = DayFileAtUpload();
    // One snapshot for the one upload; it held the header and the order, and that order row equals
    // the one in memory.
    ASSERT_EQ(atUpload.size(), 1u);
    ASSERT_EQ(atUpload[0].size(), 2u);
    EXPECT_EQ(atUpload[0][1], store.Row(1));
}

TEST_F(IntakeTest, LocalLoginCreatesOrderWithoutUpload)
{
    // A local login saves and plays the sound but sends nothing to the service.
    fx.ctx->login.localLogin = true;
    auto* w = Open(QStringLiteral("2345"));
    w->AppendContent(QStringLiteral("灯不亮"));
    w->OnCreateClicked();
    ASSERT_TRUE(WaitForOrderRows(2));
    fx.WaitForWorkers();
    EXPECT_TRUE(dayfile::Exists(fx.Folder(), fx.clock));
    EXPECT_EQ(fx.sound.Played().size(), 1u);
    EXPECT_TRUE(RequestsTo("/dtzx/scjc.php").empty());
}

TEST_F(IntakeTest, ManualAddTeachesTheDirectoryTheNewNumber)
{
    // "手动添加" for a ward the directory does not know yet: the operator types both.
    auto* w = Open(QString());
    EXPECT_EQ(w->CallerBox()->text(), QString());
    // Opened with no caller, the operator fills number and department by hand.
    w->CallerBox()->setText(QStringLiteral("8888"));
    w->DepartmentBox()->setText(QStringLiteral("骨科"));
    w->AppendContent(QStringLiteral("门锁坏了"));
    w->OnCreateClicked();
    // Both boxes are filled, so no refusal message appears.
    EXPECT_TRUE(fx.messages.Shown().empty());
    ASSERT_TRUE(WaitForOrderRows(2));
    fx.WaitForWorkers();
    // Creation stores the typed department under the new number in the phone config.
    EXPECT_EQ(Learned("8888"), "骨科"_gbk);

    // The next call from that number finds its ward.
    auto* next = Open(QStringLiteral("8888"));
    EXPECT_EQ(next->DepartmentBox()->text(), QStringLiteral("骨科"));
    EXPECT_EQ(next->DepartmentBox()->CurrentTextColor(), QColor(0, 0, 255));
}

TEST_F(IntakeTest, ABoxShowingItsPromptIsEmpty)
{
    // A number the directory does not know: the department box shows its prompt.
    unfinishedReply = "2024年3月8日-|-灯不亮";
    auto* w = Open(QStringLiteral("9999"));
    ASSERT_TRUE(w->DepartmentBox()->ShowsPrompt());
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->LookupTimer()->isActive(); }, kPatienceMs));
    w->OnLookupTimer();
    ASSERT_TRUE(w->UnfinishedWindow());
    // No ward is known, so the title has no ward prefix.
    EXPECT_EQ(w->UnfinishedWindow()->windowTitle(), QStringLiteral("未完成记录"));
    w->AppendContent(QStringLiteral("漏水"));
    w->OnCreateClicked();
    ASSERT_TRUE(WaitForOrderRows(2));
    fx.WaitForWorkers();
    // The department cell stays empty: the prompt text is not taken as a value.
    EXPECT_EQ(fx.ctx->orders.CellText(1, 2), Text());
    EXPECT_EQ(fx.ctx->orders.CellText(1, 3), Text::Ascii("9999"));
    // Nothing to learn: the number stays unknown rather than "known" as the prompt.
    EXPECT_EQ(Learned("9999"), Text());
    auto uploads = RequestsTo("/dtzx/scjc.php");
    ASSERT_EQ(uploads.size(), 1u);
    // The upload's w value is empty for the same reason, with the caller number right after it.
    EXPECT_NE(uploads[0].RequestLine().find("&w=&e=9999&"), std::string::npos) << uploads[0].RequestLine();

    // "手动添加" whose number box gained and lost the focus shows "请输入来电号": no number.
    auto* w2 = Open(QString());
    // Gaining and then losing focus while empty makes the caller box show its own prompt.
    w2->CallerBox()->setFocus();
    w2->ContentBox()->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(w2->CallerBox()->text(), QStringLiteral("请输入来电号"));
    w2->DepartmentBox()->setText(QStringLiteral("骨科"));
    // The department alone is enough to create an order; the caller prompt counts as no number.
    w2->OnCreateClicked();
    ASSERT_TRUE(WaitForOrderRows(3));
    fx.WaitForWorkers();
    // This order lands in row 2, after the one above.
    EXPECT_EQ(fx.ctx->orders.CellText(2, 2), "骨科"_gbk);
    EXPECT_EQ(fx.ctx->orders.CellText(2, 3), Text());

    // Nothing in any box (prompts or empty): refused, nothing written.
    for (bool touched : {false, true}) {
        SCOPED_TRACE(touched);
        fx.messages.Clear();
        auto* w3 = Open(QString());
        if (touched) {
            w3->CallerBox()->setFocus();
            w3->ContentBox()->setFocus();
            QApplication::processEvents();
        }
        w3->OnCreateClicked();
        ASSERT_EQ(fx.messages.Shown().size(), 1u);
        EXPECT_EQ(fx.messages.Shown()[0].text, QStringLiteral("请输入内容"));
        EXPECT_EQ(fx.messages.Shown()[0].title, QStringLiteral("提示"));
        EXPECT_EQ(fx.messages.Shown()[0].icon, MessageIcon::Error);
        // The button stays usable after a refusal so the operator can fill in and press again.
        EXPECT_TRUE(w3->CreateButton()->isEnabled());
        w3->close();
    }
    fx.WaitForWorkers();
    // Still 3 rows: the header plus the two orders created above.
    EXPECT_EQ(fx.ctx->orders.RowCount(), 3);
    // Neither the prompt text nor an empty number was stored as a directory key.
    EXPECT_EQ(Learned("请输入来电号"), Text());
    EXPECT_EQ(Learned(""), Text());
}

TEST_F(IntakeTest, PressWhileARoutineHoldsTheOrderStoreLockTakesNoPrompts)
{
    std::vector<int> removed;
    QObject::connect(&fx.ctx->events, &OrderEvents::PendingEntryDone, [&removed](int id) { removed.push_back(id); });
    fx.ctx->mainWindow.caller.Set(Text::Ascii("2345"));
    {
        // A synchronisation waits for a slow service and holds the lock: the window cannot fill.
        std::unique_lock held(fx.ctx->orders.Lock());
        window = new IntakeWindow(*fx.ctx, 7);
        window->show();
        QTest::qWait(50);
        ASSERT_FALSE(window->Initialised());
        // The operator types the content and presses at once, by mouse and by Enter.
        window->AppendContent(QStringLiteral("灯不亮"));
        // Both presses come before initialisation; the button ends disabled and nothing is created
        // from the prompts.
        QTest::mouseClick(window->CreateButton(), Qt::LeftButton);
        QTest::keyClick(window->CreateButton(), Qt::Key_Return);
        QTest::qWait(50);
        EXPECT_FALSE(window->CreateButton()->isEnabled());
    }
    // Leaving the block released the lock, so the window can now finish filling.
    ASSERT_TRUE(QTest::qWaitFor([this] { return window && window->Initialised(); }, kPatienceMs));
    fx.WaitForWorkers();
    QApplication::processEvents();
    // No order from the prompts, nothing learned, nothing uploaded, and the caller still waits.
    EXPECT_EQ(fx.ctx->orders.RowCount(), 1);
    EXPECT_TRUE(removed.empty());
    EXPECT_EQ(Learned("请输入来电号"), Text());
    EXPECT_TRUE(RequestsTo("/dtzx/scjc.php").empty());

    // Filled now: the press takes the caller's number and ward.
    ASSERT_FALSE(window.isNull());
    // Initialisation re-enables the button, and a press now creates one order with the caller's
    // number and ward.
    EXPECT_TRUE(window->CreateButton()->isEnabled());
    QTest::mouseClick(window->CreateButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitForOrderRows(2));
    fx.WaitForWorkers();
    EXPECT_EQ(fx.ctx->orders.CellText(1, 2), "内科病区"_gbk);
    EXPECT_EQ(fx.ctx->orders.CellText(1, 3), Text::Ascii("2345"));
    // No location was confirmed, so the content is just the appended text without a prefix.
    EXPECT_EQ(fx.ctx->orders.CellText(1, 5), "灯不亮"_gbk);
    // The pending entry is released only by the successful creation.
    EXPECT_EQ(removed, std::vector<int>{7});
}

TEST_F(IntakeTest, ItemSelectorAppendsToContent)
{
    auto* w = Open(QStringLiteral("2345"));
    // AppendContent adds text as given, carriage return and line feed included.
    w->AppendContent(QStringLiteral("3病区："));
    w->AppendContent(QStringLiteral("水龙头\r\n"));
    EXPECT_EQ(w->ContentText(), QStringLiteral("3病区：水龙头\r\n"));
}

TEST(IntakeFromMainWindow, TwoWaitingCallersKeepTheOthersEntry)
{
    ContextFixture fx;
    fx.ctx->login.permissionLevel = 2;
    fx.ctx->login.localLogin = true;
    MainWindow main(*fx.ctx);
    fx.WaitForWorkers();
    QApplication::processEvents();
    // Each insertion returns the entry's identity; the list also holds one entry ahead of the
    // calls, so two calls give a count of 3.
    const int first = main.InsertPendingCall(QStringLiteral("1111"));
    main.InsertPendingCall(QStringLiteral("2222"));
    ASSERT_EQ(main.PendingList()->count(), 3);

    // The operator picks the older caller (now entry 2) and creates the order.
    fx.ctx->hooks.openIntake = [&](QWidget*, bool, int pendingEntry) {
        EXPECT_EQ(pendingEntry, first);
        QPointer<IntakeWindow> w = new IntakeWindow(*fx.ctx, pendingEntry);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->Initialised(); }, kPatienceMs));
        EXPECT_EQ(w->CallerBox()->text(), QStringLiteral("1111"));
        w->AppendContent(QStringLiteral("漏水"));
        w->OnCreateClicked();
        fx.WaitForWorkers();
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, kPatienceMs));
    };
    // Index 2 is the older caller because the newer insertion went above it; choosing it removes
    // only that entry.
    main.OnPendingCallChosen(2);
    QApplication::processEvents();
    ASSERT_EQ(main.PendingList()->count(), 2);
    // The other caller's entry remains at index 1.
    EXPECT_EQ(main.PendingList()->item(1)->text(), QStringLiteral("2222"));

    // "手动添加" removes nothing.
    fx.ctx->hooks.openIntake = [&](QWidget*, bool, int pendingEntry) { EXPECT_EQ(pendingEntry, 0); };
    main.OnPendingCallChosen(0);
    QApplication::processEvents();
    EXPECT_EQ(main.PendingList()->count(), 2);
}

TEST(IntakeFromMainWindow, TwoCallsOpenTwoWindowsEachWithItsNumberSideBySide)
{
    ContextFixture fx;
    fx.ctx->login.permissionLevel = 2;
    fx.ctx->login.localLogin = true;
    // Installed hooks make the intake timer open real windows as children of the main window.
    InstallSubsystemHooks(*fx.ctx);
    MainWindow main(*fx.ctx);
    main.show();
    fx.WaitForWorkers();
    QApplication::processEvents();

    // Two calls in a row, each opening its window from the intake timer, while a synchronisation
    // holds the order store lock so neither window can fill yet.
    std::vector<QPointer<IntakeWindow>> windows;
    {
        // Holding the lock keeps both windows from filling before the second call changes the
        // caller.
        std::unique_lock held(fx.ctx->orders.Lock());
        for (const char* number : {"1111", "2222"}) {
            // The caller changes before each tick, so each window must have taken its number when
            // it opened, not when it finally fills.
            fx.ctx->mainWindow.caller.Set(Text::Ascii(number));
            main.InsertPendingCall(QString::fromLatin1(number));
            main.OnIntakeTimer();
            // Windows not seen before are collected in opening order.
            for (IntakeWindow* w : main.findChildren<IntakeWindow*>())
                if (std::find(windows.begin(), windows.end(), w) == windows.end())
                    windows.emplace_back(w);
        }
    }
    ASSERT_EQ(windows.size(), 2u);
    for (const auto& w : windows)
        ASSERT_TRUE(QTest::qWaitFor([w] { return w && w->Initialised(); }, kPatienceMs));
    // Each window keeps the number it was opened for.
    EXPECT_EQ(windows[0]->CallerBox()->text(), QStringLiteral("1111"));
    EXPECT_EQ(windows[1]->CallerBox()->text(), QStringLiteral("2222"));
    // The first window sits at (50,50), the next one step further at (80,80).
    EXPECT_EQ(windows[0]->pos(), QPoint(50, 50));
    EXPECT_EQ(windows[1]->pos(), QPoint(80, 80)) << "the second caller's window must not hide the first";

    for (const auto& w : windows)
        w->close();
    fx.WaitForWorkers();
    QApplication::processEvents();

    // With those windows gone, the next call takes the first place again.
    fx.ctx->mainWindow.caller.Set(Text::Ascii("3333"));
    main.OnIntakeTimer();
    const auto again = main.findChildren<IntakeWindow*>();
    QPointer<IntakeWindow> third;
    // Closed windows may remain children until deleted, so only the visible one is taken.
    for (IntakeWindow* w : again)
        if (w->isVisible())
            third = w;
    ASSERT_TRUE(third);
    // Back at (50,50) because no open window occupies it.
    EXPECT_EQ(third->pos(), QPoint(50, 50));
    third->close();
    fx.WaitForWorkers();
    QApplication::processEvents();
}

TEST_F(IntakeTest, UnfinishedOrdersPopUpStaysWholeOnTheIntakeWindowsScreen)
{
    unfinishedReply = "a-|-b";
    auto* w = Open(QStringLiteral("2345"));
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->LookupTimer()->isActive(); }, kPatienceMs));
    w->OnLookupTimer();
    ASSERT_TRUE(w->UnfinishedWindow());
    // The pop-up is checked against the intake window's own screen: it must fit inside entirely
    // and touch its right edge.
    const QRect available = w->screen()->availableGeometry();
    const QRect popup = w->UnfinishedWindow()->frameGeometry();
    EXPECT_TRUE(available.contains(popup)) << popup.x() << "," << popup.y();
    EXPECT_EQ(popup.right(), available.right());
}

TEST(IntakePlacement, PopUpGoesBottomRightOfItsScreenAboveTheTaskBar)
{
    struct Case
    {
        QRect screen;
        QRect available;
        QSize frame;
        QPoint expected;
    };
    // Each point is the right edge less the frame width and the available bottom less the frame
    // height, with 30 kept free when no task bar is reported: 1024-380=644 and 768-30-490=248;
    // 720-520=200; 1920+1600-380=3140 and 860-490=370; on the 480-high screen 480-30-490 is
    // negative and the top is held at 0.
    const Case cases[] = {
        // No task bar reported: the 30 pixels of the usual one are kept free.
        {{0, 0, 1024, 768}, {0, 0, 1024, 768}, {380, 490}, {644, 248}},
        // A taller task bar, and a title bar making the window taller.
        {{0, 0, 1024, 768}, {0, 0, 1024, 720}, {390, 520}, {634, 200}},
        // The second screen, right of the first: the pop-up stays on it.
        {{1920, 0, 1600, 900}, {1920, 0, 1600, 860}, {380, 490}, {3140, 370}},
        // A screen lower than the pop-up: its top stays on the screen.
        {{0, 0, 800, 480}, {0, 0, 800, 480}, {380, 490}, {420, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnfinishedOrdersPosition(c.screen, c.available, c.frame), c.expected) << c.screen.x();
}

TEST(IntakePlacement, EachNewWindowOffsetFromTheOpenOnes)
{
    const QRect screen(0, 0, 1024, 768);
    const QSize frame(385, 506);
    // Windows step by 30 from (50,50); the first place not held by an open window is used, so with
    // only (80,80) taken the first place is free again.
    EXPECT_EQ(IntakeWindowPosition({}, screen, frame), QPoint(50, 50));
    EXPECT_EQ(IntakeWindowPosition({{50, 50}}, screen, frame), QPoint(80, 80));
    EXPECT_EQ(IntakeWindowPosition({{50, 50}, {80, 80}}, screen, frame), QPoint(110, 110));
    EXPECT_EQ(IntakeWindowPosition({{80, 80}}, screen, frame), QPoint(50, 50));
    // No room for another step on a small screen: back to the first place.
    EXPECT_EQ(IntakeWindowPosition({{50, 50}}, QRect(0, 0, 440, 560), frame), QPoint(50, 50));
}
