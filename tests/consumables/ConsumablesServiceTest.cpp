// The consumables window against the real lanjie-server: what the catalogue keeper changes is what
// the settlement's price request serves afterwards.

#include "consumables/ConsumablesWindow.h"

#include "Typing.h"
#include "common/ContextFixture.h"
#include "common/ListText.h"
#include "common/LocalService.h"
#include "common/Patience.h"
#include "core/Settings.h"
#include "orders/WebService.h"
#include "ui/PlaceholderEdit.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace lanjie;
using namespace lanjie::test;

namespace {

// Every test starts logged in as op of 东院 / 维修中心, with three catalogue rows for that unit, one
// same-named row for another unit, and the window open and active.
class ConsumablesServiceTest : public ::testing::Test
{
protected:
    ConsumablesServiceTest()
    {
        // Points the workstation's server address at this test's service before the window exists,
        // so the window's requests go to it.
        WriteSetting(fx.config, setting::kServerAddress, Text::Ascii(service.BaseUrl()));
        // Account op, password pw, level 2, campus 东院, unit 维修中心; the fx.LogIn call below names
        // the same account, campus and unit.
        service.AddUser("op", "pw", "操作员", 2, "东院", "维修中心");
        fx.LogIn("op"_gbk, "pw"_gbk, "东院"_gbk, "维修中心"_gbk);
        // Fields go in as name, unit, price, labour, stock, initials, as the later checks read
        // them back: 水龙头 loads price 15, labour 10, stock 100 and initials slt. The 后勤&保障 row
        // shares the name 水龙头, so a search that ignored the unit would list it twice.
        for (const server::Consumable& c : std::initializer_list<server::Consumable>{
                 {"水龙头", "维修中心", "15", "10", "100", "slt", ""},
                 {"水阀", "维修中心", "8", "5", "50", "sf", ""},
                 {"灯管", "维修中心", "20", "8", "80", "dg", ""},
                 {"水龙头", "后勤&保障", "99", "99", "1", "slt", ""}, // another unit's catalogue
             })
            service.Storage().SaveConsumable(c);
        // The window is kept in a QPointer, so window turns null if it is deleted during a test.
        // Activation is awaited so focus changes and key clicks land on a focused window.
        window = ConsumablesWindow::Open(*fx.ctx);
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window, kPatienceMs));
    }

    ~ConsumablesServiceTest() override
    {
        if (window)
            window->close();
        // Closing can leave requests in flight; waiting for the workers first keeps their replies
        // from arriving after the service and fixture below are gone.
        fx.WaitForWorkers();
        QCoreApplication::processEvents();
        // The DeferredDelete pass deletes any object queued with deleteLater now, before the
        // members are destroyed in reverse order.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void Settle() { fx.Settle(); }

    QStringList Listed() const { return ListTexts(window->ResultList()); }

    // Focusing first removes the grey prompt the box shows while unfocused, and clear drops the
    // previous keyword, so the search runs on this keyword alone; Return starts it and Settle
    // waits for the answer.
    void Search(const QString& keyword)
    {
        window->SearchBox()->setFocus();
        window->SearchBox()->clear();
        Type(window->SearchBox(), keyword);
        QTest::keyClick(window->SearchBox(), Qt::Key_Return);
        Settle();
    }

    // Looks the row up by its exact text and fails when it is missing or listed more than once,
    // which is how a duplicated record would show; a plain click precedes the double click, as a
    // mouse user's would.
    void DoubleClick(const QString& name)
    {
        QListWidget* list = window->ResultList();
        const auto items = list->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        const QPoint at = list->visualItemRect(items[0]).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        Settle();
    }

    ContextFixture fx;
    LocalService service;
    QPointer<ConsumablesWindow> window;
};

} // namespace

TEST_F(ConsumablesServiceTest, ANewPriceIsWhatTheNextSearchAndTheSettlementSee)
{
    // The whole catalogue of the operator's unit.
    window->ReadButton()->setFocus();
    // Focus goes to the read button so the search box shows its prompt; with the prompt up, 读取
    // asks for the unit's whole catalogue, 3 rows here because the 后勤&保障 row belongs to another
    // unit.
    QTest::mouseClick(window->ReadButton(), Qt::LeftButton);
    Settle();
    EXPECT_EQ(Listed().size(), 3);
    EXPECT_TRUE(Listed().contains(QStringLiteral("水龙头")));

    // Search, load, change the price, submit.
    Search(QStringLiteral("水"));
    // Both names holding 水 are listed and 灯管 is not; the expected order is the one the service
    // returns.
    EXPECT_EQ(Listed(), (QStringList{QStringLiteral("水阀"), QStringLiteral("水龙头")}));
    DoubleClick(QStringLiteral("水龙头"));
    EXPECT_EQ(window->PriceBox()->text(), QStringLiteral("15"));
    EXPECT_EQ(window->InitialsBox()->text(), QStringLiteral("slt"));
    window->PriceBox()->setText(QStringLiteral("18.5"));
    QTest::mouseClick(window->SubmitButton(), Qt::LeftButton);
    Settle();
    ASSERT_FALSE(fx.messages.Shown().empty());
    EXPECT_EQ(fx.messages.Shown().back().text, QStringLiteral("提交成功"));
    // A successful submit restarts the form, which leaves 0 in the price box.
    EXPECT_EQ(window->PriceBox()->text(), QStringLiteral("0"));

    // Searched again: the new price, nothing else changed, no second 水龙头.
    Search(QStringLiteral("水龙头"));
    // A single row shows the submit updated the existing 水龙头 instead of adding another.
    EXPECT_EQ(Listed(), QStringList{QStringLiteral("水龙头")});
    DoubleClick(QStringLiteral("水龙头"));
    EXPECT_EQ(window->PriceBox()->text(), QStringLiteral("18.5"));
    EXPECT_EQ(window->LabourBox()->text(), QStringLiteral("10"));
    EXPECT_EQ(window->StockBox()->text(), QStringLiteral("100"));

    // The price request the settlement window prices a sheet line with serves it too.
    const auto prices = WebService(fx.config, &fx.network).Prices("水龙头"_gbk, "维修中心"_gbk);
    ASSERT_TRUE(prices.has_value());
    EXPECT_EQ(prices->first, "18.5"_gbk);
    EXPECT_EQ(prices->second, "10"_gbk);

    // A record with a new name is added to the catalogue.
    window->NameBox()->setText(QStringLiteral("PPR管"));
    window->StockBox()->setText(QStringLiteral("200"));
    window->PriceBox()->setText(QStringLiteral("12.5"));
    window->LabourBox()->setText(QStringLiteral("6"));
    QTest::mouseClick(window->SubmitButton(), Qt::LeftButton);
    Settle();
    EXPECT_EQ(fx.messages.Shown().back().text, QStringLiteral("提交成功"));
    // The lower-case keyword ppr still finds PPR管, so the search ignores letter case.
    Search(QStringLiteral("ppr"));
    EXPECT_EQ(Listed(), QStringList{QStringLiteral("PPR管")});
    DoubleClick(QStringLiteral("PPR管"));
    EXPECT_EQ(window->InitialsBox()->text(), QStringLiteral("PPRg"));
}

TEST_F(ConsumablesServiceTest, AUnitHoldingAnAmpersandArrivesWhole)
{
    service.AddUser("logistics", "pw", "后勤", 2, "东院", "后勤&保障");
    // Logging in again with the window already open changes the unit the window's requests carry,
    // as the 99 loaded below shows.
    fx.LogIn("logistics"_gbk, "pw"_gbk, "东院"_gbk, "后勤&保障"_gbk);
    Search(QStringLiteral("水龙头"));
    DoubleClick(QStringLiteral("水龙头"));
    ASSERT_EQ(window->PriceBox()->text(), QStringLiteral("99"));
    window->PriceBox()->setText(QStringLiteral("30"));
    QTest::mouseClick(window->SubmitButton(), Qt::LeftButton);
    Settle();
    ASSERT_FALSE(fx.messages.Shown().empty());
    EXPECT_EQ(fx.messages.Shown().back().text, QStringLiteral("提交成功"));

    // Stored under that unit, not under "后勤" nor anywhere else.
    auto stored = service.Storage().FindConsumable("东院", "后勤&保障", "水龙头");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->price, "30");
    EXPECT_FALSE(service.Storage().FindConsumable("东院", "后勤", "水龙头").has_value());
    EXPECT_EQ(service.Storage().FindConsumable("东院", "维修中心", "水龙头")->price, "15");
}

TEST_F(ConsumablesServiceTest, ANameInFullWidthLettersIsEditedNotCopied)
{
    // Saved straight into storage with a full-width name; Done confirms the seed took before the
    // window is used.
    ASSERT_EQ(service.Storage().SaveConsumable({"ＰＰＲ管", "维修中心", "12", "6", "200", "PPRg", ""}),
              server::WriteResult::Done);
    Search(QStringLiteral("PPR"));
    EXPECT_EQ(Listed(), QStringList{QStringLiteral("ＰＰＲ管")}) << "found with a half-width keyword";
    DoubleClick(QStringLiteral("ＰＰＲ管"));
    EXPECT_EQ(window->NameBox()->text(), QStringLiteral("PPR管")) << "loaded half-width";
    window->PriceBox()->setText(QStringLiteral("14"));
    QTest::mouseClick(window->SubmitButton(), Qt::LeftButton);
    Settle();
    EXPECT_EQ(fx.messages.Shown().back().text, QStringLiteral("提交成功"));

    // One record, at the new price, whichever width a repair's material line uses.
    Search(QStringLiteral("PPR"));
    EXPECT_EQ(Listed(), QStringList{QStringLiteral("PPR管")});
    // Both spellings must get the new price 14 from the one stored record.
    for (const char* name : {"ＰＰＲ管", "PPR管"}) {
        const auto prices = WebService(fx.config, &fx.network).Prices(Text::FromUtf8(name), "维修中心"_gbk);
        ASSERT_TRUE(prices.has_value()) << name;
        EXPECT_EQ(prices->first, "14"_gbk) << name;
    }
}

// 西院's edit to 水龙头 of 维修中心 must leave 东院's row of the same unit at 15.
TEST_F(ConsumablesServiceTest, AnotherCampusOfTheUnitKeepsItsPrices)
{
    // 西院's operator of the same unit changes 水龙头 in 西院's window.
    service.AddUser("west", "pw", "西院操作员", 2, "西院", "维修中心");
    // 西院's search finds 水龙头 too; DoubleClick fails if it is listed more than once.
    fx.LogIn("west"_gbk, "pw"_gbk, "西院"_gbk, "维修中心"_gbk);
    Search(QStringLiteral("水龙头"));
    DoubleClick(QStringLiteral("水龙头"));
    window->PriceBox()->setText(QStringLiteral("999"));
    QTest::mouseClick(window->SubmitButton(), Qt::LeftButton);
    Settle();
    EXPECT_EQ(fx.messages.Shown().back().text, QStringLiteral("提交成功"));
    EXPECT_EQ(service.Storage().FindConsumable("西院", "维修中心", "水龙头")->price, "999");
    // 东院 prices its sheets as before.
    EXPECT_EQ(service.Storage().FindConsumable("东院", "维修中心", "水龙头")->price, "15");
    // Prices takes no campus, so logging back in as op is what makes the same call answer for 东院,
    // where the price is still 15.
    fx.LogIn("op"_gbk, "pw"_gbk, "东院"_gbk, "维修中心"_gbk);
    const auto prices = WebService(fx.config, &fx.network).Prices("水龙头"_gbk, "维修中心"_gbk);
    ASSERT_TRUE(prices.has_value());
    EXPECT_EQ(prices->first, "15"_gbk);
}

TEST_F(ConsumablesServiceTest, ACharacterOutsideGbkIsRefusedAsItIsTyped)
{
    window->NameBox()->setFocus();
    // Ø has no GBK code: it is dropped as it is typed and named in quotes in the message.
    Type(window->NameBox(), QStringLiteral("PPR管Ø20"));
    EXPECT_EQ(window->NameBox()->text(), QStringLiteral("PPR管20"));
    // Lets queued work run before the message check, in case the message is shown after the input
    // event returns.
    QApplication::processEvents();
    ASSERT_FALSE(fx.messages.Shown().empty());
    EXPECT_TRUE(fx.messages.Shown().back().text.contains(QStringLiteral("“Ø”")));
    window->StockBox()->setText(QStringLiteral("5"));
    window->PriceBox()->setText(QStringLiteral("9"));
    window->LabourBox()->setText(QStringLiteral("3"));
    QTest::mouseClick(window->SubmitButton(), Qt::LeftButton);
    Settle();
    EXPECT_EQ(fx.messages.Shown().back().text, QStringLiteral("提交成功"));
    EXPECT_TRUE(service.Storage().FindConsumable("东院", "维修中心", "PPR管20").has_value());
    // The stored name has neither the character nor a ? in its place.
    EXPECT_FALSE(service.Storage().FindConsumable("东院", "维修中心", "PPR管?20").has_value());
}
