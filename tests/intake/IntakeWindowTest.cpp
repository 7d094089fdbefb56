#include "app/ContextFixture.h"
#include "app/MainWindow.h"
#include "orders/DayFile.h"
#include "orders/IntakeWindow.h"
#include "platform/GbkQt.h"
#include "ui/PlaceholderEdit.h"
#include "web/Encoding.h"
#include "web/LoopbackServer.h"

#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace lanjie;
using namespace lanjie::test;

namespace {

class IntakeTest : public ::testing::Test
{
protected:
    IntakeTest()
        : server([this](const RecordedRequest& r) {
              return HttpReply(r.head.find("/dtzx/Vorna.php") != std::string::npos ? unfinishedReply : "ok");
          })
    {
        fx.config.Write(ConfigFile::System, "服务器"_gbk, "地址"_gbk,
                        Text::Ascii("http://127.0.0.1:" + std::to_string(server.Port())));
        fx.config.Write(ConfigFile::Phone, "病区电话"_gbk, Text::Ascii("2345"), "内科病区"_gbk);
        fx.config.AppendToList(ConfigFile::System, "位置"_gbk, "位置"_gbk, "位置"_gbk, "病区"_gbk);
        fx.config.AppendToList(ConfigFile::System, "位置"_gbk, "位置"_gbk, "位置"_gbk, "门诊楼"_gbk);
        fx.ctx->login.permissionLevel = 2;
        fx.ctx->login.campus = "东院"_gbk;
        fx.ctx->login.unit = "维修中心"_gbk;
        PrepareOrderGrid(fx.ctx->orders);
    }

    ~IntakeTest() override
    {
        if (window)
            window->close();
        fx.WaitForWorkers();
        QCoreApplication::processEvents();
    }

    IntakeWindow* Open(const QString& caller, int pendingEntry = 0)
    {
        fx.ctx->mainWindow.caller.Set(Gbk::fromQString(caller));
        window = new IntakeWindow(*fx.ctx, pendingEntry);
        window->show();
        EXPECT_TRUE(QTest::qWaitFor([this] { return window->Initialised(); }, 5000));
        return window;
    }

    std::vector<RecordedRequest> RequestsTo(const std::string& path) const
    {
        std::vector<RecordedRequest> out;
        for (const auto& r : server.Requests())
            if (r.RequestLine().find(path) != std::string::npos)
                out.push_back(r);
        return out;
    }

    bool WaitForOrderRows(int rows)
    {
        return QTest::qWaitFor([&] { return fx.ctx->orders.RowCount() == rows; }, 5000);
    }

    ContextFixture fx;
    std::string unfinishedReply = "nothing";
    LoopbackServer server;
    QPointer<IntakeWindow> window;
};

} // namespace

TEST_F(IntakeTest, OpensWithCallerLocationsAndKeypad)
{
    auto* w = Open(QStringLiteral("2345"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("岚捷平台"));
    EXPECT_EQ(w->size(), QSize(385, 506));
    EXPECT_EQ(w->CallerBox()->text(), QStringLiteral("2345"));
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
        QString caller;     // the box afterwards
        QString department;
        QColor colour;
    };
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
    EXPECT_EQ(w->CallerBox()->CurrentTextColor(), QColor(255, 0, 0));
}

TEST_F(IntakeTest, UnfinishedOrdersPopUpNewestFirst)
{
    unfinishedReply = "a-|-b-||-c-|-d-||-broken";
    auto* w = Open(QStringLiteral("2345"));
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->LookupTimer()->isActive(); }, 5000));
    w->OnLookupTimer();
    EXPECT_FALSE(w->LookupTimer()->isActive());
    ASSERT_TRUE(w->UnfinishedWindow());
    EXPECT_EQ(w->UnfinishedWindow()->windowTitle(), QStringLiteral("内科病区未完成记录"));
    QListWidget* list = w->UnfinishedWindow()->List();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("c——d"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("a——b"));
    // The request went out as the service expects it.
    auto requests = RequestsTo("/dtzx/Vorna.php");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "test=a&ks=2345");

    // Closing the intake window closes the pop-up too.
    QPointer<UnfinishedOrdersWindow> popup = w->UnfinishedWindow();
    w->close();
    QTest::qWait(0);
    EXPECT_TRUE(!popup || !popup->isVisible());
}

TEST_F(IntakeTest, ShortNumbersAndEmptyRepliesShowNothing)
{
    auto* w = Open(QStringLiteral("123"));
    w->CallerBox()->setText(QStringLiteral("2345")); // a reply without "-|-"
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->LookupTimer()->isActive(); }, 5000));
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
    QTest::mouseClick(w->KeypadButton(QStringLiteral("1")), Qt::LeftButton);
    QTest::mouseClick(w->KeypadButton(QStringLiteral("2")), Qt::LeftButton);
    EXPECT_EQ(w->LocationNumberBox()->text(), QStringLiteral("12"));
    QTest::mouseClick(w->KeypadButton(QStringLiteral("确定")), Qt::LeftButton);
    EXPECT_EQ(w->ContentText(), QStringLiteral("12病区："));
    EXPECT_FALSE(w->KeypadShown());
    EXPECT_EQ(w->Keypad()->x(), w->width());

    w->LocationNumberBox()->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(w->KeypadShown());
    QTest::mouseClick(w->KeypadButton(QStringLiteral("删除")), Qt::LeftButton);
    EXPECT_EQ(w->LocationNumberBox()->text(), QString());
}

TEST_F(IntakeTest, KeyboardOnlyOrderWithUploadAndPendingEntry)
{
    // Two callers wait; the window is for the second one's entry (identity 7).
    std::vector<int> removed;
    fx.ctx->hooks.removePendingEntry = [&removed](int id) { removed.push_back(id); };
    auto* w = Open(QStringLiteral("2345"), 7);
    QTest::keyClicks(w->LocationNumberBox(), QStringLiteral("3"));
    QTest::keyClick(w->LocationNumberBox(), Qt::Key_Return);
    EXPECT_TRUE(w->ContentBox()->hasFocus());
    // QTest types ASCII only; the rest arrives as an input method would deliver it.
    w->ContentBox()->insertPlainText(QStringLiteral("水龙头漏水"));
    QTest::keyClicks(w->ContentBox(), QStringLiteral(" a&b=c"));
    QTest::keyClick(w->ContentBox(), Qt::Key_Return);
    EXPECT_TRUE(w->CreateButton()->hasFocus());
    QTest::keyClick(w->CreateButton(), Qt::Key_Return);
    QTest::keyClick(w->CreateButton(), Qt::Key_Return); // a second press creates nothing more

    ASSERT_TRUE(WaitForOrderRows(2));
    fx.WaitForWorkers();
    QApplication::processEvents();
    const OrderStore& store = fx.ctx->orders;
    EXPECT_EQ(store.CellText(1, 0), Text::Ascii("1"));
    EXPECT_EQ(store.CellText(1, 1), "2024年3月9日8时5分7秒"_gbk);
    EXPECT_EQ(store.CellText(1, 2), "内科病区"_gbk);
    EXPECT_EQ(store.CellText(1, 3), Text::Ascii("2345"));
    EXPECT_EQ(store.CellText(1, 4), "3病区"_gbk);
    EXPECT_EQ(store.CellText(1, 5), "水龙头漏水 a&b=c"_gbk);
    EXPECT_EQ(store.Format(1, 1).background, kOrderRed);
    EXPECT_EQ(store.Format(1, 0).background, kHeaderGrey);
    EXPECT_EQ(store.CurrentCell(), std::make_pair(1, 0));
    EXPECT_EQ(fx.ctx->mainWindow.lastRowIndex, 1);
    EXPECT_EQ(removed, std::vector<int>{7});

    // Saved to today's day file, sound played, window closed.
    OrderStore reloaded;
    ASSERT_EQ(dayfile::Load(reloaded, dayfile::TodayPath(fx.Folder(), fx.clock)).status,
              dayfile::LoadResult::Status::Loaded);
    EXPECT_EQ(reloaded.Rows(), store.Rows());
    ASSERT_EQ(fx.sound.Played().size(), 1u);
    EXPECT_EQ(fx.sound.Played()[0], fx.Folder() / "提示音.MP3");
    EXPECT_TRUE(QTest::qWaitFor([this] { return window.isNull(); }, 5000));

    // One upload, every value percent-encoded so "&" and "=" stay data.
    auto uploads = RequestsTo("/dtzx/scjc.php");
    ASSERT_EQ(uploads.size(), 1u);
    const std::string line = uploads[0].RequestLine();
    const std::string expected =
        "GET /dtzx/scjc.php?q=" + UrlEncode("2024年3月9日8时5分7秒"_gbk, true).Bytes() + "&w=" + UrlEncode("内科病区"_gbk, true).Bytes() +
        "&e=2345&r=" + UrlEncode("3病区"_gbk, true).Bytes() + "&t=" + UrlEncode("水龙头漏水 a&b=c"_gbk, true).Bytes() +
        "&yq=" + UrlEncode("东院"_gbk, true).Bytes() + "&ks=" + UrlEncode("维修中心"_gbk, true).Bytes() + " HTTP/1.1";
    EXPECT_EQ(line, expected);
}

TEST_F(IntakeTest, LocalLoginCreatesOrderWithoutUpload)
{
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

TEST_F(IntakeTest, ManualAddAcceptanceAndDirectoryWrites)
{
    // "手动添加": an empty number box (not the prompt) is accepted at once ...
    auto* w = Open(QString());
    EXPECT_EQ(w->CallerBox()->text(), QString());
    w->OnCreateClicked();
    EXPECT_TRUE(fx.messages.Shown().empty());
    ASSERT_TRUE(WaitForOrderRows(2));
    fx.WaitForWorkers();
    // ... and the directory learned the pair even so.
    EXPECT_EQ(fx.config.Read(ConfigFile::Phone, "病区电话"_gbk, Text()), Text());
    EXPECT_EQ(IniRead(fx.config.PathOf(ConfigFile::Phone), "病区电话"_gbk, "2345"_gbk), "内科病区"_gbk);

    // After the box gained and lost the focus with nothing typed, the prompt shows: refused.
    auto* w2 = Open(QString());
    w2->CallerBox()->setFocus();
    w2->ContentBox()->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(w2->CallerBox()->text(), QStringLiteral("请输入来电号"));
    w2->OnCreateClicked();
    ASSERT_EQ(fx.messages.Shown().size(), 1u);
    EXPECT_EQ(fx.messages.Shown()[0].text, QStringLiteral("请输入内容"));
    EXPECT_EQ(fx.messages.Shown()[0].title, QStringLiteral("提示"));
    EXPECT_EQ(fx.messages.Shown()[0].icon, MessageIcon::Error);
    EXPECT_TRUE(w2->CreateButton()->isEnabled());
    EXPECT_EQ(fx.ctx->orders.RowCount(), 2);
    // The refused press still wrote the directory, prompts included.
    EXPECT_EQ(fx.config.Read(ConfigFile::Phone, "病区电话"_gbk, "请输入来电号"_gbk), "请输入客户名"_gbk);
}

TEST_F(IntakeTest, ItemSelectorAppendsToContent)
{
    auto* w = Open(QStringLiteral("2345"));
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
    const int first = main.InsertPendingCall(QStringLiteral("1111"));
    main.InsertPendingCall(QStringLiteral("2222"));
    ASSERT_EQ(main.PendingList()->count(), 3);

    // The operator picks the older caller (now entry 2) and creates the order.
    fx.ctx->hooks.openIntake = [&](QWidget*, bool, int pendingEntry) {
        EXPECT_EQ(pendingEntry, first);
        QPointer<IntakeWindow> w = new IntakeWindow(*fx.ctx, pendingEntry);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->Initialised(); }, 5000));
        EXPECT_EQ(w->CallerBox()->text(), QStringLiteral("1111"));
        w->AppendContent(QStringLiteral("漏水"));
        w->OnCreateClicked();
        fx.WaitForWorkers();
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, 5000));
    };
    main.OnPendingCallChosen(2);
    QApplication::processEvents();
    ASSERT_EQ(main.PendingList()->count(), 2);
    EXPECT_EQ(main.PendingList()->item(1)->text(), QStringLiteral("2222"));

    // "手动添加" removes nothing.
    fx.ctx->hooks.openIntake = [&](QWidget*, bool, int pendingEntry) { EXPECT_EQ(pendingEntry, 0); };
    main.OnPendingCallChosen(0);
    QApplication::processEvents();
    EXPECT_EQ(main.PendingList()->count(), 2);
}
