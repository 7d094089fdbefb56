/*
 * Gives the order grids their look and their column handling. SetUpOrderGridView sets up a
 * QTableView, installs FittingDelegate, which passes each cell's text through FitCellText when it
 * paints, and attaches an OrderColumnResizer. The resizer is an event filter on the viewport that
 * turns drags and double clicks on the column borders of row 0 into width changes, and it reports
 * each finished change through ColumnResized. Column widths come from the fixed defaults or from
 * per-column keys read by RememberedOrderColumnWidths. Widths are held within
 * kOrderMinColumnWidth..kOrderMaxColumnWidth and written back by RememberOrderColumnWidths.
 */
#include "orders/OrderGridView.h"

#include "core/ConfigFiles.h"
#include "core/Settings.h"
#include "platform/GbkQt.h"
#include "ui/UiFonts.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace lanjie {

namespace {

// Fits each cell's text to its width before the style would cut it at the end.
class FittingDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Measured on the whole text: fitting a column to its contents shows them in full.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The flag makes initStyleOption skip fitting while the base class measures, so the hint
        // covers the full text; it is cleared before returning so the next paint fits again.
        m_measuring = true;
        const QSize size = QStyledItemDelegate::sizeHint(option, index);
        m_measuring = false;
        return size;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // During a sizeHint call the base option is left as it is; only paints get the fitted
        // text.
        if (m_measuring)
            return;
        const QWidget* widget = option->widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        // The margin the style keeps on either side of a cell's text.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        // The width left for text is the cell width less the margin on both sides; with a metric
        // of 2 the margin is 3, and a 100 px cell gives 100 - 2 × 3 = 94 px.
        option->text = FitCellText(option->text, option->fontMetrics, option->rect.width() - 2 * margin);
    }

private:
    // Set and cleared within one sizeHint call; mutable because both overrides are const.
    mutable bool m_measuring = false; // window thread only
};

bool Fits(const QFontMetrics& metrics, const QString& text, int width)
{
    return metrics.horizontalAdvance(text) <= width;
}

} // namespace

QString FitCellText(const QString& text, const QFontMetrics& metrics, int width)
{
    // Text that fits is returned untouched, so a short cell costs a single measurement.
    if (Fits(metrics, text, width))
        return text;
    const qsizetype year = text.indexOf(QStringLiteral("年"));
    const qsizetype day = text.indexOf(QStringLiteral("日"));
    // A date-time text: 2026年12月13日14时5分7秒.
    if (year > 0 && day > year && day + 1 < text.size() && text.endsWith(QStringLiteral("秒"))) {
        // For 2026年12月13日14时5分7秒 this gives 12月13日14时5分7秒, and the time taken below is 14时5分7秒.
        const QString withoutYear = text.mid(year + 1);
        if (Fits(metrics, withoutYear, width))
            return withoutYear;
        const QString time = text.mid(day + 1);
        if (Fits(metrics, time, width))
            return time;
        // When even the time alone is too wide, it is cut in the middle, which keeps the hour and
        // the seconds at its two ends.
        return metrics.elidedText(time, Qt::ElideMiddle, width);
    }
    return metrics.elidedText(text, Qt::ElideMiddle, width);
}

void SetUpOrderGridView(QTableView* view)
{
    view->horizontalHeader()->hide();
    view->verticalHeader()->hide();
    // Fixed row heights let the view skip measuring 10,000 rows.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(kOrderRowHeight);
    view->horizontalHeader()->setDefaultSectionSize(kOrderDefaultColumnWidth);
    view->horizontalHeader()->setMinimumSectionSize(kOrderMinColumnWidth);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectItems);
    view->setWordWrap(false);
    // The cells name only size and weight; the family is the windows' 宋体 (or its stand-in),
    // whose narrow digits keep a time or a telephone number within its column.
    view->setFont(SongFont(kOrderRowTextSize, false));
    view->setTextElideMode(Qt::ElideMiddle);
    // The view is the delegate's parent, so the delegate lives exactly as long as the view.
    view->setItemDelegate(new FittingDelegate(view));
    view->setStyleSheet(QStringLiteral("QTableView { background: white; gridline-color: #a0a0a0; }"
                                       "QTableView::item:selected { border: 2px solid #1a4fa0; color: black; }"));
    // The resizer is a child of the view, which owns and deletes it; Of finds it again by its
    // object name.
    new OrderColumnResizer(view);
}

void ApplyOrderColumnWidths(QTableView* view)
{
    ApplyOrderColumnWidths(view, kOrderColumnWidths);
}

void ApplyOrderColumnWidths(QTableView* view, const std::array<int, kOrderColumns>& widths)
{
    // Every one of the kOrderColumns columns is set, each from the array entry at the same index.
    for (int c = 0; c < kOrderColumns; ++c)
        view->setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
}

std::array<int, kOrderColumns> RememberedOrderColumnWidths(const ConfigFiles& config)
{
    // Starts from the defaults, so a column without a usable remembered value keeps its default
    // width.
    std::array<int, kOrderColumns> widths = kOrderColumnWidths;
    for (std::size_t c = 0; c < widths.size(); ++c) {
        const Text value = ReadColumnWidth(config, OrderHeaderTexts()[c]);
        // The key is the column's header text. A stored 350 for column 1 gives 350, while a stored
        // 5 is below 20, so column 1 keeps its default of 250.
        const long long width = value.ToInt();
        // A hand-edited 0 or 99999 would hide a column or push the others out of sight.
        if (width >= kOrderMinColumnWidth && width <= kOrderMaxColumnWidth)
            widths[c] = static_cast<int>(width);
    }
    return widths;
}

bool RememberOrderColumnWidths(ConfigFiles& config, const QTableView* view)
{
    bool ok = true;
    for (int c = 0; c < kOrderColumns; ++c) {
        // The width is clamped before writing, so what is written always passes the range check in
        // RememberedOrderColumnWidths when it is read back.
        const int width = std::clamp(view->columnWidth(c), kOrderMinColumnWidth, kOrderMaxColumnWidth);
        // The write comes before && ok, so every column is written even after an earlier write
        // fails; the result is false if any write failed.
        ok = WriteColumnWidth(config, OrderHeaderTexts()[static_cast<std::size_t>(c)], Text::Number(width)) && ok;
    }
    return ok;
}

OrderColumnResizer::OrderColumnResizer(QTableView* view) : QObject(view), m_view(view)
{
    // Of looks for this name among the view's direct children.
    setObjectName(QStringLiteral("orderColumnResizer"));
    // Mouse tracking delivers moves while no button is held, which the filter needs to show the
    // split cursor over a border.
    view->viewport()->setMouseTracking(true);
    view->viewport()->installEventFilter(this);
}

OrderColumnResizer* OrderColumnResizer::Of(const QTableView* view)
{
    return view->findChild<OrderColumnResizer*>(QStringLiteral("orderColumnResizer"), Qt::FindDirectChildrenOnly);
}

int OrderColumnResizer::BorderAt(const QPoint& pos) const
{
    // Borders can be grabbed only in row 0, so there is nothing to grab when there is no model, no
    // rows, or row 0 is hidden.
    if (m_view->model() == nullptr || m_view->model()->rowCount() == 0 || m_view->isRowHidden(0))
        return -1;
    const int top = m_view->rowViewportPosition(0);
    // A point counts only if it lies within the vertical span of row 0.
    if (pos.y() < top || pos.y() >= top + m_view->rowHeight(0))
        return -1;
    // Columns are tried from left to right and the first right edge within kGrip pixels wins; a
    // column 0 starting at x 0 and 60 px wide is grabbed for any x from 56 to 64.
    for (int c = 0; c < kOrderColumns && c < m_view->model()->columnCount(); ++c) {
        const int right = m_view->columnViewportPosition(c) + m_view->columnWidth(c);
        if (std::abs(pos.x() - right) <= kGrip)
            return c;
    }
    return -1;
}

bool OrderColumnResizer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_view->viewport())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Only a left-button press on a border starts a drag; any other press passes through to
        // the view.
        const int column = mouse->button() == Qt::LeftButton ? BorderAt(mouse->position().toPoint()) : -1;
        if (column < 0)
            return false;
        // The start point and start width are kept, so each move sets an absolute width instead of
        // adding up deltas.
        m_column = column;
        m_startX = mouse->position().toPoint().x();
        m_startWidth = m_view->columnWidth(column);
        return true; // a grab of the border is not a click on the cell
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint pos = mouse->position().toPoint();
        if (m_column >= 0) {
            // From a start width of 80, a drag 30 px to the left gives 50, and a drag 100 px to
            // the left gives -20, which is clamped to 20.
            m_view->setColumnWidth(
                m_column, std::clamp(m_startWidth + pos.x() - m_startX, kOrderMinColumnWidth, kOrderMaxColumnWidth));
            return true;
        }
        // With no drag in progress, the cursor shows whether a border is under the pointer, and
        // the move still passes through to the view.
        if (BorderAt(pos) >= 0)
            m_view->viewport()->setCursor(Qt::SplitHCursor);
        else
            m_view->viewport()->unsetCursor();
        return false;
    }
    case QEvent::MouseButtonRelease: {
        if (m_column < 0)
            return false;
        // The drag state is cleared before emitting, so ColumnResized fires once per drag rather
        // than once per move, and any slot it reaches sees no drag in progress.
        const int column = std::exchange(m_column, -1);
        emit ColumnResized(column, m_view->columnWidth(column));
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const int column = mouse->button() == Qt::LeftButton ? BorderAt(mouse->position().toPoint()) : -1;
        if (column < 0)
            return false;
        // Drops any drag state, so the release that follows the double click passes through
        // instead of ending a drag.
        m_column = -1;
        // Fits the longest text of the rows in view and the header (a view never measures all
        // 10,000 rows); the fitted text then shows in full.
        m_view->resizeColumnToContents(column);
        // Adds 2 px to the fitted width, then clamps the result to the allowed range.
        m_view->setColumnWidth(column,
                               std::clamp(m_view->columnWidth(column) + 2, kOrderMinColumnWidth, kOrderMaxColumnWidth));
        emit ColumnResized(column, m_view->columnWidth(column));
        return true;
    }
    default:
        return false;
    }
}

} // namespace lanjie
