#pragma once
// The order the operator picked in column 0 of the order grid, by row and by identity.
//
// A synchronisation rewrites rows 1..N in the service's order, so the row picked a minute ago
// may hold another order by the time 确认并派工 or 完成 is pressed. Dispatch and completion
// therefore find their order again by what its row held at the pick (call time, caller number,
// department, content) and act only on the row that holds it now.

#include "core/OrderStore.h"

#include <mutex>

namespace lanjie {

struct AppContext;

struct OrderIdentity
{
    Text callTime;     // column 1
    Text callerNumber; // column 3
    Text department;   // column 2
    Text content;      // column 5
    friend bool operator==(const OrderIdentity&, const OrderIdentity&) = default;
};

OrderIdentity IdentityOf(const OrderRow& row);

// The order row (1 or more) that holds the order now, trying `likelyRow` first; -1 when none
// does. An identity without a call time (the header, a row that never held an order) is no order.
int FindOrderRow(const OrderStore& store, const OrderIdentity& identity, int likelyRow);

// The picked row with its identity. Written by the window thread, read by any.
class PickedOrderRecord
{
public:
    void Set(int row, const OrderIdentity& identity);
    // False when nothing was recorded for that row.
    bool Get(int row, OrderIdentity& identity) const;

private:
    mutable std::mutex m_mutex;
    int m_row = -1;
    OrderIdentity m_identity;
};

struct PickedOrder
{
    int row = 0;
    OrderIdentity identity;
};

// A click in column 0 of `row`: remembers the row as the selected order row and what it holds.
void PickOrderRow(AppContext& ctx, int row);
// The selected order row with the identity it had when picked (or, for a row selected without a
// pick, what it holds now).
PickedOrder CurrentPick(const AppContext& ctx);

// The text of the operator's message when the picked order is no longer in the grid.
inline constexpr const char* kOrderChangedUtf8 = "该工单已变动，请重新选择";

} // namespace lanjie
