/*
 * Tests QtPrinter on a machine without printers, where each job is written as a PDF into a
 * "prints" folder under the program folder. Helpers list a folder in sorted order, run
 * command-line PDF tools (pdftotext, pdfinfo, pdftoppm) to read the output back, and build a
 * sample dispatch-slip job. The fixture skips every test if any printer is installed, and gives
 * each test a fresh temporary folder and a ConfigFiles rooted there. The tests check the slip text
 * and its placement on an 80 mm roll, distinct and contained file names, failure on a folder that
 * cannot be created, picture scaling on A4, concurrent printing from worker threads, and the file
 * name the operator's guide documents.
 */
#include "platform/QtPrinter.h"

#include "common/Fakes.h"
#include "common/Patience.h"
#include "common/TempDir.h"
#include "core/AppContext.h"
#include "core/ConfigFiles.h"
#include "dispatch/DispatchSlip.h"
#include "dispatch/DispatchWindow.h"
#include "platform/Clock.h"
#include "platform/NetworkStatus.h"

#include <QCoreApplication>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace lanjie;
using lanjie::test::kPatience;
using lanjie::test::kPatienceMs;
namespace fs = std::filesystem;

namespace {

// Returns an empty list when the folder is absent, so a test can assert a count without the folder
// existing; sorting makes the order independent of directory iteration.
std::vector<fs::path> FilesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    if (fs::exists(folder)) {
        for (const auto& entry : fs::directory_iterator(folder))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Returns an empty string when the process does not finish within kPatienceMs, including when the
// tool never starts, so checks on its output fail rather than hang.
QString RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(kPatienceMs))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The job name is the order number, which later shows up in the PDF file name.
PrintJob SampleSlipJob()
{
    DispatchDetails d;
    d.orderNumber = Text::Ascii("D202401053");
    d.technician = "张三"_gbk;
    d.dateTime = "2024年1月5日8时30分0秒"_gbk;
    d.department = "维修中心"_gbk;
    d.location = "8101三号楼5层"_gbk;
    d.content = "水管漏水"_gbk;
    return SlipPrintJob(DispatchSlipText(d), SlipFont(), QStringLiteral("D202401053"));
}

class QtPrinterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With any printer installed, Print would go to that printer instead of a PDF, and these
        // checks could not see the output.
        if (!QPrinterInfo::availablePrinterNames().isEmpty())
            GTEST_SKIP() << "this machine has a printer; the PDF fallback is not used";
    }
    test::TempDir dir;
    // The PDF folder is derived from this same root, as the first test asserts.
    ConfigFiles config{dir.Path()};
};

} // namespace

TEST_F(QtPrinterTest, WithoutPrinterEachJobBecomesAPdfBesideTheProgram)
{
    QtPrinter printer(config);
    EXPECT_EQ(printer.PdfFolder(), dir.Path() / "prints");
    ASSERT_TRUE(printer.Print(SampleSlipJob()));

    const auto files = FilesIn(dir.Path() / "prints");
    // Exactly one file: a temporary file left beside the PDF would make the count two.
    ASSERT_EQ(files.size(), 1u); // no temporary file left behind
    const fs::path pdf = files[0];
    EXPECT_EQ(pdf.extension(), ".pdf");
    EXPECT_NE(pdf.filename().string().find("D202401053"), std::string::npos);

    const QString pdfPath = QString::fromStdString(pdf.string());
    const QString text =
        RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdfPath, QStringLiteral("-")});
    // Each field must come back as extractable text, which shows the Chinese glyphs were embedded
    // as text.
    for (const char* line : {"D202401053", "张三", "2024年1月5日8时30分0秒", "维修中心", "8101三号楼5层", "水管漏水"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << text.toStdString();
    }
    EXPECT_TRUE(text.contains(QStringLiteral("=========")));
    // \s* between the characters tolerates the gaps pdftotext may insert into spaced-out heading
    // text.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("精\\s*诚\\s*服\\s*务")))) << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("岚\\s*捷\\s*平\\s*台")))) << text.toStdString();

    // The paper is the 80 mm roll, and 维修中心 (line 8) starts 28 mm from the left edge.
    const QString info = RunTool(QStringLiteral("pdfinfo"), {pdfPath});
    const auto size = QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(info);
    ASSERT_TRUE(size.hasMatch()) << info.toStdString();
    // 80 mm at 72 pt per inch is 80 / 25.4 * 72 ≈ 226.8 pt wide.
    EXPECT_NEAR(size.captured(1).toDouble(), 80 / 25.4 * 72, 0.5);

    const QString boxes = RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdfPath, QStringLiteral("-")});
    // -bbox output gives each word's box in points; this captures the top-left corner of the word
    // 维修中心.
    const auto word =
        QRegularExpression(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>维修中心<")).match(boxes);
    ASSERT_TRUE(word.hasMatch()) << boxes.toStdString();
    const double mmPerPt = 25.4 / 72;
    // Converts points to millimetres: 28 mm is about 79.4 pt.
    EXPECT_NEAR(word.captured(1).toDouble() * mmPerPt, 28.0, 0.3);
    EXPECT_NEAR(word.captured(2).toDouble() * mmPerPt, 40.0, 1.5); // top of line 8 at 8 x 5 mm
}

TEST_F(QtPrinterTest, JobsNeverShareAFileAndNamesAreSafe)
{
    // A printer named in the settings that does not exist falls back like the default.
    ASSERT_TRUE(config.Write(ConfigFile::System, "打印"_gbk, "打印机"_gbk, Text::Ascii("NoSuchPrinter")));
    QtPrinter printer(config);
    PrintJob job = SampleSlipJob();
    // The name contains "..", "/" and ":", which would leave the prints folder or be invalid if
    // used verbatim as a file name.
    job.name = QStringLiteral("../a/b:c");
    // The same job three times: identical names must still produce three separate files.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(printer.Print(job));
    const auto files = FilesIn(dir.Path() / "prints");
    ASSERT_EQ(files.size(), 3u);
    for (const auto& f : files) {
        EXPECT_EQ(f.parent_path(), dir.Path() / "prints");
        EXPECT_EQ(f.extension(), ".pdf");
        EXPECT_EQ(f.filename().string().find('/'), std::string::npos);
        // More than 1000 bytes rules out empty or truncated output.
        EXPECT_GT(fs::file_size(f), 1000u);
    }
}

TEST_F(QtPrinterTest, UnwritableFolderIsAFailureNotACrash)
{
    // A plain file sits where the parent of the prints folder should be, so the folder cannot be
    // created; PrintToPdf reports this by returning an empty path.
    test::WriteFileBytes(dir / "file", "x");
    EXPECT_TRUE(QtPrinter::PrintToPdf(SampleSlipJob(), dir / "file" / "prints").empty());
}

TEST_F(QtPrinterTest, PicturesKeepTheirNaturalSize)
{
    // 96 dpi picture 378 px wide = 100 mm, drawn at the page origin of an A4 page.
    QImage image(378, 189, QImage::Format_RGB32);
    image.fill(Qt::black);
    // 3780 dots per metre is about 96 dpi, so 378 px is 100 mm and 189 px is 50 mm.
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    PrintJob job;
    job.name = QStringLiteral("sheet");
    // Position 0,0 places the picture at the page origin.
    job.items.emplace_back(PrintImage{0, 0, image});
    const fs::path pdf = QtPrinter::PrintToPdf(job, dir / "prints");
    ASSERT_FALSE(pdf.empty());
    const QString info = RunTool(QStringLiteral("pdfinfo"), {QString::fromStdString(pdf.string())});
    const auto size = QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(info);
    ASSERT_TRUE(size.hasMatch()) << info.toStdString();
    EXPECT_NEAR(size.captured(1).toDouble(), 595.3, 1); // A4 when the job names no paper
    EXPECT_NEAR(size.captured(2).toDouble(), 841.9, 1);
    // Rendered at 10 px/mm: the black area ends near 1000 px right and 500 px down.
    const fs::path png = dir / "page";
    // At 254 dpi one millimetre is 10 px, so the 100 x 50 mm picture covers about 1000 x 500 px;
    // the sampled pixels sit 10 px inside and outside its edges.
    RunTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("254"), QStringLiteral("-singlefile"),
             QString::fromStdString(pdf.string()), QString::fromStdString(png.string())});
    // With -singlefile, pdftoppm writes the prefix plus ".png" and adds no page number.
    QImage page(QString::fromStdString(png.string() + ".png"));
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(page.pixelColor(990, 490), QColor(Qt::black));
    EXPECT_EQ(page.pixelColor(1010, 250), QColor(Qt::white));
    EXPECT_EQ(page.pixelColor(500, 510), QColor(Qt::white));
}

TEST_F(QtPrinterTest, PrintsFromWorkerThreads)
{
    // Dispatches print on their worker threads, sometimes two at once.
    QtPrinter printer(config);
    // Atomic because both workers may increment it at the same time.
    std::atomic<int> printed{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 2; ++i) {
        workers.emplace_back([&] {
            if (printer.Print(SampleSlipJob()))
                ++printed;
        });
    }
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(printed, 2);
    // Two files show that the concurrent jobs did not overwrite each other.
    EXPECT_EQ(FilesIn(dir.Path() / "prints").size(), 2u);
}

TEST_F(QtPrinterTest, ADispatchSlipBecomesThePdfTheOperatorsGuideDescribes)
{
    // The guide's example: a dispatch of D202401053 (东院, 5 January 2024, row 3) printed at 8:30.
    const std::string readme =
        test::ReadFileBytes(fs::path(LANJIE_TEST_DATA) / ".." / ".." / "docs" / "operator.md");
    // Extracts the example file name from the guide's text; the test fails if the guide stops
    // naming one.
    const auto example = QRegularExpression(QStringLiteral("prints/` beside the program, named like `([^`]+)`"))
                             .match(QString::fromStdString(readme));
    ASSERT_TRUE(example.hasMatch()) << "the operator's guide names the PDF of a slip";
    const QString documented = example.captured(1);
    // The stamp pattern is 8 digits, a dash, 6 digits and a dash, which is 16 characters; that is
    // why the names are compared from index 16 onward.
    const QRegularExpression stamp(QStringLiteral("^[0-9]{8}-[0-9]{6}-"));
    ASSERT_TRUE(stamp.match(documented).hasMatch()) << documented.toStdString();

    QtPrinter printer(config);
    test::FakeClock clock({2024, 1, 5, 8, 30, 0, 0});
    test::FakeSoundPlayer sound;
    test::FakeMessageBoxes messages;
    NetworkStatus network;
    test::FakeSystemVolume volume;
    AppContext ctx{dir.Path(), config, LoginState{}, clock, sound, messages, network, volume, printer};
    ctx.login.campus = "东院"_gbk;
    ctx.login.localLogin = true;
    // Registers 张三 as a technician so the dispatch window has someone to assign.
    config.AppendToList(ConfigFile::System, "派工师傅"_gbk, "派工人数"_gbk, "派工"_gbk, "张三"_gbk);
    PrepareOrderGrid(ctx.orders);
    // Three orders are added; row 3 is the one dispatched below.
    for (int i = 1; i <= 3; ++i)
        AppendOrderRow(ctx.orders, {Text::FromUtf8("2024年1月5日8时" + std::to_string(i) + "分0秒"), "维修中心"_gbk,
                                    Text(), Text(), Text()});
    // The day's first two orders were dispatched already (本地登录: numbers run on from them).
    for (int row = 1; row <= 2; ++row) {
        ctx.orders.SetCellText(row, 6, "张三"_gbk);
        ctx.orders.SetCellText(row, 7, "2024年1月5日8时10分0秒"_gbk);
        // Column 9 is the order-number column checked after confirming; rows 1 and 2 already hold
        // numbers 1 and 2, so the next dispatch gets number 3.
        ctx.orders.SetCellText(row, 9, Text("D20240105" + std::to_string(row)));
    }
    ctx.mainWindow.selectedOrderRow = 3;
    // The dispatch is confirmed with printChoice true, and the single PDF checked below is the
    // result.
    bool printChoice = true;
    {
        // The scope destroys the window before the prints folder is read.
        DispatchWindow window(ctx, printChoice);
        window.OnConfirm();
        // Printing runs on worker threads; WaitAll waits for them, then processEvents runs
        // anything they queued to the main thread.
        ctx.workers.WaitAll(kPatience);
        QCoreApplication::processEvents();
        ASSERT_EQ(ctx.orders.CellText(3, 9), Text::Ascii("D202401053"));
    }
    // One more pass after the window is destroyed delivers anything still queued.
    QCoreApplication::processEvents();

    const auto files = FilesIn(dir.Path() / "prints");
    ASSERT_EQ(files.size(), 1u);
    const QString name = QString::fromStdString(files[0].filename().string());
    EXPECT_TRUE(stamp.match(name).hasMatch()) << name.toStdString();
    // The stamp is the moment of printing; the rest is as documented.
    EXPECT_EQ(name.mid(16), documented.mid(16));
}
