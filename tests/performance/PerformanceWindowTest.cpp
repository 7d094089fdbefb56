// The performance window as a supervisor uses it, against a loopback server that answers each
// technician's statistics request with what the case needs.

#include "performance/PerformanceWindow.h"
#include "performance/Performance.h"

#include "common/ContextFixture.h"
#include "common/FormText.h"
#include "common/ListText.h"
#include "common/LoopbackServer.h"
#include "common/Patience.h"
#include "core/Settings.h"
#include "platform/GbkQt.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

using namespace lanjie;
using namespace lanjie::test;

namespace {

// Fixture that opens the performance window over a loopback server; tests script each technician's
// reply with Answer, stall one reply with Hold until Release, and drive the window with Choose,
// DoubleClick and button clicks.
class PerformanceTest : public ::testing::Test
{
protected:
    PerformanceTest()
        : server([this](const RecordedRequest& r) {
              std::string body;
              std::string held;
              {
                  std::lock_guard lock(mutex);
                  for (const auto& [technician, reply] : replies) {
                      if (r.RequestLine().find("index=" + GbkQuery(technician) + "&") != std::string::npos) {
                          body = reply;
                          // Only the held technician's request stalls; the others answer at once.
                          if (technician == heldTechnician)
                              held = technician;
                      }
                  }
              }
              // The first lock is already gone; wait needs a unique_lock and gives up the mutex
              // while blocked, so Answer and Release on the test thread can still take it.
              if (!held.empty()) {
                  std::unique_lock lock(mutex);
                  // The predicate also covers a Release that came before this wait began, and
                  // spurious wake-ups.
                  released.wait(lock, [this] { return heldTechnician.empty(); });
              }
              return HttpReply(body);
          })
    {
        // The address must be in the settings before the window opens and starts fetching.
        WriteSetting(fx.config, setting::kServerAddress, Text::Ascii(server.Base()));
        for (const char* name : {"张师傅", "李师傅", "王师傅"})
            AppendSettingList(fx.config, setting::kTechnicians, Text::FromUtf8(name));
        // With the clock in May 2024 the window asks for April and saves into 2024年4月.csv.
        fx.clock.Set({2024, 5, 3, 9, 30, 0, 0});
        window = PerformanceWindow::Open(*fx.ctx);
        // Lets the events posted while the window opened run before any test starts.
        QApplication::processEvents();
    }

    ~PerformanceTest() override
    {
        // A stalled handler is released first; otherwise the server thread would wait forever and
        // the teardown below could not finish.
        Release();
        if (window)
            window->close();
        // Pending fetches finish before the members go, so none reaches a destroyed window or
        // context.
        fx.WaitForWorkers();
        QCoreApplication::processEvents();
        // Deletions posted by the close run now, while the context in fx still exists; fx is
        // declared first and so is destroyed last.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void Answer(const std::string& technician, const std::string& reply)
    {
        std::lock_guard lock(mutex);
        // Guarded because the handler reads replies on the server thread; a second call for the
        // same technician replaces the reply.
        replies[technician] = reply;
    }
    void Hold(const std::string& technician)
    {
        std::lock_guard lock(mutex);
        // Only one technician is held at a time; a later Hold replaces the earlier one.
        heldTechnician = technician;
    }
    void Release()
    {
        {
            std::lock_guard lock(mutex);
            // Cleared under the lock and notified after it is dropped, so a woken handler can take
            // the mutex at once.
            heldTechnician.clear();
        }
        released.notify_all();
    }

    void Settle() { fx.Settle(); }

    // As the supervisor does it: the drop-down opened, the entry clicked.
    void Choose(const QString& technician)
    {
        // setCurrentIndex emits the same change signal as a pick in the drop-down, but nothing
        // when the index is already current, so tests switch to another technician before choosing
        // one again; ASSERT_GE ends only this helper, not the test.
        QComboBox* box = window->TechnicianBox();
        const int index = box->findText(technician);
        ASSERT_GE(index, 0);
        box->setCurrentIndex(index);
    }

    void DoubleClick(int row)
    {
        QListWidget* list = window->OrderList();
        const QPoint at = list->visualItemRect(list->item(row)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }

    // Total, qualified and unqualified, as the three labels show them.
    QStringList Counters() const
    {
        return {window->TotalCounter()->text(), window->QualifiedCounter()->text(),
                window->UnqualifiedCounter()->text()};
    }

    // Order number, job text and completion time of the order on display.
    QStringList Shown() const
    {
        return {window->FirstBox()->text(), window->SecondBox()->toPlainText(), window->ThirdBox()->text()};
    }

    std::vector<ShownMessage> Messages() const { return fx.messages.Shown(); }

    // Section and key are given in UTF-8 and turned into Text for the ini lookup.
    Text PerformanceIni(const char* technician, const char* key) const
    {
        return fx.config.Read(ConfigFile::Performance, Text::FromUtf8(technician), Text::FromUtf8(key));
    }

    ContextFixture fx;
    std::mutex mutex;
    std::condition_variable released;
    std::map<std::string, std::string> replies;
    std::string heldTechnician;
    // Declared after the state its handler uses, the server is destroyed before mutex, replies and
    // heldTechnician, so its thread never reaches freed members.
    LoopbackServer server;
    // Null once the window is deleted, which the destructor checks before closing it.
    QPointer<PerformanceWindow> window;
};

// Three orders as order number, job text and completion time, fields split at "~" and records at
// "<br>"; the third is not completed, so its time field holds text rather than a time.
const char kThreeOrders[] = "D2024041001~东十病区 12床 水龙头漏水~2024年4月10日9时40分0秒<br>"
                            "D2024041002~心内科 护士站 灯管不亮~2024年4月11日10时5分0秒<br>"
                            "D2024041203~放射科 CT室门口 空调不制冷~未完成";

} // namespace

TEST_F(PerformanceTest, TheWindowOpensWithEveryTechnicianAfterThePrompt)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("绩效统计"));
    EXPECT_EQ(window->size(), QSize(632, 544));
    QComboBox* box = window->TechnicianBox();
    // The prompt entry plus the three technicians from the settings.
    ASSERT_EQ(box->count(), 4);
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(box->itemText(0), QStringLiteral("请选择师傅！"));
    EXPECT_EQ(box->itemText(3), QStringLiteral("王师傅"));
    // The two companion lists lie beyond the window's right edge.
    EXPECT_GE(window->SecondList()->geometry().left(), window->width());
    EXPECT_GE(window->ThirdList()->geometry().left(), window->width());
    EXPECT_EQ(window->OrderList()->geometry(), QRect(312, 136, 304, 376));
    // Each box says what it holds while it is empty.
    EXPECT_EQ(window->FirstBox()->placeholderText(), QStringLiteral("单号"));
    EXPECT_EQ(window->SecondBox()->placeholderText(), QStringLiteral("工作内容"));
    EXPECT_EQ(window->ThirdBox()->placeholderText(), QStringLiteral("完成时间"));
    EXPECT_EQ(window->PreviousBox()->placeholderText(), QStringLiteral("上一单完成时间"));
    // Nothing fetched yet: a rating has nothing to rate.
    QTest::mouseClick(window->QualifiedButton(), Qt::LeftButton);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].text, QStringLiteral("已到最低！"));
    EXPECT_EQ(Messages()[0].icon, MessageIcon::Warning);
    // No request is made until a technician is chosen.
    EXPECT_EQ(server.Count(), 0u);
}

TEST_F(PerformanceTest, TheFetchAsksForThePreviousCalendarMonth)
{
    // Each case pairs a clock reading with the period expected: January gives December of the year
    // before, and month ends and a month's first moment are included.
    struct Case
    {
        LocalTime now;
        const char* period;
    } cases[] = {
        {{2024, 5, 3, 9, 0, 0, 0}, "2024年4月"},       {{2025, 1, 15, 9, 0, 0, 0}, "2024年12月"},
        {{2024, 12, 31, 23, 59, 59, 0}, "2024年11月"}, {{2024, 10, 1, 0, 0, 0, 0}, "2024年9月"},
        {{2025, 3, 31, 8, 0, 0, 0}, "2025年2月"},
    };
    // Choices one after the other, as a supervisor switches between technicians over time.
    const char* names[] = {"张师傅", "李师傅"};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        fx.clock.Set(c.now);
        // The names alternate so that each choice changes the current index and so starts a fetch.
        const char* name = names[n++ % 2];
        Choose(QString::fromUtf8(name));
        Settle();
        EXPECT_EQ(server.Last().RequestLine(),
                  "GET /dtzx/jxtj.php?index=" + GbkQuery(name) + "&sj=" + GbkQuery(c.period) + " HTTP/1.1");
    }
}

TEST_F(PerformanceTest, RatingStepsThroughTheOrdersUntilEveryOneIsRated)
{
    // Two orders, so the first press shows the second and the third press finds nothing left to
    // rate.
    Answer("张师傅", "A1~B1~C1<br>A2~B2~C2");
    Choose(QStringLiteral("张师傅"));
    Settle();
    EXPECT_EQ(ListTexts(window->OrderList()), (QStringList{QStringLiteral("A1"), QStringLiteral("A2")}));
    EXPECT_EQ(Counters(), (QStringList{QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("0")}));
    // Position is the index of the order to be rated, here the first.
    EXPECT_EQ(window->Position(), 0);

    DoubleClick(0);
    EXPECT_EQ(Shown(), (QStringList{QStringLiteral("A1"), QStringLiteral("B1"), QStringLiteral("C1")}));
    // Rating moves on to the next order, and the previous box takes the completion time of the one
    // just rated.
    QTest::mouseClick(window->QualifiedButton(), Qt::LeftButton);
    EXPECT_EQ(Shown(), (QStringList{QStringLiteral("A2"), QStringLiteral("B2"), QStringLiteral("C2")}));
    EXPECT_EQ(window->PreviousBox()->text(), QStringLiteral("C1"));
    QTest::mouseClick(window->UnqualifiedButton(), Qt::LeftButton);
    EXPECT_EQ(Counters(), (QStringList{QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("1")}));
    EXPECT_TRUE(Messages().empty());

    // Every order is rated: the press only warns and the counters stay as they were.
    QTest::mouseClick(window->QualifiedButton(), Qt::LeftButton);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].title, QStringLiteral("提示"));
    EXPECT_EQ(Messages()[0].text, QStringLiteral("已到最低！"));
    EXPECT_EQ(Messages()[0].icon, MessageIcon::Warning);
    EXPECT_EQ(Counters(), (QStringList{QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("1")}));

    // 确认并保存: the three keys under the technician's section.
    QTest::mouseClick(window->SaveButton(), Qt::LeftButton);
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages()[1].text, QStringLiteral("数据保存成功！"));
    EXPECT_EQ(Messages()[1].icon, MessageIcon::Information) << "a success, not a warning";
    EXPECT_EQ(PerformanceIni("张师傅", "总任务量"), "2"_gbk);
    EXPECT_EQ(PerformanceIni("张师傅", "合 格 量"), "1"_gbk);
    EXPECT_EQ(PerformanceIni("张师傅", "不合格量"), "1"_gbk);

    // Another technician starts over; an empty reply leaves the counters at 0.
    Choose(QStringLiteral("李师傅"));
    Settle();
    EXPECT_TRUE(ListTexts(window->OrderList()).isEmpty());
    EXPECT_EQ(Counters(), (QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}));
}

TEST_F(PerformanceTest, RatingFromADoubleClickedOrderShowsAndSelectsTheNext)
{
    Answer("张师傅", kThreeOrders);
    Choose(QStringLiteral("张师傅"));
    Settle();
    // Rating starts from the double-clicked row, not from the top.
    DoubleClick(1);
    EXPECT_EQ(window->Position(), 1);
    EXPECT_EQ(window->FirstBox()->text(), QStringLiteral("D2024041002"));
    QTest::mouseClick(window->QualifiedButton(), Qt::LeftButton);
    EXPECT_EQ(Shown(), (QStringList{QStringLiteral("D2024041203"), QStringLiteral("放射科 CT室门口 空调不制冷"),
                                    QStringLiteral("未完成")}));
    // The next row becomes the current, selected one.
    EXPECT_EQ(window->OrderList()->currentRow(), 2);
    EXPECT_TRUE(window->OrderList()->item(2)->isSelected());
    EXPECT_EQ(window->PreviousBox()->text(), QStringLiteral("2024年4月11日10时5分0秒"));
    // Total 3 with one rated: orders count only once a button rates them.
    EXPECT_EQ(Counters(), (QStringList{QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("0")}));
}

TEST_F(PerformanceTest, AShortRecordIsSkippedSoTheListsStayParallel)
{
    // Five pieces at "<br>": "short~x" has two fields and "lone" one, so both are dropped, and the
    // empty piece after the final "<br>" adds nothing, leaving two rows.
    Answer("张师傅", "A1~B1~C1<br>short~x<br>lone<br>A3~B3~C3<br>");
    Choose(QStringLiteral("张师傅"));
    Settle();
    EXPECT_EQ(ListTexts(window->OrderList()), (QStringList{QStringLiteral("A1"), QStringLiteral("A3")}));
    EXPECT_EQ(ListTexts(window->SecondList()), (QStringList{QStringLiteral("B1"), QStringLiteral("B3")}));
    EXPECT_EQ(ListTexts(window->ThirdList()), (QStringList{QStringLiteral("C1"), QStringLiteral("C3")}));
    EXPECT_EQ(window->TotalCounter()->text(), QStringLiteral("2"));
    // Row 1 is the fourth record, and the boxes agree because the three lists stayed aligned.
    DoubleClick(1);
    EXPECT_EQ(Shown(), (QStringList{QStringLiteral("A3"), QStringLiteral("B3"), QStringLiteral("C3")}));
}

TEST_F(PerformanceTest, OnlyTheLatestChoiceFillsTheLists)
{
    Answer("张师傅", "Z1~Zb~Zc<br>Z2~Zb~Zc<br>Z3~Zb~Zc");
    Answer("李师傅", "L1~Lb~Lc");
    // The first technician's reply stalls in the handler until Release.
    Hold("张师傅");
    Choose(QStringLiteral("张师傅"));
    // Waits until the request has reached the server, so the fetch is under way before the choice
    // changes.
    ASSERT_TRUE(QTest::qWaitFor([this] { return server.Count() == 1; }, kPatienceMs));
    EXPECT_TRUE(window->Fetching());
    // Changed her mind before the first answer came.
    Choose(QStringLiteral("李师傅"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return ListTexts(window->OrderList()).size() == 1; }, kPatienceMs));
    Release(); // 张师傅's answer comes in late
    Settle();
    // Both requests were made; the late answer to the first was dropped, not shown.
    EXPECT_EQ(server.Count(), 2u);
    EXPECT_EQ(ListTexts(window->OrderList()), QStringList{QStringLiteral("L1")});
    EXPECT_EQ(ListTexts(window->ThirdList()), QStringList{QStringLiteral("Lc")});
    EXPECT_EQ(window->TotalCounter()->text(), QStringLiteral("1"));
    // Fetching is false even though the first request finished last.
    EXPECT_FALSE(window->Fetching());
}

TEST_F(PerformanceTest, SavingWithoutATechnicianIsRefused)
{
    Answer("张师傅", "A1~B1~C1");
    Choose(QStringLiteral("张师傅"));
    Settle();
    window->TechnicianBox()->setCurrentIndex(0); // back to "请选择师傅！"
    Settle();
    QTest::mouseClick(window->SaveButton(), Qt::LeftButton);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].text, QStringLiteral("请先选择师傅！"));
    EXPECT_EQ(Messages()[0].icon, MessageIcon::Warning);
    // Refused before any file is touched: neither the ini file nor the month folder exists.
    EXPECT_FALSE(std::filesystem::exists(fx.Folder() / "绩效统计.ini"));
    EXPECT_FALSE(std::filesystem::exists(fx.Folder() / "绩效"));
}

TEST_F(PerformanceTest, TheMonthsRatingIsKeptInItsOwnFile)
{
    Answer("张师傅", kThreeOrders);
    // A job text that starts with "=" and holds a comma, to check how such a cell is written.
    Answer("李师傅", "D2024041505~=1+1,急诊科 抢救室~2024年4月15日8时0分0秒");
    Choose(QStringLiteral("张师傅"));
    Settle();
    DoubleClick(0);
    QTest::mouseClick(window->QualifiedButton(), Qt::LeftButton);
    QTest::mouseClick(window->UnqualifiedButton(), Qt::LeftButton);
    QTest::mouseClick(window->SaveButton(), Qt::LeftButton);

    // The month file is named after the period, April, inside a 绩效 folder.
    const auto file = fx.Folder() / "绩效" / "2024年4月.csv";
    // The file starts with a UTF-8 byte order mark and every line ends in CRLF.
    const std::string header = "\xEF\xBB\xBF师傅,单号,工作内容,完成时间,评定\r\n";
    // Only the two rated orders get lines, yet the summary's total counts all three orders.
    const std::string zhang = "张师傅,D2024041001,东十病区 12床 水龙头漏水,2024年4月10日9时40分0秒,合格\r\n"
                              "张师傅,D2024041002,心内科 护士站 灯管不亮,2024年4月11日10时5分0秒,不合格\r\n"
                              "张师傅,合计,总任务量 3,合格量 1,不合格量 1\r\n";
    EXPECT_EQ(ReadFileBytes(file), header + zhang);

    // A second technician joins the file; a cell a spreadsheet would compute stays text.
    Choose(QStringLiteral("李师傅"));
    Settle();
    // No double-click: the first order is shown as soon as the list arrives, so this press rates
    // it.
    QTest::mouseClick(window->QualifiedButton(), Qt::LeftButton);
    QTest::mouseClick(window->SaveButton(), Qt::LeftButton);
    // The "=" cell gets a leading apostrophe and quotes because of its comma; the new technician's
    // lines go after the existing ones.
    const std::string li = "李师傅,D2024041505,\"'=1+1,急诊科 抢救室\",2024年4月15日8时0分0秒,合格\r\n"
                           "李师傅,合计,总任务量 1,合格量 1,不合格量 0\r\n";
    EXPECT_EQ(ReadFileBytes(file), header + zhang + li);

    // Rated again from the first order, 张师傅's lines are replaced where they stand.
    Choose(QStringLiteral("张师傅"));
    Settle();
    DoubleClick(0);
    // Three presses from the first order rate all three unqualified.
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(window->UnqualifiedButton(), Qt::LeftButton);
    QTest::mouseClick(window->SaveButton(), Qt::LeftButton);
    const std::string zhangAgain = "张师傅,D2024041001,东十病区 12床 水龙头漏水,2024年4月10日9时40分0秒,不合格\r\n"
                                   "张师傅,D2024041002,心内科 护士站 灯管不亮,2024年4月11日10时5分0秒,不合格\r\n"
                                   "张师傅,D2024041203,放射科 CT室门口 空调不制冷,未完成,不合格\r\n"
                                   "张师傅,合计,总任务量 3,合格量 0,不合格量 3\r\n";
    // The first technician's block is replaced where it stood, before the other technician's, now
    // with three order lines.
    EXPECT_EQ(ReadFileBytes(file), header + zhangAgain + li);
    EXPECT_EQ(PerformanceIni("张师傅", "不合格量"), "3"_gbk);
    EXPECT_EQ(PerformanceIni("李师傅", "合 格 量"), "1"_gbk);

    // A month later the next period gets its own file; April's stays as it is.
    fx.clock.Set({2024, 6, 2, 9, 0, 0, 0});
    Choose(QStringLiteral("李师傅"));
    Settle();
    QTest::mouseClick(window->QualifiedButton(), Qt::LeftButton);
    QTest::mouseClick(window->SaveButton(), Qt::LeftButton);
    EXPECT_EQ(ReadFileBytes(fx.Folder() / "绩效" / "2024年5月.csv"),
              "\xEF\xBB\xBF师傅,单号,工作内容,完成时间,评定\r\n"
              "李师傅,D2024041505,\"'=1+1,急诊科 抢救室\",2024年4月15日8时0分0秒,合格\r\n"
              "李师傅,合计,总任务量 1,合格量 1,不合格量 0\r\n");
    EXPECT_EQ(ReadFileBytes(file), header + zhangAgain + li);
}

// The counters in 绩效统计.ini, the order lines and the summary line of the month's file: always
// the same figures.
struct MonthFigures
{
    // Order lines for the technician and how many of them say qualified.
    int lines = 0, qualifiedLines = 0;
    // The summary row's cells after the name and the summary marker.
    QStringList summary;
};
MonthFigures Figures(const std::filesystem::path& file, const QString& technician)
{
    MonthFigures f;
    const std::string bytes = ReadFileBytes(file);
    // The first three bytes, the byte order mark, are cut before parsing.
    for (const QStringList& row : performance::ParseCsv(QString::fromUtf8(bytes.substr(3)))) {
        // Rows with fewer than five cells or for another technician are skipped.
        if (row.size() < 5 || row[0] != technician)
            continue;
        if (row[1] == QStringLiteral("合计")) {
            f.summary = row.mid(2);
        } else {
            ++f.lines;
            // The comparison adds one for each qualified line.
            f.qualifiedLines += row[4] == QStringLiteral("合格");
        }
    }
    return f;
}

TEST_F(PerformanceTest, ARatingBelongsToItsOrderAndIsCountedOnce)
{
    Answer("张师傅", kThreeOrders);
    Choose(QStringLiteral("张师傅"));
    Settle();
    // The first order is on screen as soon as the list is: the press rates what is seen.
    EXPECT_EQ(window->FirstBox()->text(), QStringLiteral("D2024041001"));
    // Rates the first order qualified.
    QTest::mouseClick(window->QualifiedButton(), Qt::LeftButton);
    // Changed her mind: the first order again, not qualified after all.
    DoubleClick(0);
    // Re-rating the first order moves it from qualified to unqualified: 0 and 1, not 1 and 1.
    QTest::mouseClick(window->UnqualifiedButton(), Qt::LeftButton);
    EXPECT_EQ(Counters(), (QStringList{QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("1")}));
    EXPECT_EQ(window->FirstBox()->text(), QStringLiteral("D2024041002"));

    // The last order next, skipping the second: the press after it shows the second, unrated,
    // instead of saying that everything is rated.
    DoubleClick(2);
    // The last order rated: nothing follows it, so the boxes empty.
    QTest::mouseClick(window->QualifiedButton(), Qt::LeftButton);
    EXPECT_TRUE(window->FirstBox()->text().isEmpty()) << "nothing after the last order";
    // The next press goes back to the first unrated order, the second, instead of warning.
    QTest::mouseClick(window->QualifiedButton(), Qt::LeftButton);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(window->FirstBox()->text(), QStringLiteral("D2024041002"));
    EXPECT_EQ(Counters(), (QStringList{QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("1")}));
    QTest::mouseClick(window->QualifiedButton(), Qt::LeftButton);
    // Qualifying the second gives 2 qualified and 1 unqualified.
    EXPECT_EQ(Counters(), (QStringList{QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1")}));
    // The last order is shown again; rating it again counts it once still.
    EXPECT_EQ(window->FirstBox()->text(), QStringLiteral("D2024041203"));
    QTest::mouseClick(window->QualifiedButton(), Qt::LeftButton);
    EXPECT_EQ(Counters(), (QStringList{QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1")}));
    EXPECT_TRUE(Messages().empty());
    // Now no order is unrated, so the press warns.
    QTest::mouseClick(window->QualifiedButton(), Qt::LeftButton);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].text, QStringLiteral("已到最低！")) << "now every order has its rating";

    QTest::mouseClick(window->SaveButton(), Qt::LeftButton);
    EXPECT_EQ(Messages().back().text, QStringLiteral("数据保存成功！"));
    // File, summary and ini agree: three lines, two of them qualified.
    const MonthFigures f = Figures(fx.Folder() / "绩效" / "2024年4月.csv", QStringLiteral("张师傅"));
    EXPECT_EQ(f.lines, 3);
    EXPECT_EQ(f.qualifiedLines, 2);
    EXPECT_EQ(f.summary, (QStringList{QStringLiteral("总任务量 3"), QStringLiteral("合格量 2"),
                                      QStringLiteral("不合格量 1")}));
    EXPECT_EQ(PerformanceIni("张师傅", "总任务量"), "3"_gbk);
    EXPECT_EQ(PerformanceIni("张师傅", "合 格 量"), "2"_gbk);
    EXPECT_EQ(PerformanceIni("张师傅", "不合格量"), "1"_gbk);
}

TEST_F(PerformanceTest, ChoosingATechnicianClearsWhatWasShown)
{
    Answer("张师傅", kThreeOrders);
    Answer("李师傅", "L1~Lb~Lc<br>L2~Lb2~Lc2");
    Choose(QStringLiteral("张师傅"));
    Settle();
    DoubleClick(1);
    ASSERT_EQ(window->FirstBox()->text(), QStringLiteral("D2024041002"));

    Hold("李师傅");
    Choose(QStringLiteral("李师傅"));
    EXPECT_EQ(Shown(), (QStringList{QString(), QString(), QString()})) << "张师傅's order is gone at once";
    EXPECT_TRUE(window->PreviousBox()->text().isEmpty());
    EXPECT_EQ(window->OrderList()->count(), 0);
    // A press before 李师傅's orders arrive rates nothing.
    QTest::mouseClick(window->QualifiedButton(), Qt::LeftButton);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].text, QStringLiteral("已到最低！"));
    Release();
    Settle();
    // Once the held reply arrives, the first order shows without a double-click.
    EXPECT_EQ(Shown(), (QStringList{QStringLiteral("L1"), QStringLiteral("Lb"), QStringLiteral("Lc")}));
    EXPECT_EQ(Counters(), (QStringList{QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("0")}));

    // Back to the prompt: nothing of 李师傅 either.
    window->TechnicianBox()->setCurrentIndex(0);
    EXPECT_EQ(Shown(), (QStringList{QString(), QString(), QString()}));
    EXPECT_EQ(window->OrderList()->count(), 0);
}

TEST_F(PerformanceTest, ASaveWithNothingRatedKeepsTheMonth)
{
    Answer("张师傅", kThreeOrders);
    Choose(QStringLiteral("张师傅"));
    Settle();
    QTest::mouseClick(window->QualifiedButton(), Qt::LeftButton);
    QTest::mouseClick(window->UnqualifiedButton(), Qt::LeftButton);
    // The first two orders are rated and the third is left unrated.
    QTest::mouseClick(window->SaveButton(), Qt::LeftButton);
    const auto file = fx.Folder() / "绩效" / "2024年4月.csv";
    const std::string saved = ReadFileBytes(file);
    const Text iniBefore = PerformanceIni("张师傅", "合 格 量");
    ASSERT_EQ(iniBefore, "1"_gbk);

    // Chosen again: the month's ratings come back and the third order is the one shown.
    Choose(QStringLiteral("李师傅"));
    Settle();
    // Chosen again, the saved month is read back: ratings come from the file and the first unrated
    // order is shown.
    Choose(QStringLiteral("张师傅"));
    Settle();
    EXPECT_EQ(Counters(), (QStringList{QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("1")}));
    EXPECT_EQ(window->FirstBox()->text(), QStringLiteral("D2024041203"));
    // Nothing has been rated since the ratings came back, so nothing is saved.
    QTest::mouseClick(window->SaveButton(), Qt::LeftButton);
    EXPECT_EQ(Messages().back().text, QStringLiteral("本次没有评定任何工单，未保存。"));
    EXPECT_EQ(ReadFileBytes(file), saved);
    EXPECT_EQ(PerformanceIni("张师傅", "合 格 量"), iniBefore);

    // A fetch that failed: nothing to save either.
    Answer("张师傅", "");
    Choose(QStringLiteral("李师傅"));
    Settle();
    Choose(QStringLiteral("张师傅"));
    Settle();
    QTest::mouseClick(window->SaveButton(), Qt::LeftButton);
    EXPECT_EQ(Messages().back().text, QStringLiteral("本次没有评定任何工单，未保存。"));
    EXPECT_EQ(ReadFileBytes(file), saved);

    // Rating the last one later keeps the two rated before.
    Answer("张师傅", kThreeOrders);
    Choose(QStringLiteral("李师傅"));
    Settle();
    Choose(QStringLiteral("张师傅"));
    Settle();
    // Only the third is rated this time; the save keeps the two restored ratings.
    QTest::mouseClick(window->QualifiedButton(), Qt::LeftButton);
    QTest::mouseClick(window->SaveButton(), Qt::LeftButton);
    EXPECT_EQ(Messages().back().text, QStringLiteral("数据保存成功！"));
    const MonthFigures f = Figures(file, QStringLiteral("张师傅"));
    EXPECT_EQ(f.lines, 3);
    EXPECT_EQ(f.summary, (QStringList{QStringLiteral("总任务量 3"), QStringLiteral("合格量 2"),
                                      QStringLiteral("不合格量 1")}));
    EXPECT_EQ(PerformanceIni("张师傅", "合 格 量"), "2"_gbk);
}

TEST_F(PerformanceTest, AMonthFileSavedBackInAnotherEncodingIsLeftAsItIs)
{
    // A spreadsheet saved the month's file in GBK, the Windows default for Chinese.
    const auto file = fx.Folder() / "绩效" / "2024年4月.csv";
    // The folder is made here because the window has not saved anything yet.
    std::filesystem::create_directories(file.parent_path());
    // GBK bytes with no byte order mark, as a spreadsheet might write them.
    const std::string gbk = Gbk::fromQString(QStringLiteral("师傅,单号,工作内容,完成时间,评定\r\n"
                                                            "王师傅,D2024040101,东十病区 门锁,2024年4月1日,合格\r\n"
                                                            "王师傅,合计,总任务量 1,合格量 1,不合格量 0\r\n"))
                                .Bytes();
    WriteFileBytes(file, gbk);

    Answer("张师傅", kThreeOrders);
    Choose(QStringLiteral("张师傅"));
    Settle();
    QTest::mouseClick(window->QualifiedButton(), Qt::LeftButton);
    QTest::mouseClick(window->SaveButton(), Qt::LeftButton);
    // The save shows one message, naming the file and its encoding, and writes nothing.
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_TRUE(Messages()[0].text.contains(QStringLiteral("不是UTF-8编码"))) << Messages()[0].text.toStdString();
    EXPECT_TRUE(Messages()[0].text.contains(QStringLiteral("2024年4月.csv")));
    EXPECT_EQ(ReadFileBytes(file), gbk) << "not a byte changed";
    EXPECT_TRUE(PerformanceIni("张师傅", "合 格 量").Empty()) << "nor counters that disagree with it";
}

TEST(PerformanceCsv, AnotherTechniciansSaveKeepsEveryLineAsItWas)
{
    // A job text with a line break, quotes and a comma, written once, read back at the next save.
    performance::Rating zhang{
        QStringLiteral("张师傅"),
        {{{QStringLiteral("D1"), QStringLiteral("门诊楼 \"三楼\",\r\n卫生间漏水"), QStringLiteral("-")}, true}},
        QStringLiteral("1"),
        QStringLiteral("1"),
        QStringLiteral("0")};
    // With no earlier content the result is the header plus this technician's lines.
    const std::string first = performance::RatingCsv({}, zhang);
    // The job text is quoted with its inner quotes doubled and its line break kept; the time "-"
    // gets a leading apostrophe.
    EXPECT_EQ(first, "\xEF\xBB\xBF师傅,单号,工作内容,完成时间,评定\r\n"
                     "张师傅,D1,\"门诊楼 \"\"三楼\"\",\r\n卫生间漏水\",'-,合格\r\n"
                     "张师傅,合计,总任务量 1,合格量 1,不合格量 0\r\n");
    performance::Rating li{QStringLiteral("李师傅"), {}, QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
    // A technician with no order lines adds only a summary line after the existing content.
    const std::string second = performance::RatingCsv(first, li);
    EXPECT_EQ(second, first + "李师傅,合计,总任务量 0,合格量 0,不合格量 0\r\n");
    // Saved again, a technician's lines are replaced, nobody else's.
    EXPECT_EQ(performance::RatingCsv(second, zhang), second);
}
