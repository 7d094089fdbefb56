#pragma once
// The repair work sheet: where every line, label, value, cost and signature stroke of a settled
// order goes on the 1024 × 544 board, as a list of drawing items (WorkSheetItems), and the one
// renderer that paints such a list on an image. The window shows that image, saves it and
// prints it, so screen, file and paper always agree.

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
    int pointSize = 0; // texts only

    static WorkSheetItem Line(QPoint a, QPoint b) { return {Kind::Line, a, b, {}, 0}; }
    static WorkSheetItem Stroke(QPoint a, QPoint b) { return {Kind::Stroke, a, b, {}, 0}; }
    static WorkSheetItem TextAt(QPoint topLeft, const QString& text, int pointSize = kWorkSheetBasePointSize)
    {
        return {Kind::Text, topLeft, {}, text, pointSize};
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

// The blank sheet: frame, grid lines, labels and title.
WorkSheetItems BlankWorkSheet();
// The blank sheet with the record drawn on it: header values, materials list, signature and
// costs. prices[i] answers material line i + 1; a line without "*", without an answer or with a
// price that is not a number gets no cost lines and adds nothing to the total.
WorkSheetItems FilledWorkSheet(const SettlementRecord& record,
                               const std::vector<std::optional<MaterialPrices>>& prices);

// The signature's line segments (pen strokes scaled into the 签字 cell).
WorkSheetItems SignatureStrokes(const QString& strokes);

// Paints the items on a white 1024 × 544 image at 96 dpi (the resolution the point sizes are
// meant for).
QImage RenderWorkSheet(const WorkSheetItems& items);

} // namespace lanjie
