/*
 * Drives a running service's order endpoints once per storage backend: creating an order, listing
 * a caller's open orders, dispatching, completing, synchronising a day's records and the
 * per-technician monthly statistics. Every check goes through the shared fixture's helpers and
 * compares reply text. Synchronised records are split by "<br>" into nine "~" fields, and open
 * orders by "-||-" into "-|-" fields. Dispatch finds an order by its call time and unit and gives
 * it a number. Completion then finds it by that number, so a completion only works after its
 * dispatch. Separators typed into text come back as full-width forms, so splitting stays exact.
 */
#include "ServerFixture.h"

#include <atomic>
#include <map>
#include <thread>

namespace lanjie::server::test {
namespace {

// Call day shared by most orders here.
constexpr const char* kDay = "2024年3月9日";
// The date part a workstation puts in front of "日%" when it synchronises.
constexpr const char* kDatePart = "2024年3月9";

// Appends a time of day to that day, so At("8时5分7秒") gives 2024年3月9日8时5分7秒.
std::string At(const char* time)
{
    return std::string(kDay) + time;
}

using OrdersTest = ServerTest;

TEST_P(OrdersTest, LifeCycleFromCreationToCompletion)
{
    // Each creation answers "1". The first two share caller number 8101, so the open list below
    // holds both.
    EXPECT_EQ(CreateOrder(At("8时5分7秒"), "8101", "水龙头漏水"), "1");
    EXPECT_EQ(CreateOrder(At("9时0分0秒"), "8101", "灯管不亮"), "1");
    EXPECT_EQ(CreateOrder(At("10时30分0秒"), "8102", "空调不制冷"), "1");

    // The caller's unfinished orders, oldest first.
    auto [status, open] = PostForm("/dtzx/Vorna.php", "test=a&ks=" + PercentAll("8101"));
    EXPECT_EQ(status, 200);
    // Open orders of 8101 come oldest first as call time, content, location and state, joined by
    // "-|-" with "-||-" between orders. 未派工 marks an order no technician has.
    EXPECT_EQ(open,
              At("8时5分7秒") + "-|-水龙头漏水-|-12床-|-未派工-||-" + At("9时0分0秒") + "-|-灯管不亮-|-12床-|-未派工");

    // Dispatch picks the order by its call time in d, and gives it technician a, time s and number
    // f.
    EXPECT_EQ(Get("/dtzx/pgsj.php", {{"a", "张师傅"},
                                     {"s", At("8时10分0秒")},
                                     {"d", At("8时5分7秒")},
                                     {"f", "D202403091"},
                                     {"ks", "维修中心"}}),
              "1");
    EXPECT_EQ(Get("/dtzx/pgsj.php", {{"a", "李师傅"},
                                     {"s", At("9时10分0秒")},
                                     {"d", At("9时0分0秒")},
                                     {"f", "D202403092"},
                                     {"ks", "维修中心"}}),
              "1");
    // Completion names the order only by the number a dispatch gave it, with the unit in yw.
    EXPECT_EQ(Get("/dtzx/wcsj.php", {{"s", At("9时30分0秒")}, {"d", "D202403091"}, {"yw", "维修中心"}}), "1");

    open = PostForm("/dtzx/Vorna.php", "test=a&ks=8101").second;
    // The completed order is gone from the list. The dispatched one shows its technician where 未派工
    // stood.
    EXPECT_EQ(open, At("9时0分0秒") + "-|-灯管不亮-|-12床-|-李师傅");

    // The nine fields are call time, department, caller number, location, content, technician,
    // dispatch time, completion time and order number.
    const std::string sync = Sync(kDatePart);
    const auto records = SplitText(sync, "<br>");
    ASSERT_EQ(records.size(), 3u) << sync;
    EXPECT_EQ(records[0], At("8时5分7秒") + "~东十病区~8101~12床~水龙头漏水~张师傅~" + At("8时10分0秒") + "~" +
                              At("9时30分0秒") + "~D202403091");
    EXPECT_EQ(records[1],
              At("9时0分0秒") + "~东十病区~8101~12床~灯管不亮~李师傅~" + At("9时10分0秒") + "~未完成~D202403092");
    // An undispatched order carries 未派工, an empty dispatch time, 未完成 and an empty number.
    EXPECT_EQ(records[2], At("10时30分0秒") + "~东十病区~8102~12床~空调不制冷~未派工~~未完成~");
    for (const auto& r : records)
        EXPECT_EQ(SplitText(r, "~").size(), 9u) << r;
}

TEST_P(OrdersTest, SyncKeepsToItsDayCampusAndUnitInTimeOrder)
{
    // 10 o'clock sorts after 9 o'clock although its text sorts before it.
    CreateOrder(At("10时0分0秒"), "1", "later");
    CreateOrder(At("9时0分0秒"), "2", "earlier");
    // Orders of other days, of the west campus and of another unit must stay out of the east
    // campus 维修中心 synchronisation.
    CreateOrder("2024年3月19日9时0分0秒", "3", "another day");
    CreateOrder("2024年3月8日9时0分0秒", "4", "day before");
    CreateOrder(At("9时30分0秒"), "5", "west campus", "西院");
    CreateOrder(At("9时40分0秒"), "6", "other unit", "东院", "电工班");

    const auto records = SplitText(Sync(kDatePart), "<br>");
    // Only two orders remain. They are sorted by time, not by text, so 9时 comes before 10时
    // although "1" sorts before "9".
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(SplitText(records[0], "~")[4], "earlier");
    EXPECT_EQ(SplitText(records[1], "~")[4], "later");
    EXPECT_EQ(Sync("2024年3月10"), "") << "no 年 means no records";
    // The campus and unit arguments each select the single order created for them.
    EXPECT_EQ(SplitText(Sync(kDatePart, "西院"), "~")[4], "west campus");
    EXPECT_EQ(SplitText(Sync(kDatePart, "东院", "电工班"), "~")[4], "other unit");
}

TEST_P(OrdersTest, RecordSeparatorsInsideTypedTextDoNotSplitRecords)
{
    // Each separator alone in a field, and all of them together: one order stays one record of
    // nine fields, on every workstation that synchronises.
    const struct
    {
        // typed is what the caller sends; sent is the content as the synchronisation returns it.
        const char* typed;
        const char* sent;
    } cases[] = {
        {"漏水<br>请速来", "漏水＜br>请速来"},
        {"温度~30度", "温度～30度"},
        {"a|b", "a｜b"},
        {"a-|-b", "a-｜-b"},
        {"漏水~严重<br>请速来 -|- 谢谢", "漏水～严重＜br>请速来 -｜- 谢谢"},
        {"温度>30 a<b", "温度>30 a<b"},
    };
    // Each case gets its own minute, so the records come back in case order. In "<br>" only the
    // "<" turns full-width, every "~" and "|" turns full-width, and a lone "<" or ">" stays.
    int minute = 0;
    for (const auto& c : cases)
        CreateOrder(At(("8时" + std::to_string(minute++) + "分0秒").c_str()), "8101", c.typed);
    // The department and the location are typed text too.
    Get("/dtzx/scjc.php", {{"q", At("9时0分0秒")},
                           {"w", "东十<br>病区"},
                           {"e", "8102"},
                           {"r", "12<br>床"},
                           {"t", "灯不亮"},
                           {"yq", "东院"},
                           {"ks", "维修中心"}});

    const auto records = SplitText(Sync(kDatePart), "<br>");
    // Six cases plus the order with separators in its department and location give seven records.
    ASSERT_EQ(records.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto fields = SplitText(records[i], "~");
        ASSERT_EQ(fields.size(), 9u) << records[i];
        EXPECT_EQ(fields[4], cases[i].sent);
    }
    const auto fields = SplitText(records.back(), "~");
    ASSERT_EQ(fields.size(), 9u) << records.back();
    // The same replacement applies to the department and the location fields.
    EXPECT_EQ(fields[1], "东十＜br>病区");
    EXPECT_EQ(fields[3], "12＜br>床");

    const std::string open = PostForm("/dtzx/Vorna.php", "test=a&ks=8101").second;
    // The six 8101 orders still split into six entries of four fields each, so "-|-" inside
    // content cannot break the open list either.
    EXPECT_EQ(SplitText(open, "-||-").size(), std::size(cases));
    for (const auto& record : SplitText(open, "-||-"))
        EXPECT_EQ(SplitText(record, "-|-").size(), 4u) << record;
}

TEST_P(OrdersTest, RedispatchOverwritesAndCompletionFollowsTheNumber)
{
    CreateOrder(At("8时0分0秒"), "1", "a");
    auto dispatch = [this](const char* technician, const char* time, const char* number) {
        return Get("/dtzx/pgsj.php",
                   {{"a", technician}, {"s", At(time)}, {"d", At("8时0分0秒")}, {"f", number}, {"ks", "维修中心"}});
    };
    // A second dispatch of the same call time replaces technician, time and number rather than
    // adding an order.
    EXPECT_EQ(dispatch("张师傅", "8时1分0秒", "D202403091"), "1");
    EXPECT_EQ(dispatch("李师傅", "8时2分0秒", "D202403095"), "1");
    // With a single order, splitting the whole reply by "~" yields that order's fields directly.
    auto fields = SplitText(Sync(kDatePart), "~");
    EXPECT_EQ(fields[5], "李师傅");
    EXPECT_EQ(fields[6], At("8时2分0秒"));
    EXPECT_EQ(fields[8], "D202403095");
    // A repeated completion overwrites the time.
    EXPECT_EQ(Get("/dtzx/wcsj.php", {{"s", At("9时0分0秒")}, {"d", "D202403095"}, {"yw", "维修中心"}}), "1");
    EXPECT_EQ(Get("/dtzx/wcsj.php", {{"s", At("9时5分0秒")}, {"d", "D202403095"}, {"yw", "维修中心"}}), "1");
    // Field 7 holds the later completion time.
    EXPECT_EQ(SplitText(Sync(kDatePart), "~")[7], At("9时5分0秒"));
}

// Orders of one unit that share a call time: a workstation that sends the order's other fields
// behind the usual keys gets the very order it means; one that sends only the usual keys is
// served as before. Each case takes its own minute, so the cases run on one service in turn.
TEST_P(OrdersTest, SameSecondOrdersAreToldApartByTheFieldsSentWithTheReport)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Both orders of a case: the caller numbers tell them apart in the synchronisation.
    auto create = [this](const std::string& call, const std::string& n) {
        // First order of a case, with plain content. Its caller number is 81 followed by the
        // case's minute.
        const Pairs first = {{"q", call},   {"w", "东十病区"}, {"e", "81" + n},   {"r", "12床"},
                             {"t", "漏水"}, {"yq", "东院"},    {"ks", "维修中心"}};
        // The second order shares the call time but differs in department, caller number, location
        // and a content holding separators.
        const Pairs second = {{"q", call},         {"w", "西三病区"}, {"e", "82" + n},   {"r", "5床"},
                              {"t", "灯~闪|<br>"}, {"yq", "东院"},    {"ks", "维修中心"}};
        ASSERT_EQ(Get("/dtzx/scjc.php", first), "1");
        ASSERT_EQ(Get("/dtzx/scjc.php", second), "1");
    };
    // Technician and completion time of each caller number's order, from the service's own reply.
    auto held = [this](const std::string& call) {
        // Maps caller number to the technician and completion time of that order.
        std::map<std::string, std::pair<std::string, std::string>> out;
        for (const auto& record : SplitText(Sync(kDatePart), "<br>")) {
            const auto f = SplitText(record, "~");
            // Only nine-field records of this case's call time count. Earlier cases' orders of the
            // same day are skipped.
            if (f.size() == 9 && f[0] == call)
                out[f[2]] = {f[5], f[7]};
        }
        return out;
    };
    // Extra keys naming the second order as typed. The next list names it with full-width
    // separators, as a synchronisation returns it, and both forms must find it.
    const Pairs second = {{"e", "82"}, {"w", "西三病区"}, {"r", "5床"}, {"t", "灯~闪|<br>"}};
    const Pairs secondAsSynchronised = {{"e", "82"}, {"w", "西三病区"}, {"r", "5床"}, {"t", "灯～闪｜＜br>"}};

    struct DispatchCase
    {
        const char* what;
        Pairs extra;            // behind a, s, d, f, ks; "e" gets the case's number appended
        int status;             // of the report
        const char* dispatched; // caller-number prefix of the order that got the technician
    };
    // Without extra keys, the first undispatched order at the call time is taken. Every extra key
    // given must match one order, otherwise the dispatch gets 404 and neither order gets a
    // technician.
    const DispatchCase dispatches[] = {
        {"no extra keys: the first not yet dispatched", {}, 200, "81"},
        {"all extra keys name the second", second, 200, "82"},
        {"the fields as a synchronisation wrote them", secondAsSynchronised, 200, "82"},
        {"the caller number alone", {{"e", "82"}}, 200, "82"},
        {"a content that fits neither", {{"e", "82"}, {"t", "漏水"}}, 404, ""},
        {"an empty value is a value", {{"e", ""}}, 404, ""},
    };
    // Each case uses minute n of 8时, so cases never see each other's orders. For example, the
    // third case creates 812 and 822 at 8时2分0秒.
    int minute = 0;
    for (const auto& c : dispatches) {
        SCOPED_TRACE(c.what);
        const std::string n = std::to_string(minute);
        const std::string call = At(("8时" + n + "分0秒").c_str());
        create(call, n);
        Pairs query = {{"a", "张师傅"}, {"s", At("9时0分0秒")}, {"d", call}, {"f", "D1"}, {"ks", "维修中心"}};
        // A non-empty caller number gets the minute appended, so "82" becomes 822 in the third
        // case. An empty one is sent empty.
        for (auto [key, value] : c.extra)
            query.emplace_back(key, key == "e" && !value.empty() ? value + n : value);
        EXPECT_EQ(GetQuery("/dtzx/pgsj.php", GbkForm(query)).first, c.status);
        for (const auto& [phone, state] : held(call))
            EXPECT_EQ(state.first, phone.rfind(c.dispatched, 0) == 0 && *c.dispatched ? "张师傅" : "未派工") << phone;
        ++minute;
    }

    struct CompletionCase
    {
        const char* what;
        Pairs extra; // behind s, d, yw; "q" is the case's call time when given empty
        int status;
        const char* completed; // caller-number prefix of the completed order
    };
    // These cases continue the minutes from 6. "Latest dispatched" is order 82, whose dispatch
    // came a minute after 81's.
    const CompletionCase completions[] = {
        {"no extra keys: the latest dispatched", {}, 200, "82"},
        {"call time and fields name the first",
         {{"q", ""}, {"e", "81"}, {"w", "东十病区"}, {"r", "12床"}, {"t", "漏水"}},
         200,
         "81"},
        {"the second as a synchronisation wrote it", Pairs{{"q", ""}}, 200, "82"},
        {"the call time alone cannot choose: the latest dispatched", {{"q", ""}}, 200, "82"},
        {"another call time", {{"q", At("7时0分0秒")}, {"e", "81"}}, 404, ""},
    };
    for (const auto& c : completions) {
        SCOPED_TRACE(c.what);
        const std::string n = std::to_string(minute);
        const std::string call = At(("8时" + n + "分0秒").c_str());
        create(call, n);
        // Both get the same number, as two workstations numbering their first row do; the
        // second is dispatched later.
        for (const char* phone : {"81", "82"}) {
            // 81 is dispatched at 9时0分 and 82 at 9时1分, both as D1, so the number alone cannot tell
            // them apart.
            Pairs dispatch = {{"a", "张师傅"},    {"s", At(phone[1] == '1' ? "9时0分0秒" : "9时1分0秒")},
                              {"d", call},        {"f", "D1"},
                              {"ks", "维修中心"}, {"e", phone + n}};
            ASSERT_EQ(GetQuery("/dtzx/pgsj.php", GbkForm(dispatch)).first, 200);
        }
        Pairs query = {{"s", At("10时0分0秒")}, {"d", "D1"}, {"yw", "维修中心"}};
        Pairs extra = c.extra;
        // The case named for synchronisation adds the second order's full-width fields to its call
        // time.
        if (std::string(c.what).find("synchronisation") != std::string::npos)
            extra.insert(extra.end(), secondAsSynchronised.begin(), secondAsSynchronised.end());
        for (auto [key, value] : extra)
            query.emplace_back(key, key == "q" && value.empty() ? call : key == "e" ? value + n : value);
        EXPECT_EQ(GetQuery("/dtzx/wcsj.php", GbkForm(query)).first, c.status);
        for (const auto& [phone, state] : held(call))
            EXPECT_EQ(state.second, phone.rfind(c.completed, 0) == 0 && *c.completed ? At("10时0分0秒") : "未完成")
                << phone;
        ++minute;
    }
}

TEST_P(OrdersTest, StatisticsListATechniciansOrdersOfOneMonth)
{
    CreateOrder("2024年4月1日8时0分0秒", "1", "水龙头漏水");
    CreateOrder("2024年4月2日8时0分0秒", "2", "灯管不亮");
    // Called and dispatched on 31 March, so it falls outside April.
    CreateOrder("2024年3月31日8时0分0秒", "3", "dispatched in March");
    CreateOrder("2024年4月3日8时0分0秒", "4", "someone else");
    auto dispatch = [this](const char* call, const char* technician, const char* time, const char* number) {
        Get("/dtzx/pgsj.php", {{"a", technician}, {"s", time}, {"d", call}, {"f", number}, {"ks", "维修中心"}});
    };
    dispatch("2024年4月1日8时0分0秒", "张师傅", "2024年4月1日8时5分0秒", "D202404011");
    dispatch("2024年4月2日8时0分0秒", "张师傅", "2024年4月2日8时5分0秒", "D202404021");
    dispatch("2024年3月31日8时0分0秒", "张师傅", "2024年3月31日8时5分0秒", "D202403311");
    // Another technician's April order, which must not be listed.
    dispatch("2024年4月3日8时0分0秒", "李师傅", "2024年4月3日8时5分0秒", "D202404031");
    Get("/dtzx/wcsj.php", {{"s", "2024年4月1日9时0分0秒"}, {"d", "D202404011"}, {"yw", "维修中心"}});

    // Lists each order as number, then department, location and content joined by spaces, then
    // completion time or 未完成, with "<br>" between orders.
    const std::string reply = Get("/dtzx/jxtj.php", {{"index", "张师傅"}, {"sj", "2024年4月"}});
    EXPECT_EQ(reply,
              "D202404011~东十病区 12床 水龙头漏水~2024年4月1日9时0分0秒<br>D202404021~东十病区 12床 灯管不亮~未完成");
    // Months with no dispatched orders give an empty reply.
    EXPECT_EQ(Get("/dtzx/jxtj.php", {{"index", "张师傅"}, {"sj", "2024年5月"}}), "");
    EXPECT_EQ(Get("/dtzx/jxtj.php", {{"index", "张师傅"}, {"sj", "2024年1月"}}), "");
}

TEST_P(OrdersTest, BadInputGetsAShortErrorAndStoresNothing)
{
    const std::vector<std::pair<std::string, std::string>> good = {
        {"q", At("8时0分0秒")}, {"w", "东十病区"}, {"e", "8101"},     {"r", "12床"},
        {"t", "漏水"},          {"yq", "东院"},    {"ks", "维修中心"}};
    // Every key missing in turn, then malformed values.
    for (std::size_t skip = 0; skip < good.size(); ++skip) {
        auto pairs = good;
        // Drops one key per turn, so each of the seven keys is shown to be required.
        pairs.erase(pairs.begin() + static_cast<long>(skip));
        auto [status, body] = GetQuery("/dtzx/scjc.php", GbkForm(pairs));
        EXPECT_EQ(status, 400) << good[skip].first;
        // A refused creation answers "0" with status 400.
        EXPECT_EQ(body, "0");
    }
    const std::string base = GbkForm(good);
    const std::vector<std::string> broken = {
        "q=" + PercentAll(Gbk("昨天")) + base.substr(base.find("&w=")),               // not a date-time text
        base + "&x=%4",                                                               // malformed escape
        base.substr(0, base.find("&t=")) + "&t=%C4" + base.substr(base.find("&yq=")), // broken GBK
        base.substr(0, base.find("&t=")) + "&t=%00" + base.substr(base.find("&yq=")), // zero byte
        base.substr(0, base.find("&yq=")) + "&yq=&ks=" + PercentAll(Gbk("维修中心")), // empty campus
    };
    for (const auto& query : broken) {
        auto [status, body] = GetQuery("/dtzx/scjc.php", query);
        EXPECT_EQ(status, 400) << query;
        EXPECT_EQ(body, "0");
    }
    // None of the refused creations stored an order.
    EXPECT_EQ(m_storage->OrderCount(), 0);

    // Dispatch and completion of orders that do not exist.
    EXPECT_EQ(
        GetQuery(
            "/dtzx/pgsj.php",
            GbkForm({{"a", "张师傅"}, {"s", At("8时1分0秒")}, {"d", At("8时0分0秒")}, {"f", "D1"}, {"ks", "维修中心"}}))
            .first,
        404);
    EXPECT_EQ(GetQuery("/dtzx/wcsj.php", GbkForm({{"s", At("8时1分0秒")}, {"d", "D1"}, {"yw", "维修中心"}})).first,
              404);
    // A number of "0" is refused as malformed (400), not looked up as missing (404).
    EXPECT_EQ(GetQuery("/dtzx/wcsj.php", GbkForm({{"s", At("8时1分0秒")}, {"d", "0"}, {"yw", "维修中心"}})).first, 400);
    // Only the listing kind "a" is accepted.
    EXPECT_EQ(PostForm("/dtzx/Vorna.php", "test=b&ks=1").first, 400);
    // The month must be written with 年 and 月, as in 2024年4月.
    EXPECT_EQ(GetQuery("/dtzx/jxtj.php", GbkForm({{"index", "张师傅"}, {"sj", "2024-04"}})).first, 400);
    EXPECT_EQ(GetQuery("/nothing.php", "").first, 404);

    // An oversized body is refused before it is read.
    auto [status, body] = PostForm("/dtzx/Vorna.php", "test=a&ks=" + std::string(200 * 1024, '1'));
    // 200 KiB of caller digits exceeds the body limit, so the reply is 413 with "0".
    EXPECT_EQ(status, 413);
    EXPECT_EQ(body, "0");
    // The service is still there.
    EXPECT_EQ(CreateOrder(At("8时0分0秒"), "8101", "漏水"), "1");
}

TEST_P(OrdersTest, ParallelWorkstationsLoseNothing)
{
    constexpr int kClients = 8;
    constexpr int kOrdersEach = 25;
    std::atomic<int> failures{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([this, c, &failures] {
            auto client = NewClient();
            client->set_default_headers(WithCredentials({}));
            for (int i = 0; i < kOrdersEach; ++i) {
                // Client c uses minute c and step i uses second i, so all 200 call times are
                // distinct.
                const std::string call = At(("8时" + std::to_string(c) + "分" + std::to_string(i) + "秒").c_str());
                // i stays below 100, so numbers never collide: client 1 uses D100 to D124, client
                // 2 D200 to D224.
                const std::string number = "D" + std::to_string(c * 100 + i);
                auto ok = [&](const httplib::Result& r) {
                    if (!r || r->status != 200 || r->body != "1")
                        ++failures;
                };
                ok(client->Get(("/dtzx/scjc.php?" + GbkForm({{"q", call},
                                                             {"w", "东十病区"},
                                                             {"e", "8101"},
                                                             {"r", "床"},
                                                             {"t", "c" + std::to_string(c)},
                                                             {"yq", "东院"},
                                                             {"ks", "维修中心"}}))
                                   .c_str()));
                ok(client->Get(
                    ("/dtzx/pgsj.php?" +
                     GbkForm(
                         {{"a", "张师傅"}, {"s", At("12时0分0秒")}, {"d", call}, {"f", number}, {"ks", "维修中心"}}))
                        .c_str()));
                // Even steps complete their order: 13 of 25 per client.
                if (i % 2 == 0)
                    ok(client->Get(
                        ("/dtzx/wcsj.php?" + GbkForm({{"s", At("13时0分0秒")}, {"d", number}, {"yw", "维修中心"}}))
                            .c_str()));
                // A synchronisation runs among the writes to load reads too. Only its status is
                // checked.
                auto sync = client->Get(
                    ("/dtzx/sjtb.php?" +
                     GbkForm({{"index", std::string(kDatePart) + "日%"}, {"yq", "东院"}, {"yw", "维修中心"}}))
                        .c_str());
                if (!sync || sync->status != 200)
                    ++failures;
            }
        });
    }
    for (auto& t : clients)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(m_storage->OrderCount(), kClients * kOrdersEach);
    const auto records = SplitText(Sync(kDatePart), "<br>");
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kClients * kOrdersEach));
    int completed = 0;
    for (const auto& r : records) {
        const auto f = SplitText(r, "~");
        EXPECT_EQ(f[5], "张师傅") << r;
        completed += f[7] != "未完成";
    }
    // (25 + 1) / 2 = 13 completions per client, 104 over the eight clients.
    EXPECT_EQ(completed, kClients * ((kOrdersEach + 1) / 2));
}

INSTANTIATE_TEST_SUITE_P(Backends, OrdersTest, AllBackends(), BackendName);

} // namespace
} // namespace lanjie::server::test
