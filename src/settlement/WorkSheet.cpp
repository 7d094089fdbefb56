/*
 * Builds the repair work sheet as a list of drawing items and turns it into an image.
 * ParseSettlementReply splits the service's '~'-separated reply into a record. FilledWorkSheet
 * starts from BlankWorkSheet, grown for each material beyond six, and adds the header values, the
 * numbered materials, the signature from SignatureStrokes, and each line's material and labour
 * cost, computed exactly with SettlementDecimal. The total, in figures and in capitals, is written
 * only when every line could be priced. UnpricedMaterials applies the same CostOf rule, so the
 * names it lists are exactly the lines drawn in red. WorkSheetHeightOf derives the image height
 * from the lowest frame line, and both RenderWorkSheet and WorkSheetPageBreaks work from that
 * height.
 */
#include "settlement/WorkSheet.h"

#include "settlement/SettlementMoney.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <climits>
#include <cmath>

namespace lanjie {
namespace {

// The 签字 cell's corner: signature coordinates count from here.
constexpr QPoint kSignatureOrigin(830, 430);
// The pad's coordinates are eleven times finer than the board's.
constexpr double kSignatureScale = 11.0;
// Six materials fit the detail cells; each one more needs 41 pixels (see WorkSheetGrowth).
constexpr int kWorkSheetLinesThatFit = 6;
// For example, nine materials give a growth of 41 × 3 = 123 pixels, and six or fewer give none.
constexpr int kGrowthPerLine = 41;

const QString kCrLf = QStringLiteral("\r\n");

// Truncates toward zero, so -3.7 gives -3; callers check OnSheetScale first so the result fits in
// an int.
int Truncated(double v)
{
    return static_cast<int>(std::trunc(v));
}

// A coordinate that truncates to an int position.
bool OnSheetScale(double v)
{
    // isfinite rejects NaN and the infinities, and the range test on the truncated value keeps the
    // later int conversion within bounds.
    return std::isfinite(v) && std::trunc(v) >= INT_MIN && std::trunc(v) <= INT_MAX;
}

} // namespace

// An empty field gives no lines at all; splitting an empty QString would otherwise yield one empty
// line and count one material.
QStringList SettlementRecord::MaterialLines() const
{
    if (materials.isEmpty())
        return {};
    return materials.split(kCrLf);
}

// A reply with no '~' is not a record. Fields past the end read as empty, so "A~B" gives order A,
// materials B and nothing else. "<>" separates materials, which are stored CRLF-joined, and is
// dropped from the date.
std::optional<SettlementRecord> ParseSettlementReply(const QString& reply)
{
    if (!reply.contains(u'~'))
        return std::nullopt;
    const QStringList f = reply.split(u'~');
    auto field = [&f](int oneBased) { return oneBased <= f.size() ? f[oneBased - 1] : QString(); };
    SettlementRecord r;
    r.orderNumber = field(1);
    r.materials = QString(field(2)).replace(QStringLiteral("<>"), kCrLf);
    r.strokes = field(3);
    r.technician = field(4);
    r.unit = field(5);
    r.date = QString(field(6)).remove(QStringLiteral("<>"));
    return r;
}

// "Pipe*2" gives name "Pipe" and quantity "2", and any later '*' parts are ignored. "Pipe" alone
// has no quantity and is not a material line.
std::optional<MaterialLine> SplitMaterialLine(const QString& line)
{
    const QStringList parts = line.split(u'*');
    if (parts.size() < 2)
        return std::nullopt;
    return MaterialLine{line, parts[0], parts[1]};
}

int WorkSheetGrowth(int materialLines)
{
    return materialLines > kWorkSheetLinesThatFit ? kGrowthPerLine * (materialLines - kWorkSheetLinesThatFit) : 0;
}

// A negative growth counts as zero. Only the 合计 row's rules, the bottom border and the lower ends
// of the vertical rules move down with it; the header rules at 47, 110, 150 and 190 stay put.
WorkSheetItems BlankWorkSheet(int growth)
{
    const int g = std::max(growth, 0);
    WorkSheetItems items;
    const int lines[][4] = {
        {40, 47, 980, 47},         {40, 47, 40, 520 + g},     {980, 47, 980, 520 + g},   {40, 520 + g, 980, 520 + g},
        {40, 425 + g, 980, 425 + g}, {40, 110, 980, 110},     {318, 47, 318, 520 + g},   {417, 47, 417, 520 + g},
        {747, 47, 747, 520 + g},   {830, 47, 830, 520 + g},   {747, 150, 980, 150},      {747, 190, 980, 190},
        {110, 425 + g, 110, 520 + g},
    };
    for (const auto& l : lines)
        items.push_back(WorkSheetItem::Line({l[0], l[1]}, {l[2], l[3]}));

    const struct
    {
        const char16_t* text;
        int x, y;
    } labels[] = {
        {u"明 细 栏", 140, 70},     {u"单 位", 340, 70},      {u"日 期", 760, 70},      {u"单 号", 760, 120},
        {u"师 傅", 760, 160},       {u"维", 359, 183},        {u"修", 359, 233},        {u"耗", 359, 283},
        {u"材", 359, 333},          {u"合 计", 48, 450 + g},  {u"（大写）", 35, 480 + g}, {u"评 价", 340, 460 + g},
        {u"签 字", 760, 460 + g},
    };
    for (const auto& l : labels)
        items.push_back(WorkSheetItem::TextAt({l.x, l.y}, QString::fromUtf16(l.text)));
    items.push_back(WorkSheetItem::TextAt({366, 10}, QStringLiteral("维  修  工  作  单"), 24));
    return items;
}

// Each "<>" command with a 'Y' reads "<code> X<x> Y<y>", scaled down 11 times from the signature's
// origin. Only a G1 command draws, from the previous pen point to the new one; any other command
// just moves the pen. For example, "G0 X110 Y220<>G1 X220 Y220" with no growth draws from
// (840,450) to (850,450).
WorkSheetItems SignatureStrokes(const QString& strokes, int growth)
{
    const QPoint origin = kSignatureOrigin + QPoint(0, std::max(growth, 0));
    WorkSheetItems items;
    // The pen starts at the cell's corner and stays on the last accepted point, so skipped
    // commands do not move it.
    double penX = 0;
    double penY = 0;
    for (const QString& command : strokes.split(QStringLiteral("<>"))) {
        if (!command.contains(u'Y'))
            continue;
        const QStringList parts = command.split(u' ');
        if (parts.size() < 3)
            continue;
        bool okX = false;
        bool okY = false;
        const double x = QString(parts[1]).remove(u'X').toDouble(&okX) / kSignatureScale;
        const double y = QString(parts[2]).remove(u'Y').toDouble(&okY) / kSignatureScale;
        // A command whose numbers cannot be read is not a pen movement at all, nor is one whose
        // point lies beyond any position the sheet can name (infinity, 1e300).
        if (!okX || !okY || !OnSheetScale(origin.x() + x) || !OnSheetScale(origin.y() + y))
            continue;
        if (command.contains(QStringLiteral("G1"))) {
            items.push_back(WorkSheetItem::Stroke({Truncated(origin.x() + penX), Truncated(origin.y() + penY)},
                                                  {Truncated(origin.x() + x), Truncated(origin.y() + y)}));
        }
        penX = x;
        penY = y;
    }
    return items;
}

namespace {

// What one material line costs, when it can be priced.
struct LineCost
{
    MaterialLine line;
    MaterialPrices prices;
    SettlementDecimal material;
    SettlementDecimal labour;
};

// Nothing when the line has no quantity, no answer or a price that is not a number; an amount
// too large to hold exactly is reported through `overflow`.
std::optional<LineCost> CostOf(const QString& text, const std::optional<MaterialPrices>& prices, bool* overflow)
{
    const auto line = SplitMaterialLine(text);
    if (!line || !prices)
        return std::nullopt;
    const auto quantity = SettlementDecimal::Parse(line->quantity);
    const auto materialPrice = SettlementDecimal::Parse(prices->material);
    const auto labourPrice = SettlementDecimal::Parse(prices->labour);
    if (!quantity || !materialPrice || !labourPrice)
        return std::nullopt;
    // Both amounts use the same quantity: 2 at material 12.5 and labour 3 give 25 and 6.
    const auto materialAmount = quantity->Times(*materialPrice);
    const auto labourAmount = quantity->Times(*labourPrice);
    if (!materialAmount || !labourAmount) {
        *overflow = true;
        return std::nullopt;
    }
    return LineCost{*line, *prices, *materialAmount, *labourAmount};
}

// A line past the end of the answered prices gets the empty static value, and so counts as
// unpriced; the static object keeps the returned reference valid.
const std::optional<MaterialPrices>& PricesOfLine(const std::vector<std::optional<MaterialPrices>>& prices, int index)
{
    static const std::optional<MaterialPrices> kNone;
    return index >= 0 && static_cast<std::size_t>(index) < prices.size() ? prices[static_cast<std::size_t>(index)]
                                                                          : kNone;
}

// A line without '*' is named by its whole text.
QString MaterialName(const QString& line)
{
    const auto split = SplitMaterialLine(line);
    return split ? split->name : line;
}

} // namespace

QStringList UnpricedMaterials(const SettlementRecord& record, const std::vector<std::optional<MaterialPrices>>& prices)
{
    QStringList unpriced;
    const QStringList lines = record.MaterialLines();
    for (int i = 0; i < lines.size(); ++i) {
        // A line whose product overflowed does have prices, so it is not listed; it only keeps the
        // total off the sheet.
        bool overflow = false;
        if (!CostOf(lines[i], PricesOfLine(prices, i), &overflow) && !overflow)
            unpriced << MaterialName(lines[i]);
    }
    return unpriced;
}

WorkSheetItems FilledWorkSheet(const SettlementRecord& record, const std::vector<std::optional<MaterialPrices>>& prices)
{
    const QStringList lines = record.MaterialLines();
    const int n = static_cast<int>(lines.size());
    const int growth = WorkSheetGrowth(n);
    WorkSheetItems items = BlankWorkSheet(growth);
    // Header values.
    items.push_back(WorkSheetItem::TextAt({430, 70}, record.unit, 20));
    items.push_back(WorkSheetItem::TextAt({840, 70}, record.date));
    items.push_back(WorkSheetItem::TextAt({840, 120}, record.orderNumber));
    items.push_back(WorkSheetItem::TextAt({870, 160}, record.technician));

    // Materials list.
    for (int i = 0; i < n; ++i)
        items.push_back(WorkSheetItem::TextAt({430, 130 + 30 * i}, QStringLiteral("%1、%2").arg(i + 1).arg(lines[i])));

    // Signature.
    const WorkSheetItems strokes = SignatureStrokes(record.strokes, growth);
    items.insert(items.end(), strokes.begin(), strokes.end());

    // Costs.
    const int l0 = 140 + 21 * n;
    items.push_back(WorkSheetItem::TextAt({50, 120}, QStringLiteral("材料："), 12));
    items.push_back(WorkSheetItem::TextAt({50, l0}, QStringLiteral("人工："), 12));
    // Without materials, only the cost headings are drawn and there is no total.
    if (n == 0)
        return items;

    // Starts at zero, and each priced line adds its material and then its labour amount.
    SettlementDecimal total;
    bool totalKnown = true;
    for (int i = 1; i <= n; ++i) {
        bool overflow = false;
        const auto cost = CostOf(lines[i - 1], PricesOfLine(prices, i - 1), &overflow);
        if (!cost) {
            totalKnown = false;
            if (!overflow) {
                // Shown where its amounts would be, so the operator sees which line holds the sheet up.
                const QString missing = QStringLiteral("%1×无单价").arg(lines[i - 1]);
                // Drawn in both blocks, at the same place the line's material and labour amounts
                // take.
                items.push_back(WorkSheetItem::AlertAt({80, 140 + 20 * (i - 1)}, missing, 12));
                items.push_back(WorkSheetItem::AlertAt({80, l0 + 20 * i}, missing, 12));
            }
            continue;
        }
        items.push_back(WorkSheetItem::TextAt(
            {80, 140 + 20 * (i - 1)},
            QStringLiteral("%1×%2=%3元").arg(cost->line.line, cost->prices.material, cost->material.PlainText()), 12));
        items.push_back(WorkSheetItem::TextAt(
            {80, l0 + 20 * i},
            QStringLiteral("%1×%2=%3元").arg(cost->line.line, cost->prices.labour, cost->labour.PlainText()), 12));
        const auto sum = total.Plus(cost->material);
        const auto withLabour = sum ? sum->Plus(cost->labour) : std::nullopt;
        if (withLabour)
            total = *withLabour;
        else
            totalKnown = false;
    }
    // A total that misses a line, or is too large to add up exactly, is left off rather than
    // written wrong.
    const auto cents = totalKnown ? total.Cents() : std::nullopt;
    const QString capital = cents ? CapitalMoneyAmount(*cents) : QString();
    if (!cents || capital.isEmpty())
        return items;
    items.push_back(
        WorkSheetItem::TextAt({80, l0 + 20 * n + 40}, QStringLiteral("合计:%1元").arg(total.TwoDecimals()), 14));
    // A capital amount longer than five characters drops to 11 points to fit its cell.
    items.push_back(WorkSheetItem::TextAt({111, 460 + growth}, capital, capital.size() > 5 ? 11 : 14));
    return items;
}

// Only frame lines count; text and signature strokes never make the sheet taller. With growth 82,
// the bottom border is at 602 and the height is kWorkSheetHeight + 82.
int WorkSheetHeightOf(const WorkSheetItems& items)
{
    // The frame's bottom border lies 24 pixels above the sheet's lower edge.
    int height = kWorkSheetHeight;
    for (const WorkSheetItem& item : items) {
        if (item.kind == WorkSheetItem::Kind::Line)
            height = std::max(height, std::max(item.from.y(), item.to.y()) + kWorkSheetHeight - 520);
    }
    return height;
}

// Returns no breaks when the sheet fits on one page or the page height is not positive.
std::vector<int> WorkSheetPageBreaks(const WorkSheetItems& items, int pageHeight)
{
    const int height = WorkSheetHeightOf(items);
    std::vector<int> breaks;
    if (pageHeight <= 0 || height <= pageHeight)
        return breaks;
    // The rows a text covers (its top to a line height below, generously).
    std::vector<std::pair<int, int>> texts;
    for (const WorkSheetItem& item : items) {
        if (item.kind == WorkSheetItem::Kind::Text) {
            const int size = item.pointSize > 0 ? item.pointSize : kWorkSheetBasePointSize;
            // Each text is taken to cover from 2 pixels above its top to twice its point size
            // below it.
            texts.emplace_back(item.from.y() - 2, item.from.y() + size * 2);
        }
    }
    auto cutsText = [&texts](int y) {
        return std::any_of(texts.begin(), texts.end(), [y](const auto& t) { return y > t.first && y < t.second; });
    };
    int top = 0;
    // Each cut starts at the page end and moves up, at most half a page, to a row no text covers.
    // For example, a page of 1000 and a sheet of 2500 give cuts at or a little above 1000 and
    // 2000.
    while (height - top > pageHeight) {
        int cut = top + pageHeight;
        while (cut > top + pageHeight / 2 && cutsText(cut))
            --cut;
        if (cutsText(cut))
            cut = top + pageHeight; // a text taller than half a page: cut where the page ends
        breaks.push_back(cut);
        top = cut;
    }
    return breaks;
}

QImage RenderWorkSheet(const WorkSheetItems& items)
{
    // The image height follows the frame, so a long list of materials makes a taller picture.
    QImage image(kWorkSheetWidth, WorkSheetHeightOf(items), QImage::Format_RGB32);
    // 96 dpi, so that a point is 4/3 of a pixel as on the screens the sheet was laid out for.
    constexpr int kDotsPerMeter = 3780;
    image.setDotsPerMeterX(kDotsPerMeter);
    image.setDotsPerMeterY(kDotsPerMeter);
    image.fill(Qt::white);

    QPainter painter(&image);
    QFont font;
    // The first family installed is used, which lets the sheet render where SimSun is missing.
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("NSimSun"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    font.setBold(true);
    for (const WorkSheetItem& item : items) {
        switch (item.kind) {
        case WorkSheetItem::Kind::Line:
            // Frame rules are one pixel wide and not antialiased, so they stay sharp; signature
            // strokes are antialiased, two pixels wide with round ends.
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setPen(QPen(Qt::black, 1));
            painter.drawLine(item.from, item.to);
            break;
        case WorkSheetItem::Kind::Stroke:
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawLine(item.from, item.to);
            break;
        case WorkSheetItem::Kind::Text: {
            painter.setRenderHint(QPainter::TextAntialiasing, true);
            font.setPointSize(item.pointSize > 0 ? item.pointSize : kWorkSheetBasePointSize);
            painter.setFont(font);
            painter.setPen(item.alert ? QColor(Qt::red) : QColor(Qt::black));
            // Taking the metrics on the image uses its resolution, so ascent matches how the text
            // is actually drawn.
            const QFontMetrics metrics(painter.font(), &image);
            // Items give the top of the text, while drawText places the baseline, so the ascent is
            // added.
            painter.drawText(item.from + QPoint(0, metrics.ascent()), item.text);
            break;
        }
        }
    }
    painter.end();
    return image;
}

} // namespace lanjie
