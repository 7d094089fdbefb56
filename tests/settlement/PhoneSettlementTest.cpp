// A technician settles an order on the phone page; the settlement window's 读取 against the same
// service draws that record, the signature inside the 签字 cell.

#include "common/ContextFixture.h"
#include "common/FormText.h"
#include "common/LocalService.h"
#include "common/Patience.h"
#include "common/WardOrder.h"
#include "settlement/SettlementWindow.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <httplib.h>

using namespace lanjie;
using namespace lanjie::test;

namespace {

// Returns the value attribute of the first input named name by finding the literal name="…"
// value=" marker and reading up to the next quote. If the marker is absent the result is empty.
std::string Field(const std::string& html, const std::string& name)
{
    const std::string marker = "name=\"" + name + "\" value=\"";
    const std::size_t at = html.find(marker);
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + marker.size();
    return html.substr(start, html.find('"', start) - start);
}

// Cookie "name=value" from a reply's Set-Cookie headers.
std::string CookieOf(const httplib::Result& res, const std::string& name)
{
    // Callers check the result first, because res is dereferenced here.
    auto range = res->headers.equal_range("Set-Cookie");
    for (auto it = range.first; it != range.second; ++it) {
        // rfind at position 0 tests for a "name=" prefix, so asking for lanjie_m does not match a
        // lanjie_m_login cookie. Cutting at ';' drops attributes such as Path.
        if (it->second.rfind(name + "=", 0) == 0)
            return it->second.substr(0, it->second.find(';'));
    }
    return {};
}

} // namespace

TEST(PhoneSettlement, TheSettlementWindowDrawsWhatTheTechnicianSubmitted)
{
    LocalService service;
    server::Storage& storage = service.Storage();
    // The last argument ties the account to 王师傅, the technician the order is dispatched to below.
    service.AddUser("wang", "wang-pw", "王五", server::kLevelTechnician, "东院", "维修中心", "王师傅");
    service.AddUser("op", "op-pw", "操作员", server::kLevelFullRights, "东院", "维修中心");
    for (const auto& [name, price, labour] :
         std::vector<std::tuple<std::string, std::string, std::string>>{{"水龙头", "15", "10"}, {"阀门", "8", "5"}}) {
        // Each material gets a price and a labour charge per unit, from which the total checked
        // later follows.
        ASSERT_EQ(storage.SaveConsumable({name, "维修中心", price, labour, "10", "x", ""}), server::WriteResult::Done);
    }
    // Today's order at the phone's clock, dispatched to 王师傅.
    const auto now = std::chrono::system_clock::now();
    // localtime_r is the POSIX thread-safe form. The date is built with unpadded month and day, as
    // the date-time texts require.
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    const std::string today = std::to_string(tm.tm_year + 1900) + "年" + std::to_string(tm.tm_mon + 1) + "月" +
                              std::to_string(tm.tm_mday) + "日";
    server::Order order = WardOrder(today + "0时1分0秒", "水龙头漏水");
    order.technician = "王师傅";
    order.dispatchTime = today + "0时2分0秒";
    order.orderNumber = "D77";
    ASSERT_EQ(storage.AddOrder(order), server::WriteResult::Done);
    std::int64_t id = 0;
    // The callback stores each match's id in turn. With one order stored, it ends as that order's
    // id.
    storage.OrdersMatching("东院", "维修中心", "%", [&id](const server::Order& o) { id = o.id; });

    // The phone handler's clock returns the same instant used for today, so both agree on the day
    // even if the test runs across midnight.
    service.Web().Handler().Mobile().SetClock([now] { return now; });

    // The phone: log in, open the settlement form, submit materials and a signature.
    httplib::Client phone("127.0.0.1", service.Port());
    auto loginPage = phone.Get("/m/login");
    ASSERT_TRUE(loginPage);
    // The login POST must return both the page's csrf field and the cookie set with that page.
    auto login = phone.Post("/m/login", {{"Cookie", CookieOf(loginPage, "lanjie_m_login")}},
                            "csrf=" + Field(loginPage->body, "csrf") + "&account=wang&password=wang-pw",
                            "application/x-www-form-urlencoded");
    ASSERT_TRUE(login);
    // A 303 redirect is how the login and the settle form report acceptance.
    ASSERT_EQ(login->status, 303);
    const httplib::Headers session = {{"Cookie", CookieOf(login, "lanjie_m")}};
    auto form = phone.Get("/m/settle?id=" + std::to_string(id), session);
    ASSERT_TRUE(form);
    ASSERT_EQ(form->status, 200);
    // A signature across the whole pad, corner to corner, and a stroke down its middle.
    auto sent = phone.Post("/m/settle", session,
                           "csrf=" + Field(form->body, "csrf") + "&id=" + std::to_string(id) +
                               "&materials=" + PercentAll("水龙头\t2\n阀门\t1") +
                               "&strokes=" + PercentAll("0,0;1000,1000|500,0;500,1000|0,1000;1000,0"),
                           "application/x-www-form-urlencoded");
    ASSERT_TRUE(sent);
    ASSERT_EQ(sent->status, 303);

    ContextFixture fx;
    fx.UseService(service.BaseUrl());
    // A separate desktop session logs in as the operator with GBK-encoded texts.
    fx.LogIn("op"_gbk, "op-pw"_gbk, "东院"_gbk, "维修中心"_gbk);
    SettlementCache cache;
    QPointer<SettlementWindow> window = SettlementWindow::Open(*fx.ctx, cache);
    QTest::mouseClick(window->ReadButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Fetching(); }, kPatienceMs));
    ASSERT_TRUE(window->Record());
    EXPECT_EQ(window->Record()->orderNumber, QStringLiteral("D77"));
    EXPECT_EQ(window->Record()->technician, QStringLiteral("王师傅"));
    // The record's unit is the ward that reported the repair, not the login unit 维修中心.
    EXPECT_EQ(window->Record()->unit, QStringLiteral("东十病区"));

    std::vector<WorkSheetItem> strokes;
    bool total = false;
    for (const auto& item : window->Items()) {
        if (item.kind == WorkSheetItem::Kind::Stroke)
            strokes.push_back(item);
        if (item.kind == WorkSheetItem::Kind::Text && item.text == QStringLiteral("合计:63.00元"))
            total = true;
    }
    EXPECT_TRUE(total) << "2 × (15 + 10) + 1 × (8 + 5)";
    // One drawn stroke per '|'-separated stroke sent.
    ASSERT_EQ(strokes.size(), 3u);
    // The 签字 cell: x 830 to 980, y 425 to 520 on the sheet.
    for (const auto& s : strokes) {
        for (const QPoint& p : {s.from, s.to}) {
            EXPECT_GT(p.x(), 830);
            EXPECT_LT(p.x(), 980);
            EXPECT_GT(p.y(), 430);
            EXPECT_LT(p.y(), 520);
        }
    }
    // The first stroke's ends fix the mapping: pad (0,0) lands at (835,435) and (1000,1000) at
    // (975,515), a span of 140 by 80 pixels.
    EXPECT_EQ(strokes[0].from, QPoint(835, 435));
    EXPECT_EQ(strokes[0].to, QPoint(975, 515));

    // The window is closed before the service stops, so no request is left waiting on it.
    window->close();
    service.Stop();
}
