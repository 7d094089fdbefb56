#include "dispatch/DispatchSlip.h"

#include "common/FakePrinter.h"

#include <gtest/gtest.h>

using namespace lanjie;

namespace {

DispatchDetails Sample()
{
    DispatchDetails d;
    d.orderNumber = Text::Ascii("D202401053");
    d.technician = "张三"_gbk;
    d.dateTime = "2024年1月5日8时30分0秒"_gbk;
    d.department = "心内科"_gbk;
    d.location = "8101三号楼5层"_gbk;
    d.content = "水管漏水\n请带扳手"_gbk; // a multi-line content box as the GUI gives it
    return d;
}

const char* const kRule = "========================";

} // namespace

TEST(DispatchSlip, SlipLinesInOrderWithRulesAndBlankLines)
{
    const std::string expected = std::string("D202401053\r\n") + kRule + "\r\n张三\r\n" + kRule +
                                 "\r\n2024年1月5日8时30分0秒\r\n" + kRule +
                                 "\r\n\r\n心内科\r\n8101三号楼5层\r\n水管漏水\r\n请带扳手\r\n" + kRule +
                                 "\r\n\r\n 精  诚  服  务\r\n\r\n 岚  捷  平  台\r\n";
    EXPECT_EQ(DispatchSlipText(Sample()).ToUtf8(), expected);
}

TEST(DispatchSlip, ChatMessageIsTheSlipWithAtBeforeTechnician)
{
    const std::string expected = std::string("D202401053\r\n") + kRule + "\r\n@张三\r\n" + kRule +
                                 "\r\n2024年1月5日8时30分0秒\r\n" + kRule +
                                 "\r\n\r\n心内科\r\n8101三号楼5层\r\n水管漏水\r\n请带扳手\r\n" + kRule +
                                 "\r\n\r\n 精  诚  服  务\r\n\r\n 岚  捷  平  台\r\n";
    EXPECT_EQ(DispatchMessage(Sample()).ToUtf8(), expected);
}

TEST(DispatchSlip, DisplayMessage)
{
    EXPECT_EQ(DisplayMessage("张三"_gbk, "心内科"_gbk, "水管漏水"_gbk).ToUtf8(), "lj1=张三=心内科报修，水管漏水");
    EXPECT_EQ(DisplayMessage(Text(), Text(), Text()).ToUtf8(), "lj1==报修，");
}

TEST(DispatchSlip, LineBreaksBecomeCrLf)
{
    EXPECT_EQ(WithCrLf(Text::Ascii("a\nb\r\nc\rd\n\ne")).Bytes(), "a\r\nb\r\nc\r\nd\r\n\r\ne");
    EXPECT_EQ(WithCrLf(Text::Ascii("\r\n")).Bytes(), "\r\n");
}

TEST(DispatchSlip, LayoutOfSingleLinesAtTwelvePoints)
{
    struct Case
    {
        const char* line;
        int x;
    };
    const Case cases[] = {
        {"维修中心", 280},               // 8 bytes, no digit, no 0: 310 - 30
        {"", 370},                       // centre 400, shifted
        {"========================", 0}, // 2 x 24 bytes, no factor 10: -10 - 30, kept on the paper
        {"D202401053", 190},             // 9 digits + 10 bytes, holds a 0: not shifted
        {"2024年1月5日8时30分0秒", 60},  // 10 digits + 22 bytes
        {"3号楼5层", 260},               // digits but no 0
        {"张三", 320},
        {"水管漏水，请尽快处理并回电话联系科室护士站值班人员谢谢", 0}, // -17.15 truncates to -17: off the paper
        {"====0", 29},                                                 // a rule line holding a 0 keeps its x
    };
    for (const Case& c : cases) {
        const auto layout = SlipPrintLayout(Text::FromUtf8(c.line) + Text::Ascii("\r\n"), 12);
        ASSERT_EQ(layout.size(), 1u) << c.line;
        EXPECT_EQ(layout[0].x, c.x) << c.line;
        EXPECT_EQ(layout[0].y, 50) << c.line;
        EXPECT_EQ(layout[0].line, Text::FromUtf8(c.line));
    }
    // the font size scales the width: 8 bytes at 9 points
    EXPECT_EQ(SlipPrintLayout("维修中心"_gbk, 9).at(0).x, 300);
}

TEST(DispatchSlip, LayoutOfWholeSlipStepsFiveMillimetres)
{
    DispatchDetails d = Sample();
    d.department = "维修中心"_gbk;
    const auto layout = SlipPrintLayout(DispatchSlipText(d), 12);
    ASSERT_EQ(layout.size(), 16u); // 15 lines of the slip plus the content's second line
    for (std::size_t i = 0; i < layout.size(); ++i)
        EXPECT_EQ(layout[i].y, 50 * static_cast<int>(i + 1)) << i;
    EXPECT_EQ(layout[0].x, 190); // order number, holds a 0
    EXPECT_EQ(layout[1].x, 0);   // rule, at the paper's edge rather than cut off by it
    EXPECT_EQ(layout[6].line, Text());
    EXPECT_EQ(layout[6].x, 370);
    EXPECT_EQ(layout[7].line, "维修中心"_gbk);
    EXPECT_EQ(layout[7].x, 280);
    EXPECT_EQ(layout[10].line, "请带扳手"_gbk);
    EXPECT_EQ(layout[15].line, " 岚  捷  平  台"_gbk);

    // The slip box of the GUI hands its text over with bare line feeds: same layout.
    std::string lf = DispatchSlipText(d).Bytes();
    for (std::size_t p; (p = lf.find("\r\n")) != std::string::npos;)
        lf.erase(p, 1);
    EXPECT_EQ(SlipPrintLayout(Text(lf), 12), layout);
}

TEST(DispatchSlip, PrintJobOnEightyMillimetreRoll)
{
    const Text slip = DispatchSlipText(Sample());
    const PrintJob job = SlipPrintJob(slip, SlipFont(), QStringLiteral("D202401053"));
    const auto layout = SlipPrintLayout(slip, 12);
    ASSERT_EQ(job.items.size(), layout.size());
    EXPECT_EQ(job.font, (PrintFont{QStringLiteral("微软雅黑"), 12, true}));
    EXPECT_DOUBLE_EQ(job.paperSize.width(), 80);
    EXPECT_GT(job.paperSize.height() * 10, layout.back().y);
    const auto& first = std::get<PrintText>(job.items.front());
    EXPECT_EQ(first, (PrintText{190, 50, QStringLiteral("D202401053")}));
    const auto& last = std::get<PrintText>(job.items.back());
    EXPECT_EQ(last.text, QStringLiteral(" 岚  捷  平  台"));

    test::FakePrinter printer;
    EXPECT_TRUE(printer.Print(job));
    ASSERT_EQ(printer.Texts().size(), layout.size());
    EXPECT_EQ(printer.Texts()[4].text, QStringLiteral("2024年1月5日8时30分0秒"));
}
