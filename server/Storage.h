#pragma once
// What the department web service keeps, behind one interface so that another database can
// take SQLite's place. Every text is UTF-8; every write is all-or-nothing.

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
};

enum class WriteResult { Done, NotFound, Failed };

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
    virtual WriteResult AddOrder(const Order& order) = 0;
    // Many orders in one transaction (demo data, benchmarks): all of them or none.
    virtual WriteResult AddOrders(const std::vector<Order>& orders) = 0;
    // Orders of this caller number that are not completed, oldest first.
    virtual void UnfinishedOrders(const std::string& phone, const OrderVisitor& visit) = 0;
    // Dispatch the order of the unit with this call time that also fits `match` (the first not
    // yet dispatched when several do, else the latest).
    virtual WriteResult Dispatch(const std::string& unit, const std::string& callTime, const std::string& technician,
                                 const std::string& dispatchTime, const std::string& orderNumber,
                                 const OrderMatch& match) = 0;
    // Complete the order of the unit carrying this number that also fits `match` (the latest
    // dispatched when several do).
    virtual WriteResult Complete(const std::string& unit, const std::string& orderNumber,
                                 const std::string& completionTime, const OrderMatch& match) = 0;
    // Orders of a campus and unit whose call time matches the pattern ("%" any run, "_" one
    // character), oldest first.
    virtual void OrdersMatching(const std::string& campus, const std::string& unit, const std::string& callTimePattern,
                                const OrderVisitor& visit) = 0;
    // Orders dispatched to the technician in the month given as 2024年4月, oldest first.
    virtual void TechnicianOrders(const std::string& technician, const std::string& month,
                                  const OrderVisitor& visit) = 0;
    virtual std::int64_t OrderCount() = 0;
    // One order by its id, whatever its state.
    virtual std::optional<Order> FindOrder(std::int64_t id) = 0;
    // Completes the order with this id only while it is dispatched to the technician in this
    // campus and unit and not yet complete; NotFound otherwise.
    virtual WriteResult CompleteAssigned(std::int64_t id, const std::string& technician, const std::string& campus,
                                         const std::string& unit, const std::string& completionTime) = 0;

    // Finished repairs awaiting settlement.
    virtual WriteResult AddRepair(const Repair& repair) = 0;
    // The oldest repair of the campus and unit (and department, when given) not yet settled.
    // Reading settles nothing: a workstation that fetched a repair and never saved its sheet
    // (closed, crashed) leaves it waiting for the next one.
    virtual std::optional<Repair> NextRepairForSettlement(const std::string& campus, const std::string& unit,
                                                          const std::optional<std::string>& department) = 0;
    // Marks the oldest unsettled repair of the unit with this order number (and owner) settled.
    virtual WriteResult SettleRepair(const std::string& unit, const std::string& orderNumber,
                                     const RepairOwner& owner) = 0;

    // Consumables catalogue, per unit.
    virtual WriteResult SaveConsumable(const Consumable& item) = 0; // insert or update by name and unit
    virtual std::optional<Consumable> FindConsumable(const std::string& unit, const std::string& name) = 0;
    virtual std::vector<Consumable> Consumables(const std::string& unit) = 0;
    // Those whose name or initials contain the keyword; an exact name first.
    virtual std::vector<Consumable> SearchConsumables(const std::string& unit, const std::string& keyword) = 0;
};

} // namespace lanjie::server
