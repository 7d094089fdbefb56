#pragma once
// How a grid of work orders looks on screen, shared by the main window's order grid and the
// history window's grid so a day's orders look the same in both. Row 0 of the model is the grid's
// own header row (texts and style come from the store), so Qt's headers stay hidden.
//
// The operator resizes a column by dragging its right border in the header row (a double click
// on the border fits the column to its longest text). A cell too narrow for its text shows as
// much as matters: a date-time text drops its year, then its date, before it is cut, and any
// other text is cut in the middle, so the hour and the end of an order number stay in sight.

#include "core/OrderStore.h"

#include <QObject>
#include <QString>
#include <array>

class QFontMetrics;
class QTableView;

namespace lanjie {

class ConfigFiles;

// Widths of columns 序号 .. 单号; 80 is the grid's default width.
inline constexpr std::array<int, kOrderColumns> kOrderColumnWidths = {60, 250, 200, 80, 120, 243, 80, 250, 250, 120};
inline constexpr int kOrderDefaultColumnWidth = 80;
inline constexpr int kOrderRowHeight = 40;
// Narrowest and widest column the operator can make (and that a remembered width may hold).
inline constexpr int kOrderMinColumnWidth = 20;
inline constexpr int kOrderMaxColumnWidth = 2000;

// Hidden Qt headers, fixed rows of 40, default column width, no editing, one cell at a time, the
// grid's colours, cells fitted to their width, columns resizable in the header row. Call after
// the model is set.
void SetUpOrderGridView(QTableView* view);
// The column widths of the order record.
void ApplyOrderColumnWidths(QTableView* view);
void ApplyOrderColumnWidths(QTableView* view, const std::array<int, kOrderColumns>& widths);

// The widths this workstation's operator chose (system configuration file, section "列宽", one
// key per column named by its header text); a missing or unusable value gives the column's
// default width.
std::array<int, kOrderColumns> RememberedOrderColumnWidths(const ConfigFiles& config);
// Writes the view's current widths there.
bool RememberOrderColumnWidths(ConfigFiles& config, const QTableView* view);

// The text a cell of `width` pixels shows for `text`: the whole text when it fits; a date-time
// text without its year, then its time alone; otherwise the text cut in the middle.
QString FitCellText(const QString& text, const QFontMetrics& metrics, int width);

// Emitted by the grid's column resizing when the operator has finished resizing a column.
class OrderColumnResizer final : public QObject
{
    Q_OBJECT

public:
    explicit OrderColumnResizer(QTableView* view);
    // The resizer SetUpOrderGridView put on the view, or null.
    static OrderColumnResizer* Of(const QTableView* view);

    // Pixels either side of a border in the header row that grab it.
    static constexpr int kGrip = 4;

signals:
    void ColumnResized(int column, int width);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The column whose right border is under x in the header row, or -1.
    int BorderAt(const QPoint& pos) const;

    QTableView* m_view;
    int m_column = -1; // being resized
    int m_startX = 0;
    int m_startWidth = 0;
};

} // namespace lanjie
