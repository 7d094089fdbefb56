/*
 * Builds an order's identity from four cells of its grid row, finds the row that holds an identity
 * now, and keeps the operator's pick. PickOrderRow records the row together with what it held.
 * CurrentPick returns that recorded identity while the selected row is still the recorded one, and
 * otherwise reads what the row holds now. Callers then pass the identity to FindOrderRow to reach
 * the order's present row.
 */
#include "core/PickedOrder.h"

#include "core/AppContext.h"

namespace lanjie {

OrderIdentity IdentityOf(const OrderRow& row)
{
    // The fields are in struct order, not column order: call time is column 1, caller number
    // column 3, department column 2 and content column 5.
    return {row[1].text, row[3].text, row[2].text, row[5].text};
}

int FindOrderRow(const OrderStore& store, const OrderIdentity& identity, int likelyRow)
{
    if (identity.callTime.Empty())
        return -1;
    int found = -1;
    store.Read([&](const std::vector<OrderRow>& rows) {
        const int count = static_cast<int>(rows.size());
        // The hinted row is checked first; row 0 is the header and is never matched.
        if (likelyRow >= 1 && likelyRow < count && IdentityOf(rows[static_cast<std::size_t>(likelyRow)]) == identity) {
            found = likelyRow;
            return;
        }
        // When two rows hold the same identity, the topmost wins.
        for (int r = 1; r < count; ++r) {
            if (IdentityOf(rows[static_cast<std::size_t>(r)]) == identity) {
                found = r;
                return;
            }
        }
    });
    return found;
}

void PickedOrderRecord::Set(int row, const OrderIdentity& identity)
{
    std::lock_guard lock(m_mutex);
    m_row = row;
    m_identity = identity;
}

bool PickedOrderRecord::Get(int row, OrderIdentity& identity) const
{
    std::lock_guard lock(m_mutex);
    if (row != m_row)
        return false;
    identity = m_identity;
    return true;
}

void PickOrderRow(AppContext& ctx, int row)
{
    ctx.mainWindow.picked.Set(row, IdentityOf(ctx.orders.Row(row)));
    ctx.mainWindow.selectedOrderRow = row;
}

PickedOrder CurrentPick(const AppContext& ctx)
{
    PickedOrder pick;
    pick.row = ctx.mainWindow.selectedOrderRow;
    // Get fails when the selected row was set without PickOrderRow, so the row's present content
    // stands in.
    if (!ctx.mainWindow.picked.Get(pick.row, pick.identity))
        pick.identity = IdentityOf(ctx.orders.Row(pick.row));
    return pick;
}

} // namespace lanjie
