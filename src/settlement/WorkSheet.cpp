#include "settlement/WorkSheet.h"

#include "settlement/SettlementMoney.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <climits>
#include <cmath>

namespace lanjie {
namespace {

// The 签字 cell's corner: signature coordinates count from here.
constexpr QPoint kSignatureOrigin(830, 430);
// The pad's coordinates are eleven times finer than the board's.
constexpr double kSignatureScale = 11.0;

const QString kCrLf = QStringLiteral("\r\n");

int Truncated(double v)
{
    return static_cast<int>(std::trunc(v));
}

// A coordinate that truncates to an int position.
bool OnSheetScale(double v)
{
    return std::isfinite(v) && std::trunc(v) >= INT_MIN && std::trunc(v) <= INT_MAX;
}

} // namespace

QStringList SettlementRecord::MaterialLines() const
{
    if (materials.isEmpty())
        return {};
    return materials.split(kCrLf);
}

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

std::optional<MaterialLine> SplitMaterialLine(const QString& line)
{
    const QStringList parts = line.split(u'*');
    if (parts.size() < 2)
        return std::nullopt;
    return MaterialLine{line, parts[0], parts[1]};
}

WorkSheetItems BlankWorkSheet()
{
    WorkSheetItems items;
    const int lines[][4] = {
        {40, 47, 980, 47},    {40, 47, 40, 520},    {980, 47, 980, 520},  {40, 520, 980, 520}, {40, 425, 980, 425},
        {40, 110, 980, 110},  {318, 47, 318, 520},  {417, 47, 417, 520},  {747, 47, 747, 520}, {830, 47, 830, 520},
        {747, 150, 980, 150}, {747, 190, 980, 190}, {110, 425, 110, 520},
    };
    for (const auto& l : lines)
        items.push_back(WorkSheetItem::Line({l[0], l[1]}, {l[2], l[3]}));

    const struct
    {
        const char16_t* text;
        int x, y;
    } labels[] = {
        {u"明 细 栏", 140, 70}, {u"单 位", 340, 70},  {u"日 期", 760, 70},  {u"单 号", 760, 120}, {u"师 傅", 760, 160},
        {u"维", 359, 183},      {u"修", 359, 233},    {u"耗", 359, 283},    {u"材", 359, 333},    {u"合 计", 48, 450},
        {u"（大写）", 35, 480}, {u"评 价", 340, 460}, {u"签 字", 760, 460},
    };
    for (const auto& l : labels)
        items.push_back(WorkSheetItem::TextAt({l.x, l.y}, QString::fromUtf16(l.text)));
    items.push_back(WorkSheetItem::TextAt({366, 10}, QStringLiteral("维  修  工  作  单"), 24));
    return items;
}

WorkSheetItems SignatureStrokes(const QString& strokes)
{
    WorkSheetItems items;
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
        if (!okX || !okY || !OnSheetScale(kSignatureOrigin.x() + x) || !OnSheetScale(kSignatureOrigin.y() + y))
            continue;
        if (command.contains(QStringLiteral("G1"))) {
            items.push_back(
                WorkSheetItem::Stroke({Truncated(kSignatureOrigin.x() + penX), Truncated(kSignatureOrigin.y() + penY)},
                                      {Truncated(kSignatureOrigin.x() + x), Truncated(kSignatureOrigin.y() + y)}));
        }
        penX = x;
        penY = y;
    }
    return items;
}

WorkSheetItems FilledWorkSheet(const SettlementRecord& record, const std::vector<std::optional<MaterialPrices>>& prices)
{
    WorkSheetItems items = BlankWorkSheet();
    // Header values.
    items.push_back(WorkSheetItem::TextAt({430, 70}, record.unit, 20));
    items.push_back(WorkSheetItem::TextAt({840, 70}, record.date));
    items.push_back(WorkSheetItem::TextAt({840, 120}, record.orderNumber));
    items.push_back(WorkSheetItem::TextAt({870, 160}, record.technician));

    // Materials list.
    const QStringList lines = record.MaterialLines();
    for (int i = 0; i < lines.size(); ++i)
        items.push_back(WorkSheetItem::TextAt({430, 130 + 30 * i}, QStringLiteral("%1、%2").arg(i + 1).arg(lines[i])));

    // Signature.
    const WorkSheetItems strokes = SignatureStrokes(record.strokes);
    items.insert(items.end(), strokes.begin(), strokes.end());

    // Costs.
    const int n = static_cast<int>(lines.size());
    const int l0 = 140 + 21 * n;
    items.push_back(WorkSheetItem::TextAt({50, 120}, QStringLiteral("材料："), 12));
    items.push_back(WorkSheetItem::TextAt({50, l0}, QStringLiteral("人工："), 12));
    if (n == 0)
        return items;

    SettlementDecimal total;
    bool totalKnown = true;
    for (int i = 1; i <= n; ++i) {
        const auto line = SplitMaterialLine(lines[i - 1]);
        const std::size_t index = static_cast<std::size_t>(i - 1);
        if (!line || index >= prices.size() || !prices[index])
            continue;
        const MaterialPrices& p = *prices[index];
        const auto quantity = SettlementDecimal::Parse(line->quantity);
        const auto materialPrice = SettlementDecimal::Parse(p.material);
        const auto labourPrice = SettlementDecimal::Parse(p.labour);
        if (!quantity || !materialPrice || !labourPrice)
            continue;
        const auto materialAmount = quantity->Times(*materialPrice);
        const auto labourAmount = quantity->Times(*labourPrice);
        if (!materialAmount || !labourAmount) {
            totalKnown = false;
            continue;
        }
        items.push_back(WorkSheetItem::TextAt(
            {80, 140 + 20 * (i - 1)},
            QStringLiteral("%1×%2=%3元").arg(line->line, p.material, materialAmount->PlainText()), 12));
        items.push_back(WorkSheetItem::TextAt(
            {80, l0 + 20 * i}, QStringLiteral("%1×%2=%3元").arg(line->line, p.labour, labourAmount->PlainText()), 12));
        const auto sum = total.Plus(*materialAmount);
        const auto withLabour = sum ? sum->Plus(*labourAmount) : std::nullopt;
        if (withLabour)
            total = *withLabour;
        else
            totalKnown = false;
    }
    // A total too large to add up exactly is left off rather than written wrong.
    const auto cents = totalKnown ? total.Cents() : std::nullopt;
    const QString capital = cents ? CapitalMoneyAmount(*cents) : QString();
    if (!cents || capital.isEmpty())
        return items;
    items.push_back(
        WorkSheetItem::TextAt({80, l0 + 20 * n + 40}, QStringLiteral("合计:%1元").arg(total.TwoDecimals()), 14));
    items.push_back(WorkSheetItem::TextAt({111, 460}, capital, capital.size() > 5 ? 11 : 14));
    return items;
}

QImage RenderWorkSheet(const WorkSheetItems& items)
{
    QImage image(kWorkSheetWidth, kWorkSheetHeight, QImage::Format_RGB32);
    // 96 dpi, so that a point is 4/3 of a pixel as on the screens the sheet was laid out for.
    constexpr int kDotsPerMeter = 3780;
    image.setDotsPerMeterX(kDotsPerMeter);
    image.setDotsPerMeterY(kDotsPerMeter);
    image.fill(Qt::white);

    QPainter painter(&image);
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("NSimSun"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    font.setBold(true);
    for (const WorkSheetItem& item : items) {
        switch (item.kind) {
        case WorkSheetItem::Kind::Line:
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
            painter.setPen(Qt::black);
            const QFontMetrics metrics(painter.font(), &image);
            painter.drawText(item.from + QPoint(0, metrics.ascent()), item.text);
            break;
        }
        }
    }
    painter.end();
    return image;
}

} // namespace lanjie
