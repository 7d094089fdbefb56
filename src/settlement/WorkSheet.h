#pragma once
// The repair work sheet: where every line, label, value, cost and signature stroke of a settled
// order goes on the 1024 × 544 board, as a list of drawing items (WorkSheetItems), and the one
// renderer that paints such a list on an image. The window shows that image, saves it and
// prints it, so screen, file and paper always agree.
//
// Six materials fill the detail cells; a repair with more grows the sheet downwards by the rows
// its cost lines need (WorkSheetGrowth), the totals row, the 评价 and 签字 cells moving with it.

#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace lanjie {

inline constexpr int kWorkSheetWidth = 1024;
inline constexpr int kWorkSheetHeight = 544;
// Every text is bold 宋体; the base size of labels and most values.
inline constexpr int kWorkSheetBasePointSize = 14;

struct WorkSheetItem
{
    enum class Kind { Line, Text, Stroke };
    Kind kind = Kind::Line;
    QPoint from; // a text's top-left corner
    QPoint to;   // lines and strokes only
    QString text;
    int pointSize = 0;  // texts only
    bool alert = false; // a text written in red: something on the sheet needs the operator

    static WorkSheetItem Line(QPoint a, QPoint b) { return {Kind::Line, a, b, {}, 0, false}; }
    static WorkSheetItem Stroke(QPoint a, QPoint b) { return {Kind::Stroke, a, b, {}, 0, false}; }
    static WorkSheetItem TextAt(QPoint topLeft, const QString& text, int pointSize = kWorkSheetBasePointSize)
    {
        return {Kind::Text, topLeft, {}, text, pointSize, false};
    }
    static WorkSheetItem AlertAt(QPoint topLeft, const QString& text, int pointSize)
    {
        return {Kind::Text, topLeft, {}, text, pointSize, true};
    }
    friend bool operator==(const WorkSheetItem&, const WorkSheetItem&) = default;
};
using WorkSheetItems = std::vector<WorkSheetItem>;

// A settlement record as the web service sends it: six "~" fields, prepared for drawing.
struct SettlementRecord
{
    QString orderNumber; // 1
    QString materials;   // 2, "<>" turned into CR LF: one name*quantity per line
    QString strokes;     // 3, commands joined by "<>"
    QString technician;  // 4
    QString unit;        // 5
    QString date;        // 6, "<>" removed

    QStringList MaterialLines() const;
};

// The record in a decoded reply; nothing when the reply holds no "~" (no order waiting). Fields
// a short reply lacks stay empty.
std::optional<SettlementRecord> ParseSettlementReply(const QString& reply);

// One material line: the whole line as the sheet repeats it, the name to price, the quantity.
struct MaterialLine
{
    QString line;
    QString name;
    QString quantity;
};
// "水龙头*2" → name 水龙头, quantity 2; nothing for a line without "*".
std::optional<MaterialLine> SplitMaterialLine(const QString& line);

// The two unit prices of a material as the price request answers them (texts as sent).
struct MaterialPrices
{
    QString material;
    QString labour;
};

// How many pixels a sheet of `materialLines` materials is taller than the blank one: none up to
// six, then 41 a material (the material cost line, the labour cost line and the wider gap
// between the two blocks).
int WorkSheetGrowth(int materialLines);

// The blank sheet: frame, grid lines, labels and title; `growth` pixels taller for a long list.
WorkSheetItems BlankWorkSheet(int growth = 0);
// The blank sheet with the record drawn on it: header values, materials list, signature and
// costs. prices[i] answers material line i + 1. A line that cannot be priced (no "*" and
// quantity, no answer, a price that is not a number) is written in red with 无单价 in place of
// its amounts, and the sheet then has no total: a total without it would be too small.
WorkSheetItems FilledWorkSheet(const SettlementRecord& record,
                               const std::vector<std::optional<MaterialPrices>>& prices);

// The materials of the record that cannot be priced, by name (the whole line when it has no
// "*"), in the order of the list; empty when every line has its costs.
QStringList UnpricedMaterials(const SettlementRecord& record,
                              const std::vector<std::optional<MaterialPrices>>& prices);

// The signature's line segments (pen strokes scaled into the 签字 cell, which lies `growth`
// pixels lower on a grown sheet).
WorkSheetItems SignatureStrokes(const QString& strokes, int growth = 0);

// The height of the sheet the items draw: the blank sheet's, or more when it grew.
int WorkSheetHeightOf(const WorkSheetItems& items);

// Paints the items on a white image, 1024 pixels wide and WorkSheetHeightOf(items) high, at
// 96 dpi (the resolution the point sizes are meant for).
QImage RenderWorkSheet(const WorkSheetItems& items);

// Where a sheet taller than one page is cut for printing: the tops of the pieces after the first,
// each at most `pageHeight` pixels below the previous one and never through a text. Empty when
// the sheet fits one page.
std::vector<int> WorkSheetPageBreaks(const WorkSheetItems& items, int pageHeight);

} // namespace lanjie
