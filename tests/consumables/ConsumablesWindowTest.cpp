// The consumables window as the operator uses it, against a loopback server that answers each
// request with what the case needs and records every byte it was sent.

#include "consumables/ConsumablesWindow.h"

#include "Typing.h"
#include "common/ContextFixture.h"
#include "common/FormText.h"
#include "common/ListText.h"
#include "common/LoopbackServer.h"
#include "common/Patience.h"
#include "core/Settings.h"
#include "ui/FetchingIndicatorWindow.h"
#include "ui/PlaceholderEdit.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace lanjie;
using namespace lanjie::test;

namespace {

// Holds the server's answers until the test opens it.
class Gate
{
public:
    // Called from the server's request handler; blocks that thread while the gate is closed and
    // returns at once when it is open.
    void Wait()
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_open; });
    }
    // notify_all wakes every handler blocked in Wait, so several held requests are released
    // together.
    void Open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    // Needs no notify, since waiters only wake to look for an open gate; requests arriving after
    // this are held until Open.
    void Close()
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    // Open from the start, so answers flow in tests that never touch the gate.
    bool m_open = true;
};

// Logged in at level 2 as 东院 / 维修中心 without a real login, with the window open against a loopback
// server whose every answer is the current reply, held back by the gate.
class ConsumablesTest : public ::testing::Test
{
protected:
    ConsumablesTest()
        : server([this](const RecordedRequest&) {
              gate.Wait();
              std::lock_guard lock(mutex);
              return reply;
          })
    {
        WriteSetting(fx.config, setting::kServerAddress, Text::Ascii(server.Base()));
        // The login fields are set straight in the context; the window builds its requests from
        // them, as the dw values checked below show.
        fx.ctx->login.permissionLevel = 2;
        fx.ctx->login.campus = "东院"_gbk;
        fx.ctx->login.unit = "维修中心"_gbk;
        window = ConsumablesWindow::Open(*fx.ctx);
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window, kPatienceMs));
    }

    ~ConsumablesTest() override
    {
        // Opened first: a handler still waiting in the gate would keep its worker from finishing,
        // and WaitForWorkers would hang.
        gate.Open();
        if (window)
            window->close();
        fx.WaitForWorkers();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Wraps a UTF-8 body into a whole HTTP reply; the other overload takes a hand-made reply, such
    // as one cut short.
    void Answer(const std::string& utf8Body) { Answer(HttpReply(utf8Body)); }
    void Answer(const ServerReply& r)
    {
        std::lock_guard lock(mutex);
        reply = r;
    }

    // Everything the workers started has come back to the window.
    void Settle() { fx.Settle(); }

    QStringList Listed() const { return ListTexts(window->ResultList()); }

    // Unlike Settle, this returns right after the clicks, so a test can look at the window while
    // the fetch is still out.
    void DoubleClick(int row)
    {
        QListWidget* list = window->ResultList();
        const QRect rect = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }

    void Fill(const QString& name, const QString& stock, const QString& price, const QString& labour)
    {
        window->NameBox()->setText(name);
        window->StockBox()->setText(stock);
        window->PriceBox()->setText(price);
        window->LabourBox()->setText(labour);
    }

    // In the order name, initials, stock, price, labour, which differs from the order Fill takes
    // its arguments in.
    QStringList Form() const
    {
        return {window->NameBox()->text(), window->InitialsBox()->text(), window->StockBox()->text(),
                window->PriceBox()->text(), window->LabourBox()->text()};
    }

    std::vector<ShownMessage> Messages() const { return fx.messages.Shown(); }

    // Only visible indicators count, so a hidden one left among the children counts as closed.
    int OpenIndicators() const
    {
        int n = 0;
        for (auto* w : window->findChildren<FetchingIndicatorWindow*>())
            n += w->isVisible() ? 1 : 0;
        return n;
    }

    // Declared in this order so gate, mutex and reply exist before server starts and are destroyed
    // only after it, since its handler uses all three; window is released first.
    ContextFixture fx;
    Gate gate;
    std::mutex mutex;
    ServerReply reply = HttpReply("");
    LoopbackServer server;
    QPointer<ConsumablesWindow> window;
};

} // namespace

TEST_F(ConsumablesTest, TheWindowIsAsDesigned)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("耗材管理"));
    EXPECT_EQ(window->size(), QSize(528, 604));
    EXPECT_EQ(window->SearchBox()->geometry(), QRect(0, 4, 200, 40));
    EXPECT_EQ(window->ResultList()->geometry(), QRect(0, 48, 256, 520));
    EXPECT_EQ(window->LabourBox()->geometry(), QRect(336, 208, 176, 40));
    EXPECT_EQ(window->SubmitButton()->geometry(), QRect(296, 272, 208, 40));
    EXPECT_EQ(window->SubmitButton()->text(), QStringLiteral("确认并提交"));
    // The search box shows its prompt in grey until it has the focus.
    window->ReadButton()->setFocus();
    EXPECT_EQ(window->SearchBox()->text(), QStringLiteral("请输入关键字,如：水"));
    EXPECT_EQ(window->SearchBox()->CurrentTextColor(), QColor(128, 128, 128));
    window->SearchBox()->setFocus();
    EXPECT_EQ(window->SearchBox()->text(), QString());
    Type(window->SearchBox(), QStringLiteral("水"));
    EXPECT_EQ(window->SearchBox()->CurrentTextColor(), QColor(0, 0, 0));
    // Tab passes the initials box by.
    EXPECT_NE(window->InitialsBox()->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
}

TEST_F(ConsumablesTest, TheInitialsFollowTheNameAsItIsTyped)
{
    struct Case
    {
        const char* typed;
        const char* initials;
    } cases[] = {
        {"水龙头", "slt"},
        {"PPR管", "PPRg"},
        {"ＰＰＲ管", "PPRg"},     // full-width letters: their half-width forms
        {"灯管２０Ｗ", "dg20W"},  // full-width digits too
        {"LED灯★10W", "LEDd10W"}, // a symbol without a reading adds nothing
        {"阀门 DN15", "fm DN15"}, // ASCII, the space included, stays
        {"", ""},
    };
    // The name box keeps the focus for all cases; clear then Type starts each case from an empty
    // name, so the last case checks that an empty name gives empty initials.
    window->NameBox()->setFocus();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        window->NameBox()->clear();
        Type(window->NameBox(), QString::fromUtf8(c.typed));
        EXPECT_EQ(window->InitialsBox()->text(), QString::fromUtf8(c.initials));
    }
}

// The list shows the text before the first ~ of each piece, and only pieces ended by <> count.
TEST_F(ConsumablesTest, SearchListsEveryRecordBeforeTheLastSeparator)
{
    // 读取 with the prompt showing: the whole catalogue of the operator's unit.
    Answer("a~1~2~3~a<>b~4~5~6~b<>");
    window->ReadButton()->setFocus();
    QTest::mouseClick(window->ReadButton(), Qt::LeftButton);
    Settle();
    // The read request carries only the unit after test=h, with every byte of 维修中心
    // percent-encoded.
    EXPECT_EQ(server.Last().body, "test=h&dw=" + PercentAll("维修中心"));
    EXPECT_EQ(Listed(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(OpenIndicators(), 0);
    // The main window's status line: the service answered.
    EXPECT_TRUE(fx.network.IsConnected());
    // The operator goes on in this window.
    EXPECT_TRUE(QTest::qWaitFor([this] { return window->isActiveWindow(); }, kPatienceMs));

    // Traced: x<>b~4~5~6~b<>tail splits at each <> into x, b and tail; tail has no <> after it and
    // is dropped, and x, having no ~, is listed whole.
    struct Case
    {
        const char* reply;
        QStringList listed; // empty: "没有耗材信息"
    } cases[] = {
        {"水龙头~15~10~100~slt<>阀门~8~5~50~fm<>", {QStringLiteral("水龙头"), QStringLiteral("阀门")}},
        {"x<>b~4~5~6~b<>tail", {QStringLiteral("x"), QStringLiteral("b")}}, // no "~": the whole piece
        {"a~1~2~3~a", {}},                                                  // no "<>": no record
        {"", {}},
    };
    // Enter in the search box with a keyword: the name request; each search replaces the list.
    window->SearchBox()->setFocus();
    Type(window->SearchBox(), QStringLiteral("水"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // Messages are cleared per case, so the one-message check sees only this search's warning.
        fx.messages.Clear();
        Answer(c.reply);
        QTest::keyClick(window->SearchBox(), Qt::Key_Return);
        Settle();
        // The keyword request carries the typed 水 after test=c, then the unit.
        EXPECT_EQ(server.Last().body, "test=c&name=" + PercentAll("水") + "&dw=" + PercentAll("维修中心"));
        EXPECT_EQ(Listed(), c.listed);
        if (c.listed.isEmpty()) {
            ASSERT_EQ(Messages().size(), 1u);
            EXPECT_EQ(Messages()[0].title, QStringLiteral("提示"));
            EXPECT_EQ(Messages()[0].text, QStringLiteral("没有耗材信息"));
            EXPECT_EQ(Messages()[0].icon, MessageIcon::Warning);
        } else {
            EXPECT_TRUE(Messages().empty());
        }
        EXPECT_EQ(OpenIndicators(), 0);
    }

    // A service that fails or cannot be reached: the same message, the list empty.
    Answer("a~1~2~3~a<>");
    QTest::keyClick(window->SearchBox(), Qt::Key_Return);
    Settle();
    ASSERT_EQ(Listed().size(), 1);
    fx.messages.Clear();
    // With cutAfter set to 0 the answer is cut off, and the window reacts as to an empty answer:
    // empty list, one warning.
    ServerReply closed;
    closed.cutAfter = 0;
    Answer(closed);
    QTest::keyClick(window->SearchBox(), Qt::Key_Return);
    Settle();
    EXPECT_TRUE(Listed().isEmpty());
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].text, QStringLiteral("没有耗材信息"));
}

TEST_F(ConsumablesTest, ASecondReadWhileASearchRunsDoesNotFillTheListTwice)
{
    Answer("水龙头~15~10~100~slt<>阀门~8~5~50~fm<>");
    // The closed gate holds the first answer, catching the window in the middle of a search.
    gate.Close();
    window->ReadButton()->setFocus();
    QTest::mouseClick(window->ReadButton(), Qt::LeftButton);
    // Waiting for the server's count makes sure the request is out before the window's state is
    // checked.
    ASSERT_TRUE(QTest::qWaitFor([this] { return server.Count() == 1; }, kPatienceMs));
    EXPECT_TRUE(window->Searching());
    EXPECT_FALSE(window->ReadButton()->isEnabled());
    EXPECT_EQ(OpenIndicators(), 1);
    // The operator presses again, by mouse and by Enter in the search box.
    QTest::mouseClick(window->ReadButton(), Qt::LeftButton);
    window->SearchBox()->setFocus();
    QTest::keyClick(window->SearchBox(), Qt::Key_Return);
    // Gives any second request time to reach the server before the gate opens; the count of 1
    // afterwards shows neither press sent one.
    QTest::qWait(100);
    gate.Open();
    Settle();
    EXPECT_EQ(server.Count(), 1u);
    // The two rows appear once, not four times, and the read button and indicator recover once the
    // single answer is handled.
    EXPECT_EQ(Listed(), (QStringList{QStringLiteral("水龙头"), QStringLiteral("阀门")}));
    EXPECT_TRUE(window->ReadButton()->isEnabled());
    EXPECT_EQ(OpenIndicators(), 0);
}

TEST_F(ConsumablesTest, DoubleClickLoadsTheRecordWithTheServicesInitials)
{
    // The third row, 短~1, lists as 短 and is used for the short-record cases below.
    Answer("水龙头~15~10~100~slt<>ＰＰＲ管~12.5~6~200~XYZ<>短~1<>");
    QTest::mouseClick(window->ReadButton(), Qt::LeftButton);
    Settle();
    ASSERT_EQ(Listed().size(), 3);

    // While the record is fetched the indicator shows, the window paints, and the form stays still.
    Answer("水龙头~15~10~100~slt<>");
    gate.Close();
    DoubleClick(0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return server.Count() == 2; }, kPatienceMs));
    // Double-clicking sends the same keyword request a search sends, with the row's name as
    // keyword.
    EXPECT_EQ(server.Last().body, "test=c&name=" + PercentAll("水龙头") + "&dw=" + PercentAll("维修中心"));
    EXPECT_EQ(OpenIndicators(), 1);
    EXPECT_TRUE(window->Busy());
    EXPECT_FALSE(window->NameBox()->isEnabled());
    EXPECT_FALSE(window->SubmitButton()->isEnabled());
    gate.Open();
    Settle();
    EXPECT_EQ(OpenIndicators(), 0);
    EXPECT_TRUE(window->NameBox()->isEnabled());
    // Traced: 水龙头~15~10~100~slt holds name, price, labour, stock, initials, so the form reads name
    // 水龙头, initials slt, stock 100, price 15, labour 10.
    EXPECT_EQ(Form(), (QStringList{QStringLiteral("水龙头"), QStringLiteral("slt"), QStringLiteral("100"),
                                   QStringLiteral("15"), QStringLiteral("10")}));

    // The name is shown half-width; the initials the service keeps win over the computed ones,
    // because they are written after the name.
    Answer("ＰＰＲ管~12.5~6~200~XYZ<>");
    DoubleClick(1);
    Settle();
    EXPECT_EQ(Form(), (QStringList{QStringLiteral("PPR管"), QStringLiteral("XYZ"), QStringLiteral("200"),
                                   QStringLiteral("12.5"), QStringLiteral("6")}));

    // A short record fills what it has; a first record without "~" fills nothing.
    Answer("短~1<>");
    DoubleClick(2);
    Settle();
    // Traced: 短~1 fills name 短, whose computed initials are d, and price 1; stock 200 and labour 6
    // stay from the ＰＰＲ管 record because the reply has no such fields.
    EXPECT_EQ(Form(), (QStringList{QStringLiteral("短"), QStringLiteral("d"), QStringLiteral("200"),
                                   QStringLiteral("1"), QStringLiteral("6")}));
    // 短<> has no ~, so nothing is filled, the form keeps 短 from before, and no warning appears.
    Answer("短<>");
    DoubleClick(2);
    Settle();
    EXPECT_EQ(Form()[0], QStringLiteral("短"));
    EXPECT_TRUE(Messages().empty());

    // Gone from the catalogue meanwhile.
    Answer("");
    // An empty answer for the double-clicked name gives the same warning as an empty search.
    DoubleClick(0);
    Settle();
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].text, QStringLiteral("没有耗材信息"));
    EXPECT_EQ(Messages()[0].icon, MessageIcon::Warning);
    EXPECT_EQ(OpenIndicators(), 0);
}

TEST_F(ConsumablesTest, SubmitSendsTheRecordAndStartsAFreshOne)
{
    Answer("1");
    Fill(QStringLiteral("水龙头"), QStringLiteral("100"), QStringLiteral("15"), QStringLiteral("10"));
    ASSERT_EQ(window->InitialsBox()->text(), QStringLiteral("slt"));
    QTest::mouseClick(window->SubmitButton(), Qt::LeftButton);
    Settle();
    ASSERT_EQ(server.Count(), 1u);
    // Fill took name, stock, price, labour as 水龙头, 100, 15, 10: oid carries the price, rid the
    // labour, sid the stock and did the computed slt, every character percent-encoded, while dw is
    // built with GbkQuery here rather than PercentAll.
    EXPECT_EQ(server.Last().body, "test=v&name=%E6%B0%B4%E9%BE%99%E5%A4%B4&oid=%31%35&rid=%31%30&sid=%31%30%30"
                                  "&did=%73%6C%74&dw=" +
                                      GbkQuery("维修中心"));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].title, QStringLiteral("提示"));
    EXPECT_EQ(Messages()[0].text, QStringLiteral("提交成功"));
    EXPECT_EQ(Messages()[0].icon, MessageIcon::Information);
    // On success the form restarts: name and initials empty, the three numbers 0.
    EXPECT_EQ(Form(),
              (QStringList{QString(), QString(), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}));
    EXPECT_EQ(OpenIndicators(), 0);

    // A unit holding "&" and "=" arrives as one value and cannot add keys to the request.
    fx.ctx->login.unit = "后勤&dw=x"_gbk;
    Fill(QStringLiteral("阀门"), QStringLiteral("50"), QStringLiteral("8"), QStringLiteral("5"));
    QTest::mouseClick(window->SubmitButton(), Qt::LeftButton);
    Settle();
    const std::string body = server.Last().body;
    EXPECT_TRUE(body.ends_with("&dw=" + GbkQuery("后勤&dw=x"))) << body;
    // Ending with the encoded unit and holding &dw= just once shows & and = went out encoded, not
    // raw.
    EXPECT_EQ(body.find("&dw="), body.rfind("&dw="));
}

TEST_F(ConsumablesTest, ARefusedSubmitKeepsTheForm)
{
    const QStringList filled{QStringLiteral("水龙头"), QStringLiteral("slt"), QStringLiteral("100"),
                             QStringLiteral("15"), QStringLiteral("10")};
    ServerReply cut;
    cut.cutAfter = 0;
    // Only a body of exactly 1 counts as success: 0, empty, 1 with a newline, ok and a cut reply
    // all give 提交失败 and leave every field as typed, initials included.
    const ServerReply replies[] = {HttpReply("0"), HttpReply(""), HttpReply("1\n"), HttpReply("ok"), cut};
    for (const ServerReply& r : replies) {
        SCOPED_TRACE(r.bytes);
        fx.messages.Clear();
        Answer(r);
        Fill(filled[0], filled[2], filled[3], filled[4]);
        QTest::mouseClick(window->SubmitButton(), Qt::LeftButton);
        Settle();
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_EQ(Messages()[0].text, QStringLiteral("提交失败"));
        EXPECT_EQ(Messages()[0].icon, MessageIcon::Warning);
        EXPECT_EQ(Form(), filled);
    }
}

TEST_F(ConsumablesTest, AnEmptyBoxSendsNothingAndShowsNothing)
{
    Answer("1");
    // Each of the five boxes is emptied in turn after a full Fill, the initials box too though it
    // was just computed; none of these submits reaches the server or shows a message.
    for (QLineEdit* emptied :
         {window->NameBox(), window->InitialsBox(), window->StockBox(), window->PriceBox(), window->LabourBox()}) {
        SCOPED_TRACE(emptied->objectName().toStdString());
        Fill(QStringLiteral("水龙头"), QStringLiteral("100"), QStringLiteral("15"), QStringLiteral("10"));
        emptied->clear();
        QTest::mouseClick(window->SubmitButton(), Qt::LeftButton);
        Settle();
        EXPECT_EQ(server.Count(), 0u);
        EXPECT_TRUE(Messages().empty());
        EXPECT_EQ(OpenIndicators(), 0);
    }
}

TEST_F(ConsumablesTest, EnterWalksTheFormToTheSubmitButtonAndPressesIt)
{
    Answer("1");
    window->NameBox()->setFocus();
    Type(window->NameBox(), QStringLiteral("开关"));
    // Return moves focus along the form: name to stock, passing initials, then price, labour and
    // the submit button; nothing is sent before Return on the button.
    QTest::keyClick(window->NameBox(), Qt::Key_Return);
    EXPECT_TRUE(window->StockBox()->hasFocus()); // the initials box is passed by
    Type(window->StockBox(), QStringLiteral("120"));
    QTest::keyClick(window->StockBox(), Qt::Key_Return);
    EXPECT_TRUE(window->PriceBox()->hasFocus());
    Type(window->PriceBox(), QStringLiteral("6"));
    QTest::keyClick(window->PriceBox(), Qt::Key_Return);
    EXPECT_TRUE(window->LabourBox()->hasFocus());
    Type(window->LabourBox(), QStringLiteral("4"));
    QTest::keyClick(window->LabourBox(), Qt::Key_Return);
    EXPECT_TRUE(window->SubmitButton()->hasFocus());
    EXPECT_EQ(server.Count(), 0u);
    QTest::keyClick(window->SubmitButton(), Qt::Key_Return);
    Settle();
    ASSERT_EQ(server.Count(), 1u);
    // oid, rid and sid carry the 6, 4 and 120 typed into price, labour and stock; did carries the
    // initials computed from 开关.
    EXPECT_TRUE(server.Last().body.starts_with("test=v&name=" + PercentAll("开关") +
                                               "&oid=%36&rid=%34&sid=%31%32%30"
                                               "&did=%6B%67&dw="));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].text, QStringLiteral("提交成功"));
    // The focus is back where it was, ready for the next record.
    EXPECT_TRUE(window->SubmitButton()->hasFocus());
}
