// The settlement window as an operator uses it, against a recording loopback service that hands
// out repairs until their settlement is reported, as the department service does.

#include "settlement/SettlementWindow.h"
#include "common/ContextFixture.h"
#include "common/FormText.h"
#include "common/LoopbackServer.h"
#include "common/Patience.h"
#include "common/ProgramRun.h"
#include "platform/QtPrinter.h"
#include "ui/PlaceholderEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <gtest/gtest.h>

#include <atomic>
#include <regex>

using namespace lanjie;
using namespace lanjie::test;
namespace fs = std::filesystem;

namespace {

const char* const kFirst = "D20240309001~水龙头*2<>阀门*1~G0 X110 Y220<>G1 X220 Y220~张师傅~东十病区~2024年3月9日";
const char* const kSecond = "D20240309002~灯管*2~G0 X0 Y0<>G1 X330 Y330~李师傅~心内科~2024年3月9日";

// "a=1&b=2" → value of key, decoded.
std::string Value(const std::string& body, const std::string& key)
{
    for (const QString& pair : QString::fromStdString(body).split(u'&')) {
        const auto eq = pair.indexOf(u'=');
        if (pair.left(eq).toStdString() == key)
            return PercentDecode(pair.mid(eq + 1).toStdString());
    }
    return {};
}

// Every byte as %XX, as the client encodes values.
std::string Encoded(const std::string& utf8)
{
    std::string out;
    char buf[4];
    for (unsigned char c : utf8) {
        std::snprintf(buf, sizeof buf, "%%%02X", c);
        out += buf;
    }
    return out;
}

// The department service's settlement side: repairs wait in order until reported settled.
class FakeSettlementService
{
public:
    FakeSettlementService() : server([this](const RecordedRequest& r) { return Answer(r); }) {}

    void Add(const std::string& reply)
    {
        std::lock_guard lock(mutex);
        waiting.push_back(reply);
    }
    void Forget()
    {
        std::lock_guard lock(mutex);
        waiting.clear();
    }
    // While held, settlement requests wait (the fetch is "running").
    void Hold()
    {
        std::lock_guard lock(mutex);
        held = true;
    }
    void Release()
    {
        {
            std::lock_guard lock(mutex);
            held = false;
        }
        wake.notify_all();
    }
    // The form bodies sent, in order, and those of one test= kind.
    // The program's holder token and a settlement's key (made anew each run) are left out.
    std::vector<std::string> Bodies(const std::string& test = {}) const
    {
        static const std::regex tokens("&(hold|key)=[^&]*");
        std::vector<std::string> out;
        for (const auto& r : server.Requests()) {
            if (test.empty() || Value(r.body, "test") == test)
                out.push_back(std::regex_replace(r.body, tokens, ""));
        }
        return out;
    }
    // The value of one key in each body of a test= kind.
    std::vector<std::string> Values(const std::string& test, const std::string& key) const
    {
        std::vector<std::string> out;
        for (const auto& r : server.Requests()) {
            if (Value(r.body, "test") == test)
                out.push_back(Value(r.body, key));
        }
        return out;
    }
    // Until set, 保存并打印 finds no service (the connection ends without an answer).
    std::atomic<bool> away{false};

    std::string noOrderReply; // what j/k answer when nothing waits
    LoopbackServer server;

private:
    ServerReply Answer(const RecordedRequest& r)
    {
        std::unique_lock lock(mutex);
        if (r.RequestLine().find("POST /peijian/qiandanapi.php") == std::string::npos)
            return HttpReply("0", "404 Not Found");
        const std::string test = Value(r.body, "test");
        if (test == "j" || test == "k") {
            wake.wait_for(lock, std::chrono::seconds(10), [this] { return !held; });
            return HttpReply(waiting.empty() ? noOrderReply : waiting.front());
        }
        if (test == "s") {
            if (away)
                return ServerReply{};
            const std::string id = Value(r.body, "id");
            if (!waiting.empty() && waiting.front().starts_with(id + "~")) {
                waiting.pop_front();
                return HttpReply("1");
            }
            return HttpReply("0", "404 Not Found");
        }
        if (test == "d") {
            const std::string name = Value(r.body, "id");
            if (name == "水龙头")
                return HttpReply("15~10");
            if (name == "阀门")
                return HttpReply("8~5");
            if (name == "灯管")
                return HttpReply("20~8");
            return HttpReply("");
        }
        if (test == "u" || test == "r")
            return HttpReply("1");
        return HttpReply("0", "400 Bad Request");
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> waiting;
    bool held = false;
};

class SettlementWindowTest : public ::testing::Test
{
protected:
    explicit SettlementWindowTest(const fs::path& folder = {}) : fx(folder)
    {
        fx.config.Write(ConfigFile::System, "服务器"_gbk, "地址"_gbk, Text::Ascii(service.server.Base()));
        fx.ctx->login.permissionLevel = 2;
        fx.ctx->login.campus = "东院"_gbk;
        fx.ctx->login.unit = "维修中心"_gbk;
    }
    ~SettlementWindowTest() override
    {
        service.Release();
        if (window)
            window->close();
        fx.WaitForWorkers();
        QCoreApplication::processEvents();
    }

    SettlementWindow* Open()
    {
        window = SettlementWindow::Open(*fx.ctx, cache);
        return window;
    }
    // 读取 as a click, then wait until its fetch is drawn (or found nothing).
    void Read()
    {
        QTest::mouseClick(window->ReadButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !window->Fetching(); }, kPatienceMs));
    }
    void Save()
    {
        QTest::mouseClick(window->SaveButton(), Qt::LeftButton);
        // The report runs on a worker and its answer comes back to the window; the print follows.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !window->Saving(); }, kPatienceMs));
        fx.WaitForWorkers();
        QCoreApplication::processEvents();
    }
    // ready: 读取 only; drawn: 清除 and 保存并打印 only.
    void ExpectState(bool drawn) const
    {
        EXPECT_EQ(window->ReadButton()->isEnabled(), !drawn);
        EXPECT_EQ(window->ClearButton()->isEnabled(), drawn);
        EXPECT_EQ(window->SaveButton()->isEnabled(), drawn);
    }
    std::vector<QString> MessageTexts() const
    {
        std::vector<QString> out;
        for (const auto& m : fx.messages.Shown())
            out.push_back(m.text);
        return out;
    }
    fs::path SheetFile(const std::string& number) const { return fx.Folder() / "Work order" / (number + ".png"); }

    ContextFixture fx;
    FakeSettlementService service;
    SettlementCache cache;
    QPointer<SettlementWindow> window;
};

struct ProgramFolderHolder
{
    ProgramFolder program;
};

// The window opened over a program folder exactly as the build leaves it (made first, as a base).
class FreshInstallSettlementTest : private ProgramFolderHolder, public SettlementWindowTest
{
protected:
    FreshInstallSettlementTest() : SettlementWindowTest(program.Path()) {}
};

} // namespace

TEST_F(SettlementWindowTest, OpensReadyWithABlankSheetTheLoginCampusAndThePrompt)
{
    Open();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("工单结算"));
    EXPECT_EQ(window->size(), QSize(1032, 628));
    EXPECT_EQ(window->Board()->geometry(), QRect(0, 0, 1024, 544));
    EXPECT_EQ(window->Items(), BlankWorkSheet());
    EXPECT_EQ(window->SheetImage(), RenderWorkSheet(BlankWorkSheet()));
    EXPECT_EQ(window->CampusBox()->currentText(), QStringLiteral("东院"));
    EXPECT_TRUE(window->CampusBox()->isEditable());
    EXPECT_EQ(window->CampusBox()->count(), 2);
    EXPECT_EQ(window->DepartmentBox()->text(), QStringLiteral("请输入科室,如：东十病区"));
    EXPECT_EQ(window->DepartmentBox()->CurrentTextColor(), QColor(128, 128, 128));
    EXPECT_EQ(window->ReadButton()->text(), QStringLiteral("读取"));
    EXPECT_EQ(window->SaveButton()->geometry(), QRect(816, 544, 200, 32));
    ExpectState(false);
    EXPECT_TRUE(service.Bodies().empty());
}

TEST_F(SettlementWindowTest, ReadDrawsTheWaitingOrderWhileTheIndicatorShows)
{
    service.Add(kFirst);
    Open();
    service.Hold();
    QTest::mouseClick(window->ReadButton(), Qt::LeftButton);
    ASSERT_TRUE(window->Indicator());
    EXPECT_TRUE(window->Indicator()->isVisible());
    EXPECT_EQ(window->Indicator()->parentWidget(), window.data());
    service.Release();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->Fetching(); }, kPatienceMs));
    EXPECT_FALSE(window->Indicator()) << "closed when the fetch ended";

    // The campus request with the login unit, then one price request per material line.
    const auto bodies = service.Bodies();
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[0], "test=j&yq=" + Encoded("东院") + "&dw=" + Encoded("维修中心"));
    EXPECT_EQ(bodies[1], "test=d&id=" + Encoded("水龙头") + "&dw=" + Encoded("维修中心"));
    EXPECT_EQ(bodies[2], "test=d&id=" + Encoded("阀门") + "&dw=" + Encoded("维修中心"));

    const auto record = ParseSettlementReply(QString::fromUtf8(kFirst));
    EXPECT_EQ(window->Items(), FilledWorkSheet(*record, {MaterialPrices{QStringLiteral("15"), QStringLiteral("10")},
                                                         MaterialPrices{QStringLiteral("8"), QStringLiteral("5")}}));
    EXPECT_EQ(window->SheetImage(), RenderWorkSheet(window->Items()));
    EXPECT_EQ(window->Board()->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
              window->SheetImage().convertToFormat(QImage::Format_RGB32))
        << "the board shows the sheet";
    ExpectState(true);
    EXPECT_TRUE(fx.messages.Shown().empty());
    // Answered requests: the main window shows the network database as connected.
    EXPECT_TRUE(fx.network.IsConnected());
}

TEST_F(SettlementWindowTest, TheDepartmentBoxChoosesTheRequest)
{
    service.Add(kSecond);
    Open();
    struct Case
    {
        QString typed; // empty: leave the prompt
        std::string body;
    };
    const Case cases[] = {
        {QStringLiteral("心内科"),
         "test=k&ks=" + Encoded("心内科") + "&yq=" + Encoded("西院") + "&dw=" + Encoded("维修中心")},
        {QString(), "test=j&yq=" + Encoded("西院") + "&dw=" + Encoded("维修中心")},
    };
    window->CampusBox()->setCurrentText(QStringLiteral("西院"));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, kPatienceMs));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        cache.reply.clear(); // each case asks
        // Into the box (the prompt goes), type as an input method does, and on to 读取 (an
        // empty box shows its prompt again).
        window->DepartmentBox()->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(window->DepartmentBox()->text().isEmpty());
        window->DepartmentBox()->insert(c.typed);
        window->ReadButton()->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        Read();
        const auto asked = service.Bodies();
        const auto last = std::find_if(asked.rbegin(), asked.rend(), [](const std::string& b) {
            return Value(b, "test") == "j" || Value(b, "test") == "k";
        });
        ASSERT_NE(last, asked.rend());
        EXPECT_EQ(*last, c.body);
        ExpectState(true);
        QTest::mouseClick(window->ClearButton(), Qt::LeftButton);
        window->DepartmentBox()->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        window->DepartmentBox()->clear();
    }
    EXPECT_EQ(service.Bodies("j").size() + service.Bodies("k").size(), 2u);
}

TEST_F(SettlementWindowTest, ClearGivesTheOrderBackAndASavedSettlementBringsTheNext)
{
    service.Add(kFirst);
    service.Add(kSecond);
    Open();
    Read();
    const WorkSheetItems first = window->Items();

    QTest::mouseClick(window->ClearButton(), Qt::LeftButton);
    EXPECT_EQ(window->Items(), BlankWorkSheet());
    ExpectState(false);
    fx.WaitForWorkers();
    // Given back to the service for the next asker, by the program that held it.
    ASSERT_EQ(service.Bodies("u"), (std::vector<std::string>{"test=u&id=" + Encoded("D20240309001") + "&dw=" +
                                                             Encoded("维修中心")}));
    const std::string holder = service.Values("j", "hold").at(0);
    EXPECT_FALSE(holder.empty());
    EXPECT_EQ(service.Values("u", "hold"), std::vector<std::string>{holder});
    // A window opened again asks the service, which hands the same repair out again (nobody took it).
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Open();
    Read();
    EXPECT_EQ(service.Bodies("j").size(), 2u);
    EXPECT_EQ(service.Values("j", "hold"), (std::vector<std::string>{holder, holder})) << "one holder a program";
    EXPECT_EQ(window->Items(), first);

    Save();
    EXPECT_TRUE(fs::exists(SheetFile("D20240309001")));
    const auto shown = fx.messages.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, QStringLiteral("提示"));
    EXPECT_EQ(shown[0].text, QStringLiteral("工单结算成功"));
    EXPECT_EQ(shown[0].icon, MessageIcon::Information);
    EXPECT_EQ(window->Items(), BlankWorkSheet());
    ExpectState(false);
    ASSERT_EQ(service.Bodies("s").size(), 1u);
    EXPECT_EQ(service.Bodies("s")[0], "test=s&id=" + Encoded("D20240309001") + "&dw=" + Encoded("维修中心"));
    EXPECT_FALSE(service.Values("s", "key").at(0).empty()) << "the settlement carries its key";
    EXPECT_EQ(fx.printer.Jobs().size(), 1u);

    Read();
    EXPECT_EQ(service.Bodies("j").size(), 3u) << "after a save the service is asked";
    ASSERT_TRUE(window->Record());
    EXPECT_EQ(window->Record()->orderNumber, QStringLiteral("D20240309002"));
    ExpectState(true);
}

// A save is claimed only for what the service took: a repair settled elsewhere meanwhile is
// refused and nothing is printed or kept; with the service away the sheet stays to be saved again,
// with the same key, so a try whose reply was lost counts once.
TEST_F(SettlementWindowTest, ASaveTheServiceDidNotTakeIsNotClaimed)
{
    service.Add(kFirst);
    Open();
    Read();
    service.away = true;
    Save();
    ASSERT_EQ(fx.messages.Shown().size(), 1u);
    EXPECT_EQ(fx.messages.Shown()[0].text, QString::fromUtf8(SettlementWindow::kNotSavedUtf8));
    ExpectState(true);
    EXPECT_FALSE(fs::exists(SheetFile("D20240309001")));
    EXPECT_TRUE(fx.printer.Jobs().empty());

    service.away = false;
    Save();
    ASSERT_EQ(fx.messages.Shown().size(), 2u);
    EXPECT_EQ(fx.messages.Shown()[1].text, QStringLiteral("工单结算成功"));
    const auto keys = service.Values("s", "key");
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], keys[1]) << "the same settlement, the same key";
    EXPECT_EQ(fx.printer.Jobs().size(), 1u);

    // Settled at another desk (or on the phone) while this sheet was on the board.
    service.Add(kSecond);
    Read();
    service.Forget();
    Save();
    ASSERT_EQ(fx.messages.Shown().size(), 3u);
    EXPECT_EQ(fx.messages.Shown()[2].text, QString::fromUtf8(SettlementWindow::kAlreadySettledUtf8));
    EXPECT_EQ(window->Items(), BlankWorkSheet());
    ExpectState(false);
    EXPECT_FALSE(fs::exists(SheetFile("D20240309002")));
    EXPECT_EQ(fx.printer.Jobs().size(), 1u) << "nothing printed for it";
}

TEST_F(SettlementWindowTest, OpeningItAgainBringsTheOpenWindowToTheFront)
{
    Open();
    QPointer<SettlementWindow> first = window;
    EXPECT_EQ(SettlementWindow::Open(*fx.ctx, cache), first.data());
    int open = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        open += qobject_cast<SettlementWindow*>(w) != nullptr && w->isVisible();
    EXPECT_EQ(open, 1);
}

TEST_F(SettlementWindowTest, SaveWithoutAnOrderNumberSaysSo)
{
    service.Add("~水龙头*2~~张师傅~心内科~2024年3月9日");
    Open();
    Read();
    ExpectState(true);
    Save();
    EXPECT_EQ(MessageTexts(), std::vector<QString>{QStringLiteral("未获得工单信息")});
    EXPECT_EQ(fx.messages.Shown().at(0).icon, MessageIcon::Warning);
    EXPECT_FALSE(fs::exists(fx.Folder() / "Work order"));
    EXPECT_TRUE(fx.printer.Jobs().empty());
    EXPECT_TRUE(service.Bodies("s").empty());
}

TEST_F(SettlementWindowTest, AWriteThatFailsKeepsTheSheetAndPrintsNothing)
{
    // Where the folder should be there is a file: nothing can be written below it.
    std::ofstream(fx.Folder() / "Work order") << "in the way";
    service.Add(kFirst);
    Open();
    Read();
    const WorkSheetItems drawn = window->Items();
    Save();
    EXPECT_EQ(MessageTexts(), std::vector<QString>{QStringLiteral("工单结算失败")});
    EXPECT_EQ(fx.messages.Shown().at(0).icon, MessageIcon::Warning);
    EXPECT_EQ(window->Items(), drawn);
    ExpectState(true);
    EXPECT_TRUE(fx.printer.Jobs().empty());
    EXPECT_TRUE(service.Bodies("s").empty()) << "not settled";
    EXPECT_FALSE(cache.reply.isEmpty()) << "the order is kept";
}

TEST_F(SettlementWindowTest, ANoOrderReplyIsNotKeptSoALaterRepairIsFound)
{
    service.noOrderReply = "none";
    Open();
    Read();
    EXPECT_EQ(MessageTexts(), std::vector<QString>{QStringLiteral("没有新工单信息")});
    EXPECT_EQ(fx.messages.Shown().at(0).icon, MessageIcon::Warning);
    EXPECT_EQ(window->Items(), BlankWorkSheet());
    ExpectState(false);

    // A repair recorded since: the next 读取 asks again and finds it.
    service.Add(kFirst);
    Read();
    EXPECT_EQ(service.Bodies("j").size(), 2u);
    ASSERT_TRUE(window->Record());
    EXPECT_EQ(window->Record()->orderNumber, QStringLiteral("D20240309001"));
    EXPECT_EQ(fx.messages.Shown().size(), 1u);
}

TEST_F(SettlementWindowTest, AnOrderNumberThatIsNoFileNameFailsTheSave)
{
    const char* numbers[] = {"../escaped", "a/b", "..", ".", "/tmp/settle-abs", "C:x", "a\\b", "line\nbreak"};
    Open();
    for (const char* number : numbers) {
        SCOPED_TRACE(number);
        fx.messages.Clear();
        cache.reply.clear();
        service.Add(std::string(number) + "~水龙头*2~~张师傅~心内科~2024年3月9日");
        Read();
        ASSERT_TRUE(window->Record());
        Save();
        EXPECT_EQ(MessageTexts(), std::vector<QString>{QStringLiteral("工单结算失败")});
        ExpectState(true);
        QTest::mouseClick(window->ClearButton(), Qt::LeftButton);
        service.Forget();
    }
    EXPECT_TRUE(fx.printer.Jobs().empty());
    EXPECT_FALSE(fs::exists(fx.Folder() / "escaped.png"));
    EXPECT_FALSE(fs::exists("/tmp/settle-abs.png"));
    // Nothing at all was written: not even the folder has a file.
    if (fs::exists(fx.Folder() / "Work order")) {
        EXPECT_TRUE(fs::is_empty(fx.Folder() / "Work order"));
    }
}

TEST_F(SettlementWindowTest, ASecondReadDuringAFetchStartsNothing)
{
    service.Add(kFirst);
    Open();
    service.Hold();
    QTest::mouseClick(window->ReadButton(), Qt::LeftButton);
    EXPECT_FALSE(window->ReadButton()->isEnabled()) << "off while its fetch runs";
    QTest::mouseClick(window->ReadButton(), Qt::LeftButton);
    window->OnRead(); // even a press that slipped through
    QTest::qWait(100);
    service.Release();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->Fetching(); }, kPatienceMs));
    fx.WaitForWorkers();
    QCoreApplication::processEvents();
    EXPECT_EQ(service.Bodies("j").size(), 1u);
    EXPECT_EQ(service.Bodies("d").size(), 2u);
    ExpectState(true);
}

TEST_F(FreshInstallSettlementTest, SavesIntoAWorkOrderFolderItMakesAndPrintsThatPicture)
{
    ASSERT_FALSE(fs::exists(fx.Folder() / "Work order"));
    service.Add(kFirst);
    Open();
    Read();
    const QImage drawn = window->SheetImage();
    Save();
    EXPECT_EQ(MessageTexts(), std::vector<QString>{QStringLiteral("工单结算成功")});
    const fs::path file = SheetFile("D20240309001");
    ASSERT_TRUE(fs::exists(file));
    const QImage saved(QString::fromStdString(file.string()));
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), drawn.convertToFormat(QImage::Format_RGB32));

    // The printer gets the saved picture at the paper's corner.
    const auto jobs = fx.printer.Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_EQ(jobs[0].items.size(), 1u);
    const auto* image = std::get_if<PrintImage>(&jobs[0].items[0]);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(QPoint(image->x, image->y), QPoint(0, 0));
    EXPECT_EQ(image->image.convertToFormat(QImage::Format_RGB32), drawn.convertToFormat(QImage::Format_RGB32));

    // And the page the printer port makes of that job holds the sheet, in its natural size.
    const fs::path pdf = QtPrinter::PrintToPdf(jobs[0], fx.Folder() / "prints");
    ASSERT_FALSE(pdf.empty());
    QProcess render;
    render.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                  QString::fromStdString(pdf.string()), QString::fromStdString((fx.Folder() / "page").string())});
    if (!render.waitForStarted())
        GTEST_SKIP() << "pdftoppm is not installed";
    ASSERT_TRUE(render.waitForFinished(kPatienceMs));
    const QImage page(QString::fromStdString((fx.Folder() / "page.png").string()));
    ASSERT_FALSE(page.isNull());
    EXPECT_GE(page.width(), 1024);
    EXPECT_LT(page.height(), page.width()) << "landscape";
    int differing = 0;
    for (int y = 0; y < drawn.height(); y += 4) {
        for (int x = 0; x < drawn.width(); x += 4) {
            if (std::abs(page.pixelColor(x, y).lightness() - drawn.pixelColor(x, y).lightness()) > 96)
                ++differing;
        }
    }
    EXPECT_LT(differing, 1024 * 544 / 16 / 100) << "the page shows the sheet at its corner";
}

TEST_F(SettlementWindowTest, OpensWhereTheOperatorLeftItLastTime)
{
    Open();
    window->move(12, 34);
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return window.isNull(); }, kPatienceMs));
    Open();
    EXPECT_EQ(window->pos(), QPoint(12, 34));
    EXPECT_EQ(window->size(), QSize(1032, 628));
}
