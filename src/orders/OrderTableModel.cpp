/*
 * Adapts the order store to Qt's table model by holding a converted copy of every row: each cell's
 * GBK text as a QString, plus its format. The constructor copies all rows under the store's Read
 * and then subscribes. The listener, OnStoreChanged, may run on any thread; it only records, under
 * m_pendingLock, a pending reset, a current-cell change or the merged range of changed rows, and
 * queues one Refresh. Refresh runs on the model's thread and takes and clears that record. It then
 * copies the needed rows in one Read, converts them afterwards, resets, updates or appends rows,
 * and reports the current cell.
 */
#include "orders/OrderTableModel.h"

#include "platform/GbkQt.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <algorithm>

namespace lanjie {

namespace {
QColor ToQColor(const Rgb& c)
{
    return QColor(c.r, c.g, c.b);
}
} // namespace

OrderTableModel::OrderTableModel(OrderStore& store, QObject* parent) : QAbstractTableModel(parent), m_store(store)
{
    m_store.Read([this](const std::vector<OrderRow>& rows) {
        m_rows.reserve(rows.size());
        for (const auto& row : rows)
            m_rows.push_back(Convert(row));
    });
    // The id is kept so the destructor can unsubscribe.
    m_listenerId = m_store.Subscribe([this](const OrderChange& change) { OnStoreChanged(change); });
}

OrderTableModel::~OrderTableModel()
{
    // After this no listener call is running, so no refresh can be queued for a dead object.
    m_store.Unsubscribe(m_listenerId);
}

int OrderTableModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: only the invalid root index has rows.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int OrderTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kOrderColumns;
}

Qt::ItemFlags OrderTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Every valid cell can be selected but never edited.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

namespace {
constexpr int kTechnicianColumn = 6; // 派工
constexpr int kCompletionColumn = 8; // 完成时间
} // namespace

QVariant OrderTableModel::data(const QModelIndex& index, int role) const
{
    // An index from another model or out of range gives an empty value instead of reading outside
    // m_rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Cell& cell = m_rows[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        // An order taken here and not yet dispatched or completed reads as the service's own
        // records of that state do (the cells themselves stay empty, as the day file keeps them).
        const bool order = !m_rows[static_cast<std::size_t>(index.row())][1].text.isEmpty();
        if (cell.text.isEmpty() && order && index.column() == kTechnicianColumn)
            return QStringLiteral("未派工");
        if (cell.text.isEmpty() && order && index.column() == kCompletionColumn)
            return QStringLiteral("未完成");
        return cell.text;
    }
    case Qt::BackgroundRole:
        if (cell.format.background)
            return QBrush(ToQColor(*cell.format.background));
        return {};
    case Qt::ForegroundRole:
        if (cell.format.foreground)
            return QBrush(ToQColor(*cell.format.foreground));
        return {};
    case Qt::FontRole: {
        // With no size and no bold, nothing is returned, so the view's own font applies unchanged.
        if (cell.format.textSize <= 0 && !cell.format.bold)
            return {};
        // Only the pixel size and the weight are set, so the delegate fills in the font's other
        // attributes from the view's font when it resolves it.
        QFont font;
        if (cell.format.textSize > 0)
            font.setPixelSize(cell.format.textSize);
        font.setBold(cell.format.bold);
        return font;
    }
    case Qt::TextAlignmentRole:
        // Text is always centred vertically; the format chooses only between centred and left.
        return QVariant::fromValue(Qt::Alignment(Qt::AlignVCenter) |
                                   (cell.format.centred ? Qt::AlignHCenter : Qt::AlignLeft));
    default:
        return {};
    }
}

OrderTableModel::Row OrderTableModel::Convert(const OrderRow& row)
{
    Row out;
    for (int c = 0; c < kOrderColumns; ++c) {
        const auto& src = row[static_cast<std::size_t>(c)];
        auto& dst = out[static_cast<std::size_t>(c)];
        // Texts are converted from GBK once here, not on every data call.
        dst.text = Gbk::toQString(src.text);
        dst.format = src.format;
    }
    return out;
}

void OrderTableModel::OnStoreChanged(const OrderChange& change)
{
    // May run on any thread, so everything it touches is guarded by m_pendingLock.
    std::lock_guard lock(m_pendingLock);
    switch (change.kind) {
    case OrderChange::Kind::Reset:
        m_pendingReset = true;
        break;
    case OrderChange::Kind::CurrentCell:
        m_pendingCurrent = true;
        break;
    case OrderChange::Kind::Cells:
        // Ranges merge into one spanning range: pending rows 5..7 and a change to 2..3 leave 2..7,
        // which includes the unchanged rows in between.
        if (m_pendingFirst < 0) {
            m_pendingFirst = change.firstRow;
            m_pendingLast = change.lastRow;
        } else {
            m_pendingFirst = std::min(m_pendingFirst, change.firstRow);
            m_pendingLast = std::max(m_pendingLast, change.lastRow);
        }
        break;
    }
    // Only the first change since the last Refresh queues one; later changes fold into the pending
    // record.
    if (!m_scheduled) {
        m_scheduled = true;
        // The call is queued to this object's thread, so Refresh runs on the thread of the model
        // and its views.
        QMetaObject::invokeMethod(this, &OrderTableModel::Refresh, Qt::QueuedConnection);
    }
}

void OrderTableModel::Refresh()
{
    bool reset = false;
    bool current = false;
    int first = -1;
    int last = -1;
    {
        std::lock_guard lock(m_pendingLock);
        // Cleared as the record is taken, so a change that arrives after this point queues a fresh
        // Refresh.
        m_scheduled = false;
        reset = m_pendingReset;
        current = m_pendingCurrent;
        first = m_pendingFirst;
        last = m_pendingLast;
        m_pendingReset = m_pendingCurrent = false;
        m_pendingFirst = m_pendingLast = -1;
    }

    if (reset || first >= 0) {
        // Copy what changed under the store's short data lock, convert outside it.
        const int oldCount = static_cast<int>(m_rows.size());
        int newCount = 0;
        std::vector<OrderRow> changed;
        int changedFirst = 0;
        m_store.Read([&](const std::vector<OrderRow>& rows) {
            newCount = static_cast<int>(rows.size());
            // When the store has fewer rows than the copy, or a reset is pending, every row is
            // taken and the model is rebuilt.
            if (reset || newCount < oldCount) {
                reset = true;
                changed = rows;
                return;
            }
            // Rows past the old end are new; rows in [first, last] changed.
            changedFirst = std::min(first, oldCount);
            // With 100 rows held, 102 in the store and a first of 40, rows 40..101 are copied:
            // rows 40..99 replace existing rows and rows 100..101 are appended. When the store has
            // not grown, the range ends at last, cut short at the store's end.
            const int changedLast = newCount > oldCount ? newCount - 1 : std::min(last, newCount - 1);
            // A range that lies wholly past the store's end copies nothing.
            if (changedFirst <= changedLast && changedFirst < newCount)
                changed.assign(rows.begin() + changedFirst, rows.begin() + std::min(changedLast + 1, newCount));
        });

        if (reset) {
            beginResetModel();
            m_rows.clear();
            m_rows.reserve(changed.size());
            for (const auto& row : changed)
                m_rows.push_back(Convert(row));
            endResetModel();
        } else {
            // The changed vector starts at changedFirst, so subtracting it maps each row number to
            // its entry.
            const int endOfChange = changedFirst + static_cast<int>(changed.size()); // exclusive
            for (int r = changedFirst; r < std::min(endOfChange, oldCount); ++r)
                m_rows[static_cast<std::size_t>(r)] = Convert(changed[static_cast<std::size_t>(r - changedFirst)]);
            // One dataChanged signal covers the whole replaced span across all columns.
            if (changedFirst < std::min(endOfChange, oldCount))
                emit dataChanged(index(changedFirst, 0), index(std::min(endOfChange, oldCount) - 1, kOrderColumns - 1));
            if (newCount > oldCount) {
                // New rows are announced before they are appended, as Qt's insert protocol
                // requires.
                beginInsertRows({}, oldCount, newCount - 1);
                for (int r = oldCount; r < newCount; ++r)
                    m_rows.push_back(Convert(changed[static_cast<std::size_t>(r - changedFirst)]));
                endInsertRows();
            }
        }
    }

    // A reset clears the views' current index, so the store's current cell is sent again.
    if (current || reset) {
        const auto [row, column] = m_store.CurrentCell();
        emit currentCellChanged(row, column);
    }
}

} // namespace lanjie
