#pragma once
// The order grid's view adapter. It keeps its own copy of the rows (texts already as QString) and
// refreshes it on the window thread when the store reports a change: the store's listener only
// records which rows are dirty and queues one refresh, so a worker that holds the order store
// lock never waits for the view, and the view never waits for the order store lock.

// moc cannot parse the standard library's concepts that Text pulls in; it needs none of it.
#ifndef Q_MOC_RUN
#include "core/OrderStore.h"
#endif

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <mutex>
#include <vector>

namespace lanjie {

class OrderTableModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit OrderTableModel(OrderStore& store, QObject* parent = nullptr);
    ~OrderTableModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Brings the copy up to date now (normally done by the queued refresh).
    void Refresh();

signals:
    // The store's current cell moved; (-1, -1) means no current cell.
    void currentCellChanged(int row, int column);

private:
    struct Cell
    {
        QString text;
        CellFormat format;
    };
    using Row = std::array<Cell, kOrderColumns>;

    void OnStoreChanged(const OrderChange& change); // any thread
    static Row Convert(const OrderRow& row);

    OrderStore& m_store;
    int m_listenerId = 0;
    std::vector<Row> m_rows;

    std::mutex m_pendingLock;
    bool m_scheduled = false;
    bool m_pendingReset = false;
    int m_pendingFirst = -1;
    int m_pendingLast = -1;
    bool m_pendingCurrent = false;
};

} // namespace lanjie
