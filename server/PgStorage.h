#pragma once
// The storage on a PostgreSQL database, for a department with several workstations, campuses and
// servers. The process keeps nothing but a pool of connections: every order, repair and account
// lives in the database, so any number of servers can serve one database at once. Prepared
// statements only; each write all-or-nothing, as on SQLite (a write of one statement is its own
// transaction, saving the BEGIN and COMMIT round trips). The server creates and migrates the
// schema at start (the schema_version table records how far).

#include "Storage.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lanjie::server {

class PgStorage final : public Storage
{
public:
    // The schema version this server writes; a database at a later version is refused.
    static constexpr int kSchemaVersion = 6;

    // conninfo: "host=... dbname=..." or a postgresql:// URI. At most poolSize connections are
    // open at once (one per serving thread). Nothing when the database cannot be reached or its
    // schema cannot be brought up to date; error says why.
    static std::unique_ptr<PgStorage> Open(const std::string& conninfo, std::size_t poolSize,
                                           std::string* error = nullptr);
    ~PgStorage() override;
    PgStorage(const PgStorage&) = delete;
    PgStorage& operator=(const PgStorage&) = delete;

    std::string Where() const override;

    WriteResult AddUser(const User& user) override;
    std::optional<User> FindUser(const std::string& account) override;

    using Storage::AddOrder;
    using Storage::Complete;
    using Storage::Dispatch;
    using Storage::SettleRepair;

    WriteResult AddOrder(const Order& order, const WriteKey& key) override;
    WriteResult AddOrders(const std::vector<Order>& orders) override;
    void UnfinishedOrders(const std::string& phone, const OrderVisitor& visit) override;
    WriteResult Dispatch(const std::string& unit, const std::string& callTime, const std::string& technician,
                         const std::string& dispatchTime, const std::string& orderNumber,
                         const OrderMatch& match, const WriteKey& key) override;
    WriteResult Complete(const std::string& unit, const std::string& orderNumber, const std::string& completionTime,
                         const OrderMatch& match, const WriteKey& key) override;
    void OrdersMatching(const std::string& campus, const std::string& unit, const std::string& callTimePattern,
                        const OrderVisitor& visit) override;
    void TechnicianOrders(const std::string& technician, const std::string& month, const OrderVisitor& visit) override;
    std::int64_t OrderCount() override;
    std::optional<std::int64_t> NextOrderNumbers(const std::string& campus, const std::string& day, int count,
                                                 bool spare) override;
    std::optional<Order> FindOrder(std::int64_t id) override;
    WriteResult CompleteAssigned(std::int64_t id, const std::string& technician, const std::string& campus,
                                 const std::string& unit, const std::string& completionTime) override;

    WriteResult AddRepair(const Repair& repair) override;
    using Storage::NextRepairForSettlement;
    std::optional<Repair> NextRepairForSettlement(const std::string& campus, const std::string& unit,
                                                  const std::optional<std::string>& department,
                                                  const RepairHold& hold) override;
    WriteResult HoldRepair(const std::string& unit, const std::string& orderNumber, const RepairHold& hold) override;
    WriteResult SettleRepair(const std::string& unit, const std::string& orderNumber,
                             const RepairOwner& owner, const WriteKey& key) override;

    WriteResult SaveConsumable(const Consumable& item) override;
    std::optional<Consumable> FindConsumable(const std::string& campus, const std::string& unit,
                                             const std::string& name) override;
    std::vector<Consumable> Consumables(const std::string& campus, const std::string& unit) override;
    std::vector<Consumable> SearchConsumables(const std::string& campus, const std::string& unit,
                                              const std::string& keyword) override;

    // Connections open now (tests: the pool never grows past its size).
    std::size_t OpenConnections();

private:
    class Connection;
    class Lease;
    class Transaction;
    PgStorage(std::string conninfo, std::size_t poolSize);

    std::unique_ptr<Connection> Connect(std::string* error);
    Lease Acquire();
    void Release(std::unique_ptr<Connection> connection);
    // Runs work on a pooled connection. When the connection turns out dead before anything was
    // done on it (the database restarted, an idle link was cut), work runs once more on a fresh
    // one, unless it had sent a write whose outcome is then unknown.
    template <typename Work> auto WithConnection(Work work) -> decltype(work(std::declval<Connection&>()));
    bool Migrate(Connection& connection, std::string* error);
    template <typename Write> WriteResult OnceWithKey(Connection& c, const WriteKey& key, Write write);

    const std::string m_conninfo;
    const std::size_t m_poolSize;
    std::string m_where;
    std::mutex m_lock;
    std::condition_variable m_returned;
    std::vector<std::unique_ptr<Connection>> m_idle;
    std::size_t m_open = 0;
};

} // namespace lanjie::server
