#include "orders/OrderGridView.h"

#include <QHeaderView>
#include <QTableView>

namespace lanjie {

void SetUpOrderGridView(QTableView* view)
{
    view->horizontalHeader()->hide();
    view->verticalHeader()->hide();
    // Fixed row heights let the view skip measuring 10,000 rows.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(kOrderRowHeight);
    view->horizontalHeader()->setDefaultSectionSize(kOrderDefaultColumnWidth);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectItems);
    view->setWordWrap(false);
    view->setStyleSheet(QStringLiteral("QTableView { background: white; gridline-color: #a0a0a0; }"
                                       "QTableView::item:selected { border: 2px solid #1a4fa0; color: black; }"));
}

void ApplyOrderColumnWidths(QTableView* view)
{
    for (int c = 0; c < kOrderColumns; ++c)
        view->setColumnWidth(c, kOrderColumnWidths[static_cast<std::size_t>(c)]);
}

} // namespace lanjie
