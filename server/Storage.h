#pragma once
// What the department web service keeps, behind one interface so that another database can
// take SQLite's place. Every text is UTF-8; every write is all-or-nothing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lanjie::server {

struct User
{
    std::string account;
    std::string name;
    std::string passwordHash;
    int level = 2;
    std::string campus;
    std::string unit;
    // For a technician's account (level 3): the name orders are dispatched to, which links the
    // account to its orders. Empty for operators.
    std::string technician;
};

// Account levels as stored: 2 full rights (operators and the administrator), 3 a technician.
inline constexpr int kLevelFullRights = 2;
inline constexpr int kLevelTechnician = 3;

struct Order
{
    std::int64_t id = 0;
    std::string callTime; // date-time text
    std::string department;
    std::string phone;
    std::string location;
    std::string content;
    std::string campus;
    std::string unit;
    std::optional<std::string> technician;
    std::optional<std::string> dispatchTime;
    std::optional<std::string> orderNumber;
    std::optional<std::string> completionTime;
};

struct Material
{
    std::string name;
    std::string quantity; // decimal text
};

struct Repair
{
    std::int64_t id = 0;
    std::string orderNumber;
    std::string campus;
    std::string unit;
    std::string department;
    std::string technician;
    std::string date;
    std::vector<Material> materials;
    std::string signature;  // pen strokes, commands joined by "<>"
    bool handedOut = false; // settled: its sheet was saved, it is handed out no more
};

struct Consumable
{
    std::string name;
    std::string unit;
    std::string price;  // decimal text, as the catalogue keeper typed it
    std::string labour; // decimal text
    std::string stock;  // integer text
    std::string initials;
    // The campus whose catalogue holds it; empty: shared by every campus of the unit that has no
    // record of its own under that name (records of earlier servers, and the administrator's).
    std::string campus;
};

// Conflict: the change would make a second of something there is one of (a second repair of an order).
enum class WriteResult { Done, NotFound, Failed, Conflict };

// Who asks for a repair awaiting settlement and until when it is theirs (seconds since the epoch):
// a repair handed out is reserved for its holder, so another asker gets another one, until the
// holder settles it, gives it back or the reservation lapses. An empty holder only looks.
struct RepairHold
{
    std::string holder;
    std::int64_t now = 0;
    std::int64_t until = 0;
    // Set for a technician's account: only that technician's repairs are handed out.
    std::optional<std::string> technician = std::nullopt;
};

// The key a workstation gives a change when it first makes it (kept with the request in its
// outbox and sent with every try), with the account that sent it. The service applies a key
// once: a change whose reply was lost and that comes again is answered as done and not applied
// a second time, also after a restart or on another server of the same database. Applied keys
// are kept for kAppliedKeyDays days, far longer than a workstation keeps trying. Without a key
// (older workstations) a change is applied as sent.
struct WriteKey
{
    std::string account;
    std::string key;

    bool Given() const { return !key.empty(); }
};
inline constexpr int kAppliedKeyDays = 90;

// The ranges of a day's order number sequences: ordinary numbers from 1 (after 8999 they go on
// from 100000), spare numbers from 9001 to 99999.
inline constexpr std::int64_t kSpareNumbersFrom = 9001;
inline constexpr std::int64_t kSpareNumbersTo = 99999;

// The last sequence of a range handed out, from what the counter or the day's orders hold, and
// the first of `count` next ones; nothing when the range is used up.
inline std::optional<std::int64_t> NextInRange(std::int64_t last, int count, bool spare)
{
    if (spare) {
        const std::int64_t first = std::max(last, kSpareNumbersFrom - 1) + 1;
        if (first + count - 1 > kSpareNumbersTo)
            return std::nullopt;
        return first;
    }
    std::int64_t first = last + 1;
    if (first + count - 1 >= kSpareNumbersFrom && first <= kSpareNumbersTo)
        first = kSpareNumbersTo + 1;
    return first;
}
inline bool InRange(std::int64_t sequence, bool spare)
{
    const bool inSpares = sequence >= kSpareNumbersFrom && sequence <= kSpareNumbersTo;
    return spare == inSpares;
}

// What a workstation may send besides the keys that name an order, to tell apart orders of one
// unit that share a call time (or, on different workstations, an order number). Each value given
// must equal the stored one, or the stored one as a synchronisation reply writes it (FieldText);
// a client that sends none is matched as before.
struct OrderMatch
{
    std::optional<std::string> callTime; // used by the completion, which is named by its number
    std::optional<std::string> phone;
    std::optional<std::string> department;
    std::optional<std::string> location;
    std::optional<std::string> content;
    // Set by the service from the account asking, never from the request: the order must belong
    // to this campus, and (a technician's account) be dispatched to this technician. Exact.
    std::optional<std::string> campus;
    std::optional<std::string> technician;
};

// Whose repair a settlement may mark, from the account asking: exact values; none given, any.
struct RepairOwner
{
    std::optional<std::string> campus;
    std::optional<std::string> technician;
};

// The most orders one listing hands out (the oldest first): whatever is stored, no reply built
// from a listing grows without bound. A unit's busiest day, a caller's open orders and a
// technician's month hold far fewer.
inline constexpr std::size_t kMaxListedOrders = 5000;

// Listed orders are handed to a visitor one by one. The rows are read in one short step and
// visited after the storage's lock is let go, so that building a long reply holds up no
// other request; the visitor may call back into the storage.
using OrderVisitor = std::function<void(const Order&)>;

class Storage
{
public:
    virtual ~Storage() = default;

    // Where the data lives, for the log: a file name, or a database and its host (never a password).
    virtual std::string Where() const = 0;

    // Users
    virtual WriteResult AddUser(const User& user) = 0; // replaces an account of the same name
    virtual std::optional<User> FindUser(const std::string& account) = 0;

    // Orders. callTime must be a date-time text; the storage keeps its sort key.
    // With a key already applied: Done, and nothing changes (so for Dispatch, Complete and
    // SettleRepair below).
    virtual WriteResult AddOrder(const Order& order, const WriteKey& key) = 0;
    WriteResult AddOrder(const Order& order) { return AddOrder(order, WriteKey{}); }
    // Many orders in one transaction (demo data, benchmarks): all of them or none.
    virtual WriteResult AddOrders(const std::vector<Order>& orders) = 0;
    // Orders of this caller number that are not completed, oldest first (kMaxListedOrders at most,
    // so for the two listings below).
    virtual void UnfinishedOrders(const std::string& phone, const OrderVisitor& visit) = 0;
    // Dispatch the order of the unit with this call time that also fits `match` (the first not
    // yet dispatched when several do, else the latest).
    virtual WriteResult Dispatch(const std::string& unit, const std::string& callTime, const std::string& technician,
                                 const std::string& dispatchTime, const std::string& orderNumber,
                                 const OrderMatch& match, const WriteKey& key) = 0;
    WriteResult Dispatch(const std::string& unit, const std::string& callTime, const std::string& technician,
                         const std::string& dispatchTime, const std::string& orderNumber, const OrderMatch& match)
    {
        return Dispatch(unit, callTime, technician, dispatchTime, orderNumber, match, WriteKey{});
    }
    // Complete the order of the unit carrying this number that also fits `match` (the latest
    // dispatched when several do).
    virtual WriteResult Complete(const std::string& unit, const std::string& orderNumber,
                                 const std::string& completionTime, const OrderMatch& match, const WriteKey& key) = 0;
    WriteResult Complete(const std::string& unit, const std::string& orderNumber, const std::string& completionTime,
                         const OrderMatch& match)
    {
        return Complete(unit, orderNumber, completionTime, match, WriteKey{});
    }
    // Orders of a campus and unit whose call time matches the pattern ("%" any run, "_" one
    // character), oldest first.
    virtual void OrdersMatching(const std::string& campus, const std::string& unit, const std::string& callTimePattern,
                                const OrderVisitor& visit) = 0;
    // Orders dispatched to the technician in the month given as 2024年4月, oldest first.
    virtual void TechnicianOrders(const std::string& technician, const std::string& month,
                                  const OrderVisitor& visit) = 0;
    virtual std::int64_t OrderCount() = 0;
    // Order numbers: `count` sequence numbers of the campus and day (yyyymmdd) never handed out
    // before, and above every number of their range an order of that campus carries for that day
    // (so numbers made before the service handed them out are not met again). Returns the first;
    // the others run on from it. Spare numbers (kept by a workstation for an outage) come from a
    // range of their own, so that the day's numbers in use run on without gaps. Nothing when the
    // storage failed or the range is used up.
    virtual std::optional<std::int64_t> NextOrderNumbers(const std::string& campus, const std::string& day, int count,
                                                         bool spare) = 0;
    // One order by its id, whatever its state.
    virtual std::optional<Order> FindOrder(std::int64_t id) = 0;
    // Completes the order with this id only while it is dispatched to the technician in this
    // campus and unit and not yet complete; NotFound otherwise.
    virtual WriteResult CompleteAssigned(std::int64_t id, const std::string& technician, const std::string& campus,
                                         const std::string& unit, const std::string& completionTime) = 0;

    // Finished repairs awaiting settlement; one per order number of a unit (Conflict for a second).
    virtual WriteResult AddRepair(const Repair& repair) = 0;
    // The oldest repair of the campus and unit (and department, when given) not yet settled and
    // not reserved for another holder; the one the holder holds already, if any, comes first. It
    // is then reserved for the holder until `hold.until`. Reading settles nothing: a workstation
    // that fetched a repair and never saved its sheet (closed, crashed) leaves it to the next
    // asker once the reservation lapses.
    virtual std::optional<Repair> NextRepairForSettlement(const std::string& campus, const std::string& unit,
                                                          const std::optional<std::string>& department,
                                                          const RepairHold& hold) = 0;
    std::optional<Repair> NextRepairForSettlement(const std::string& campus, const std::string& unit,
                                                  const std::optional<std::string>& department)
    {
        return NextRepairForSettlement(campus, unit, department, RepairHold{});
    }
    // Renews (hold.until in the future) or gives back (hold.until 0) the reservation of the
    // unsettled repair of the unit with this number; NotFound unless the holder holds it.
    virtual WriteResult HoldRepair(const std::string& unit, const std::string& orderNumber, const RepairHold& hold) = 0;
    // Marks the oldest unsettled repair of the unit with this order number (and owner) settled.
    virtual WriteResult SettleRepair(const std::string& unit, const std::string& orderNumber,
                                     const RepairOwner& owner, const WriteKey& key) = 0;
    WriteResult SettleRepair(const std::string& unit, const std::string& orderNumber, const RepairOwner& owner)
    {
        return SettleRepair(unit, orderNumber, owner, WriteKey{});
    }

    // Consumables catalogue, per campus and unit. A name is one record whatever the width of its
    // letters (ConsumableNameKey): ＰＰＲ管 and PPR管 are the same material. What a campus sees is
    // its own records and the unit's shared ones (campus empty) it has none of its own for.
    // Insert or update by campus, unit and name; the name is stored as given.
    virtual WriteResult SaveConsumable(const Consumable& item) = 0;
    virtual std::optional<Consumable> FindConsumable(const std::string& campus, const std::string& unit,
                                                     const std::string& name) = 0;
    virtual std::vector<Consumable> Consumables(const std::string& campus, const std::string& unit) = 0;
    // Those whose name or initials contain the keyword; an exact name first.
    virtual std::vector<Consumable> SearchConsumables(const std::string& campus, const std::string& unit,
                                                      const std::string& keyword) = 0;
};

} // namespace lanjie::server
