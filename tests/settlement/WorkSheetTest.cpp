/*
 * Checks the work-sheet layout as a list of drawn items: the blank form, the texts a settlement
 * record and its per-line prices add, the totals with their capital-letter amount, signature
 * strokes, sheet growth and page breaks for long lists, and the exact decimal and capital-money
 * helpers under them. Record builds a reply string that ParseSettlementReply turns into a record,
 * FilledWorkSheet lays it out with the prices, and Added strips the blank form so a test sees only
 * what the record wrote. Positions are sheet pixels; TextBox measures rendered text at 96 dpi to
 * check overlaps, the sheet's bottom and page cuts.
 */
#include "settlement/WorkSheet.h"
#include "settlement/SettlementMoney.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <gtest/gtest.h>

using namespace lanjie;

namespace {

using Kind = WorkSheetItem::Kind;

// Keeps the matching items in their drawn order, so tests can compare them index by index with an
// expected list.
std::vector<WorkSheetItem> OfKind(const WorkSheetItems& items, Kind kind)
{
    std::vector<WorkSheetItem> out;
    for (const auto& item : items) {
        if (item.kind == kind)
            out.push_back(item);
    }
    return out;
}

// The text item with this text; a failed expectation when there is none or several.
std::optional<WorkSheetItem> TextItem(const WorkSheetItems& items, const QString& text)
{
    // Every matching text is visited instead of stopping at the first, so a duplicate is reported;
    // with duplicates the last one found is returned.
    std::optional<WorkSheetItem> found;
    for (const auto& item : items) {
        if (item.kind == Kind::Text && item.text == text) {
            EXPECT_FALSE(found) << text.toStdString() << " is drawn twice";
            found = item;
        }
    }
    EXPECT_TRUE(found) << text.toStdString() << " is not drawn";
    return found;
}

void ExpectText(const WorkSheetItems& items, const QString& text, int x, int y, int pointSize)
{
    const auto item = TextItem(items, text);
    // A missing text has already failed inside TextItem; returning here avoids dereferencing an
    // empty optional.
    if (!item)
        return;
    EXPECT_EQ(item->from, QPoint(x, y)) << text.toStdString();
    EXPECT_EQ(item->pointSize, pointSize) << text.toStdString();
}

// The items a filled sheet adds to the blank one.
WorkSheetItems Added(const WorkSheetItems& filled)
{
    const WorkSheetItems blank = BlankWorkSheet();
    // The filled sheet must begin with the blank form's items in the same order; only the tail
    // after blank.size() items is what the record added.
    EXPECT_TRUE(std::equal(blank.begin(), blank.end(), filled.begin())) << "the blank sheet comes first";
    return WorkSheetItems(filled.begin() + static_cast<long>(blank.size()), filled.end());
}

SettlementRecord Record(const QString& materials, const QString& strokes = {})
{
    // The reply's fields, split on ~, are in order: order number, materials (lines joined by <>),
    // strokes, technician, unit and date.
    auto r =
        ParseSettlementReply(QStringLiteral("D20240309001~%1~%2~张师傅~东十病区~2024年3月9日").arg(materials, strokes));
    EXPECT_TRUE(r);
    // A reply that fails to parse still yields an empty record, so the caller's checks run and
    // fail visibly.
    return r.value_or(SettlementRecord{});
}

MaterialPrices Prices(const char* material, const char* labour)
{
    // Material price first, labour price second, both as decimal text that the sheet parses
    // itself.
    return {QString::fromUtf8(material), QString::fromUtf8(labour)};
}

} // namespace

TEST(WorkSheetLayout, BlankSheetHasTheFormsLinesLabelsAndTitle)
{
    const WorkSheetItems items = BlankWorkSheet();
    // The thirteen form lines in the order BlankWorkSheet emits them: the outer border,
    // horizontals at y 425 and 110, verticals at x 318, 417, 747 and 830, two short horizontals in
    // the right-hand cells, and a divider at x 110 below the totals row.
    const std::vector<std::pair<QPoint, QPoint>> lines = {
        {{40, 47}, {980, 47}},    {{40, 47}, {40, 520}},   {{980, 47}, {980, 520}},  {{40, 520}, {980, 520}},
        {{40, 425}, {980, 425}},  {{40, 110}, {980, 110}}, {{318, 47}, {318, 520}},  {{417, 47}, {417, 520}},
        {{747, 47}, {747, 520}},  {{830, 47}, {830, 520}}, {{747, 150}, {980, 150}}, {{747, 190}, {980, 190}},
        {{110, 425}, {110, 520}},
    };
    const auto drawn = OfKind(items, Kind::Line);
    // Asserted, because the loop below indexes drawn by the expected count.
    ASSERT_EQ(drawn.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(std::make_pair(drawn[i].from, drawn[i].to), lines[i]) << "line " << i;

    const struct
    {
        const char* text;
        int x, y;
    } labels[] = {
        {"明 细 栏", 140, 70}, {"单 位", 340, 70},  {"日 期", 760, 70},  {"单 号", 760, 120}, {"师 傅", 760, 160},
        {"维", 359, 183},      {"修", 359, 233},    {"耗", 359, 283},    {"材", 359, 333},    {"合 计", 48, 450},
        {"（大写）", 35, 480}, {"评 价", 340, 460}, {"签 字", 760, 460},
    };
    for (const auto& l : labels)
        ExpectText(items, QString::fromUtf8(l.text), l.x, l.y, 14);
    ExpectText(items, QStringLiteral("维  修  工  作  单"), 366, 10, 24);
    // One text per label plus the title; the blank form writes nothing else.
    EXPECT_EQ(OfKind(items, Kind::Text).size(), std::size(labels) + 1);
    EXPECT_TRUE(OfKind(items, Kind::Stroke).empty());
}

TEST(WorkSheetLayout, TwoMaterialsPricedLineByLine)
{
    // 水龙头 15 + 10 a piece, 阀门 8 + 5.
    const WorkSheetItems items =
        Added(FilledWorkSheet(Record(QStringLiteral("水龙头*2<>阀门*1")), {Prices("15", "10"), Prices("8", "5")}));
    // The unit is written at 20 points, the date, order number and technician at 14.
    ExpectText(items, QStringLiteral("东十病区"), 430, 70, 20);
    ExpectText(items, QStringLiteral("2024年3月9日"), 840, 70, 14);
    ExpectText(items, QStringLiteral("D20240309001"), 840, 120, 14);
    ExpectText(items, QStringLiteral("张师傅"), 870, 160, 14);
    // Material lines are numbered and step 30 pixels down from y 130.
    ExpectText(items, QStringLiteral("1、水龙头*2"), 430, 130, 14);
    ExpectText(items, QStringLiteral("2、阀门*1"), 430, 160, 14);
    ExpectText(items, QStringLiteral("材料："), 50, 120, 12);
    // The labour heading sits at 140 + 21 × n; with n = 2 that is 182, and its lines follow every
    // 20 pixels, at 202 and 222.
    ExpectText(items, QStringLiteral("人工："), 50, 182, 12);
    ExpectText(items, QStringLiteral("水龙头*2×15=30元"), 80, 140, 12);
    ExpectText(items, QStringLiteral("阀门*1×8=8元"), 80, 160, 12);
    ExpectText(items, QStringLiteral("水龙头*2×10=20元"), 80, 202, 12);
    ExpectText(items, QStringLiteral("阀门*1×5=5元"), 80, 222, 12);
    // 15×2 + 8×1 + 10×2 + 5×1 = 63, written with two decimals 40 pixels below the last labour
    // line.
    ExpectText(items, QStringLiteral("合计:63.00元"), 80, 262, 14);
    ExpectText(items, QStringLiteral("陆拾叁元整"), 111, 460, 14);
    // 14 = unit, date, order number, technician, two material lines, two headings, four cost
    // lines, the total and the capital amount.
    EXPECT_EQ(OfKind(items, Kind::Text).size(), 14u) << "nothing else is written";
}

TEST(WorkSheetLayout, TotalsAndTheCapitalAmountsSize)
{
    struct Case
    {
        const char* materials;
        std::vector<std::optional<MaterialPrices>> prices;
        const char* total;
        const char* capital;
        int capitalSize;
        const char* line; // the material line, for the exact decimal arithmetic
    };
    // Labour counts in the total but only the material line is checked: 12.50 × 1.5 = 18.75 plus 6
    // × 1.5 = 9 gives 27.75. Here the eight-character capital amounts come out at 11 points, the
    // four- and two-character ones at 14.
    const std::vector<Case> cases = {
        {"水龙头*2", {Prices("15", "0")}, "合计:30.00元", "叁拾元整", 14, "水龙头*2×15=30元"},
        {"阀门*1", {Prices("100", "23.5")}, "合计:123.50元", "壹佰贰拾叁元伍角", 11, "阀门*1×100=100元"},
        // Exact to the cent: 0.1 × 3 is 0.3, not 0.30000000000000004.
        {"螺丝*3", {Prices("0.1", "0.2")}, "合计:0.90元", "玖角", 14, "螺丝*3×0.1=0.3元"},
        {"PPR管*1.5", {Prices("12.50", "6")}, "合计:27.75元", "贰拾柒元柒角伍分", 11, "PPR管*1.5×12.50=18.75元"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.materials);
        const WorkSheetItems items = Added(FilledWorkSheet(Record(QString::fromUtf8(c.materials)), c.prices));
        // n counts the material lines; for one line the total's y is 140 + 21 + 20 + 40 = 221.
        const int n = static_cast<int>(QString::fromUtf8(c.materials).split(QStringLiteral("<>")).size());
        ExpectText(items, QString::fromUtf8(c.total), 80, 140 + 21 * n + 20 * n + 40, 14);
        ExpectText(items, QString::fromUtf8(c.capital), 111, 460, c.capitalSize);
        ExpectText(items, QString::fromUtf8(c.line), 80, 140, 12);
    }
}

TEST(WorkSheetLayout, ALineWithoutAPriceIsMarkedAndLeavesTheTotalOff)
{
    struct Case
    {
        const char* materials;
        std::vector<std::optional<MaterialPrices>> prices;
        QStringList unpriced;
        const char* marked; // the line written in red in place of its amounts
    };
    // Each case leaves the second line unpriced in another way: no price answer, a price that is
    // no number, a line without a quantity, and fewer answers than lines.
    const std::vector<Case> cases = {
        {"水龙头*2<>电机*1", {Prices("15", "10"), std::nullopt}, {QStringLiteral("电机")}, "电机*1×无单价"},
        {"水龙头*2<>阀门*1", {Prices("15", "10"), Prices("八", "5")}, {QStringLiteral("阀门")}, "阀门*1×无单价"},
        {"水龙头*2<>无名件", {Prices("15", "10"), Prices("1", "1")}, {QStringLiteral("无名件")}, "无名件×无单价"},
        // No answer for the line at all (the price request failed).
        {"水龙头*2<>阀门*1", {Prices("15", "10")}, {QStringLiteral("阀门")}, "阀门*1×无单价"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.materials);
        const SettlementRecord record = Record(QString::fromUtf8(c.materials));
        // UnpricedMaterials names the material without its quantity.
        EXPECT_EQ(UnpricedMaterials(record, c.prices), c.unpriced);
        const WorkSheetItems items = Added(FilledWorkSheet(record, c.prices));
        ExpectText(items, QStringLiteral("水龙头*2×15=30元"), 80, 140, 12);
        int marks = 0;
        for (const auto& item : items) {
            // Neither a 合计 text nor anything at the capital amount's position may appear while any
            // line lacks a price.
            EXPECT_FALSE(item.text.startsWith(QStringLiteral("合计")) || item.from == QPoint(111, 460))
                << "no total without every line";
            if (item.text == QString::fromUtf8(c.marked)) {
                EXPECT_TRUE(item.alert);
                ++marks;
            }
        }
        // The marked line takes the place of the amounts in both the material and the labour
        // block, so it appears exactly twice.
        EXPECT_EQ(marks, 2) << "in the material and in the labour block";
    }
    // Priced completely: nothing is marked.
    const SettlementRecord two = Record(QStringLiteral("水龙头*2<>阀门*1"));
    EXPECT_TRUE(UnpricedMaterials(two, {Prices("15", "10"), Prices("8", "5")}).isEmpty());
    // This runs over the whole sheet, blank form included, so no form item is an alert either.
    for (const auto& item : FilledWorkSheet(two, {Prices("15", "10"), Prices("8", "5")}))
        EXPECT_FALSE(item.alert);
}

// The box a text covers when rendered, at the sheet's 96 dpi.
QRect TextBox(const WorkSheetItem& item)
{
    // One 8×8 image serves every measurement, built on the first call; 3780 dots per metre is
    // about 96 dpi, which converts point sizes to the sheet's pixels.
    static const QImage device = [] {
        QImage image(8, 8, QImage::Format_RGB32);
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        return image;
    }();
    QFont font;
    // Measured bold at the item's point size; the family list lets whichever of the three CJK
    // faces is installed be used.
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC")});
    font.setBold(true);
    font.setPointSize(item.pointSize);
    const QFontMetrics metrics(font, &device);
    // The box starts at the item's anchor and extends down by ascent plus descent, since text is
    // drawn below its top-left corner.
    return QRect(item.from, QSize(metrics.horizontalAdvance(item.text), metrics.ascent() + metrics.descent()));
}

TEST(WorkSheetLayout, ALongListGrowsTheSheetWithoutOverprinting)
{
    // The counts straddle the six lines the unstretched form holds: 2 and 6 need no growth, 7 the
    // first step.
    for (const int n : {2, 6, 7, 12, 30}) {
        SCOPED_TRACE(n);
        QStringList lines;
        std::vector<std::optional<MaterialPrices>> prices;
        for (int i = 1; i <= n; ++i) {
            lines << QStringLiteral("水龙头软管%1*%2").arg(i).arg(i + 10);
            prices.push_back(Prices("115.5", "20"));
        }
        const WorkSheetItems items = FilledWorkSheet(Record(lines.join(QStringLiteral("<>"))), prices);
        const int growth = WorkSheetGrowth(n);
        // Each line beyond six adds 41 pixels, the 21 + 20 per line of the total's y formula
        // above: n = 7 gives 41, n = 30 gives 984.
        EXPECT_EQ(growth, n <= 6 ? 0 : 41 * (n - 6));
        // The rendered image and the computed height must agree: 544 pixels plus the growth.
        EXPECT_EQ(RenderWorkSheet(items).height(), 544 + growth);
        EXPECT_EQ(WorkSheetHeightOf(items), 544 + growth);

        // Every text lies on the sheet, and no two texts share a pixel.
        std::vector<WorkSheetItem> texts = OfKind(items, Kind::Text);
        for (std::size_t a = 0; a < texts.size(); ++a) {
            const QRect box = TextBox(texts[a]);
            EXPECT_GE(box.top(), 0);
            EXPECT_LE(box.bottom(), 544 + growth) << texts[a].text.toStdString();
            // Each pair of texts is compared once, b starting after a, so an overlap is reported
            // with both texts named.
            for (std::size_t b = a + 1; b < texts.size(); ++b)
                EXPECT_FALSE(box.intersects(TextBox(texts[b])))
                    << texts[a].text.toStdString() << " overprints " << texts[b].text.toStdString();
        }
        // The cost lines stay above the totals row, which moved down with the sheet; the total is
        // still there, and the signing cell with it.
        const int totalsTop = 425 + growth;
        // Cost lines are the texts at x 80 other than the total, material lines those at x 430
        // from y 130 down; both must end above the totals row at 425 plus the growth.
        for (const auto& t : texts) {
            const bool costLine = t.from.x() == 80 && !t.text.startsWith(QStringLiteral("合计"));
            const bool materialLine = t.from.x() == 430 && t.from.y() >= 130;
            if (costLine || materialLine) {
                EXPECT_LE(TextBox(t).bottom(), totalsTop) << t.text.toStdString();
            }
        }
        EXPECT_TRUE(TextItem(items, QStringLiteral("签 字"))->from == QPoint(760, 460 + growth));
        // Line i has quantity i + 10 at 115.5 + 20 = 135.5 a piece, so the total is 13550 cents ×
        // n(n + 21) / 2; n(n + 21) is always even, so the division is exact. For n = 2: 23 × 13550
        // = 311650 cents.
        const QString capital = CapitalMoneyAmount(static_cast<std::int64_t>(n) * (n + 21) / 2 * 13550);
        ExpectText(items, capital, 111, 460 + growth, 11);
    }
    // The signature moves with its cell.
    const WorkSheetItems strokes = SignatureStrokes(QStringLiteral("G0 X110 Y220<>G1 X220 Y220"), 41);
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0].from, QPoint(840, 491));
}

TEST(WorkSheetLayout, ASheetTallerThanThePageIsPrintedOnSeveralPagesCutBetweenLines)
{
    QStringList lines;
    std::vector<std::optional<MaterialPrices>> prices;
    for (int i = 1; i <= 30; ++i) {
        lines << QStringLiteral("灯管%1*1").arg(i);
        prices.push_back(Prices("20", "8"));
    }
    // 30 lines grow the sheet by 41 × 24 = 984 to 1528 pixels, which needs two 790-pixel pages.
    const WorkSheetItems items = FilledWorkSheet(Record(lines.join(QStringLiteral("<>"))), prices);
    const QImage image = RenderWorkSheet(items);
    constexpr int kPage = 790;
    const std::vector<int> breaks = WorkSheetPageBreaks(items, kPage);
    ASSERT_EQ(breaks.size(), 1u) << "1528 pixels: two pages";
    int top = 0;
    // Each cut lies below the previous one, at most a page further, and not strictly inside any
    // text's box; a cut on a box's edge passes.
    for (const int cut : breaks) {
        EXPECT_GT(cut, top);
        EXPECT_LE(cut - top, kPage);
        for (const auto& t : OfKind(items, Kind::Text)) {
            const QRect box = TextBox(t);
            EXPECT_FALSE(cut > box.top() && cut < box.bottom()) << "cut through " << t.text.toStdString();
        }
        top = cut;
    }
    // What remains after the last cut must also fit on one page.
    EXPECT_LE(image.height() - top, kPage);
    // A one-line sheet of 544 pixels fits a page and gets no cut.
    EXPECT_TRUE(WorkSheetPageBreaks(FilledWorkSheet(Record(QStringLiteral("灯管*1")), {Prices("20", "8")}), kPage)
                    .empty());
}

TEST(WorkSheetLayout, WithoutMaterialsOnlyTheHeadingsAreWritten)
{
    // An empty materials field gives no lines, so no prices are passed.
    const WorkSheetItems items = Added(FilledWorkSheet(Record(QString()), {}));
    ExpectText(items, QStringLiteral("材料："), 50, 120, 12);
    // With n = 0 the labour heading sits at 140 + 21 × 0 = 140, straight under the material
    // heading.
    ExpectText(items, QStringLiteral("人工："), 50, 140, 12);
    for (const auto& item : items)
        EXPECT_FALSE(item.text.startsWith(QStringLiteral("合计")) || item.from == QPoint(111, 460));
}

TEST(WorkSheetLayout, SignatureStrokesLandInTheSigningCell)
{
    struct Case
    {
        const char* strokes;
        std::vector<std::pair<QPoint, QPoint>> lines;
    };
    // In these cases a coordinate c lands at 830 + c / 11 across and 430 + c / 11 down, truncated:
    // X32 Y65 gives (832, 435). In the third case G0 moves the pen to (840, 440), M5 and the
    // Y-less G1 are skipped, G1 draws to (850, 440), G0 returns to (830, 430) and the last G1
    // draws to (831, 431). In the fourth the three out-of-range commands are skipped, G0 included,
    // so the last G1 still starts from (0, 0).
    const std::vector<Case> cases = {
        {"G0 X110 Y220<>G1 X220 Y220", {{{840, 450}, {850, 450}}}},
        // From the pen's start (0, 0); truncated, not rounded.
        {"G1 X32 Y65", {{{830, 430}, {832, 435}}}},
        // Commands without Y neither draw nor move the pen; G0 moves it.
        {"G0 X110 Y110<>M5<>G1 X220<>G1 X220 Y110<>G0 X0 Y0<>G1 X11 Y11",
         {{{840, 440}, {850, 440}}, {{830, 430}, {831, 431}}}},
        // A point beyond any sheet position is no pen movement either.
        {"G1 X1e300 Y5<>G1 Xinf Ynan<>G0 X-1e20 Y3<>G1 X110 Y110", {{{830, 430}, {840, 440}}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        const WorkSheetItems strokes = SignatureStrokes(QString::fromUtf8(c.strokes));
        ASSERT_EQ(strokes.size(), c.lines.size()) << c.strokes;
        for (std::size_t i = 0; i < strokes.size(); ++i) {
            EXPECT_EQ(strokes[i].kind, Kind::Stroke);
            EXPECT_EQ(std::make_pair(strokes[i].from, strokes[i].to), c.lines[i]) << c.strokes << " #" << i;
        }
    }
    // And they are part of the filled sheet.
    const WorkSheetItems items =
        FilledWorkSheet(Record(QStringLiteral("水龙头*2"), QStringLiteral("G0 X110 Y220<>G1 X220 Y220")), {});
    // Strokes from the record's third field are added to the filled sheet even when no prices are
    // given.
    ASSERT_EQ(OfKind(items, Kind::Stroke).size(), 1u);
}

TEST(WorkSheetLayout, ReplyFieldsArePrepared)
{
    // A reply without any ~ separator and an empty reply both give no record.
    EXPECT_FALSE(ParseSettlementReply(QStringLiteral("没有")));
    EXPECT_FALSE(ParseSettlementReply(QString()));
    const auto r =
        ParseSettlementReply(QStringLiteral("D1~水龙头*2<>阀门*1~G0 X1 Y1<>G1 X2 Y2~李师傅~心内科~2024年<>3月9日"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->orderNumber, QStringLiteral("D1"));
    // Inside the materials field <> becomes CRLF, and MaterialLines splits on it again; in the
    // date the <> is simply dropped.
    EXPECT_EQ(r->materials, QStringLiteral("水龙头*2\r\n阀门*1"));
    EXPECT_EQ(r->MaterialLines(), QStringList({QStringLiteral("水龙头*2"), QStringLiteral("阀门*1")}));
    EXPECT_EQ(r->strokes, QStringLiteral("G0 X1 Y1<>G1 X2 Y2")) << "strokes stay as sent";
    EXPECT_EQ(r->technician, QStringLiteral("李师傅"));
    EXPECT_EQ(r->unit, QStringLiteral("心内科"));
    EXPECT_EQ(r->date, QStringLiteral("2024年3月9日"));
    // A short record keeps what it has.
    const auto shortOne = ParseSettlementReply(QStringLiteral("D2~灯管*1"));
    ASSERT_TRUE(shortOne);
    EXPECT_EQ(shortOne->MaterialLines(), QStringList({QStringLiteral("灯管*1")}));
    EXPECT_TRUE(shortOne->date.isEmpty());
}

TEST(WorkSheetRender, DrawsTheItemsOnA1024By544Image)
{
    const QImage image = RenderWorkSheet(FilledWorkSheet(
        Record(QStringLiteral("水龙头*2"), QStringLiteral("G0 X110 Y220<>G1 X1100 Y220")), {Prices("15", "10")}));
    // Without growth the image is 1024 × 544; the margin is white, the top border lies at y 47 and
    // a column line at x 318.
    ASSERT_EQ(image.size(), QSize(1024, 544));
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(500, 47), QColor(Qt::black)) << "top border";
    EXPECT_EQ(image.pixelColor(318, 300), QColor(Qt::black)) << "column line";
    // The stroke from X110 to X1100 at Y220 runs from x 840 to 930 at y 450, so (900, 450) is
    // inked while (900, 500) below it stays white.
    EXPECT_NE(image.pixelColor(900, 450), QColor(Qt::white)) << "signature stroke";
    EXPECT_EQ(image.pixelColor(900, 500), QColor(Qt::white)) << "the rest of the signing cell";
    // Text is drawn below its top-left corner: the title's glyphs lie inside 10 .. 50.
    bool inked = false;
    // Any dark pixel in the title's area counts, so the check holds whichever font and
    // antialiasing draw it.
    for (int x = 366; x < 700 && !inked; ++x) {
        for (int y = 10; y < 50 && !inked; ++y)
            inked = image.pixelColor(x, y).lightness() < 128;
    }
    EXPECT_TRUE(inked) << "the title";
}

TEST(SettlementMoney, CapitalAmounts)
{
    // Amounts are in cents: 1005 is ten yuan and five fen, with 零 for the skipped jiao; only
    // whole-yuan amounts end in 整, and a negative amount starts with 负.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "零元整"},
        {3000, "叁拾元整"},
        {1000, "壹拾元整"},
        {1050, "壹拾元伍角"},
        {1005, "壹拾元零伍分"},
        {1055, "壹拾元伍角伍分"},
        {50, "伍角"},
        {5, "伍分"},
        {12350, "壹佰贰拾叁元伍角"},
        {100500, "壹仟零伍元整"},
        {105000, "壹仟零伍拾元整"},
        {1000100, "壹万零壹元整"},
        {10010000, "壹拾万零壹佰元整"},
        {100000000, "壹佰万元整"},
        {100010000, "壹佰万零壹佰元整"},
        {1000000100, "壹仟万零壹元整"},
        {10000000000, "壹亿元整"},
        {10001000000, "壹亿零壹万元整"},
        {10000000100, "壹亿零壹元整"},
        {12000000000, "壹亿贰仟万元整"},
        {100010000000, "壹拾亿零壹拾万元整"},
        {123456789012, "壹拾贰亿叁仟肆佰伍拾陆万柒仟捌佰玖拾元壹角贰分"},
        {100000000000000, "壹万亿元整"},
        {-1050, "负壹拾元伍角"},
    };
    for (const auto& [cents, text] : cases)
        EXPECT_EQ(CapitalMoneyAmount(cents), QString::fromUtf8(text)) << cents;
}

TEST(SettlementMoney, DecimalsReadExactly)
{
    struct Case
    {
        const char* a;
        const char* b;
        const char* product;
        const char* sum;
    };
    // Surrounding spaces are ignored and a bare leading or trailing point is accepted; results
    // print without trailing zeros, so 12.50 × 1.5 gives 18.75 and 12.50 + 1.5 gives 14.
    const Case cases[] = {
        {"0.1", "3", "0.3", "3.1"},      {"15", "2", "30", "17"},    {"12.50", "1.5", "18.75", "14"},
        {" 7 ", "0.05", "0.35", "7.05"}, {"-1.5", "2", "-3", "0.5"}, {"0.01", "0.01", "0.0001", "0.02"},
        {"100", "0", "0", "100"},        {"1.", ".5", "0.5", "1.5"},
    };
    for (const Case& c : cases) {
        const auto a = SettlementDecimal::Parse(QString::fromUtf8(c.a));
        const auto b = SettlementDecimal::Parse(QString::fromUtf8(c.b));
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        EXPECT_EQ(a->Times(*b)->PlainText(), QString::fromUtf8(c.product)) << c.a << "×" << c.b;
        EXPECT_EQ(a->Plus(*b)->PlainText(), QString::fromUtf8(c.sum)) << c.a << "+" << c.b;
    }
    // Exponents, two points, two signs, units and the 19-digit number are refused, while the
    // 18-digit number below parses.
    for (const char* bad : {"", "abc", "1e3", "1.2.3", "--1", "12元", "1234567890123456789"})
        EXPECT_FALSE(SettlementDecimal::Parse(QString::fromUtf8(bad))) << bad;
    // TwoDecimals rounds a half cent up: 0.005 gives 0.01, and a value with one decimal is padded,
    // as in 1234567.50 and -0.50.
    EXPECT_EQ(SettlementDecimal::Parse(QStringLiteral("0.005"))->TwoDecimals(), QStringLiteral("0.01"));
    EXPECT_EQ(SettlementDecimal::Parse(QStringLiteral("1234567.5"))->TwoDecimals(), QStringLiteral("1234567.50"));
    EXPECT_EQ(SettlementDecimal::Parse(QStringLiteral("-0.5"))->TwoDecimals(), QStringLiteral("-0.50"));
    // A product too large gives an empty optional rather than a value.
    EXPECT_FALSE(SettlementDecimal::Parse(QStringLiteral("999999999999999999"))
                     ->Times(*SettlementDecimal::Parse(QStringLiteral("10"))))
        << "too large is no result, not a wrong one";
}
