/*
 * Declares the SQLite implementation of the Storage interface, overriding every one of its pure
 * virtual methods, and the class is final. A caller gets an object only through Open and then
 * calls the Storage methods on it. The object holds one raw connection handle, the file name and a
 * map of prepared statements keyed by their SQL text. Private helper classes and methods sit
 * behind the public calls.
 */
#pragma once
// The storage on one SQLite file: WAL journal (readers never wait for the writer of another
// process), foreign keys on, prepared statements only, one transaction per write. One
// connection serves the whole process; calls are serialised by a lock, which SQLite's speed
// on one file makes cheaper than a pool.

#include "Storage.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

// Forward declarations keep the SQLite header out of every file that includes this one; the class
// holds these types only through pointers.
struct sqlite3;
struct sqlite3_stmt;

namespace lanjie::server {

class SqliteStorage final : public Storage
{
public:
    // Nothing when the file cannot be opened or its schema cannot be created; error says why.
    static std::unique_ptr<SqliteStorage> Open(const std::filesystem::path& file, std::string* error = nullptr);
    ~SqliteStorage() override;
    // Copying is deleted so that one object alone holds the connection handle and the statement
    // pointers.
    SqliteStorage(const SqliteStorage&) = delete;
    SqliteStorage& operator=(const SqliteStorage&) = delete;

    // m_file is const and set by the constructor, so this returns a copy without taking m_lock.
    std::string Where() const override { return m_file; }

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

private:
    class Statement;
    class Transaction;
    // Private, so only the class's own members, such as Open, can build an object; a caller cannot
    // get one around Open's failure checks.
    SqliteStorage(sqlite3* db, std::string file);
    bool Exec(const char* sql);
    bool AddMissingColumns();
    bool MoveOldCatalogue();
    sqlite3_stmt* Prepared(const char* sql);
    bool InsertOrder(const Order& order);
    enum class KeyState { New, Applied, Failed };
    KeyState CheckKey(const WriteKey& key);
    bool RecordKey(const WriteKey& key);
    std::vector<Order> ReadOrders(sqlite3_stmt* stmt);

    sqlite3* m_db;
    const std::string m_file;
    std::mutex m_lock;
    // Keyed by SQL text. The transparent std::less<> lets find take a const char* or string_view
    // directly, without building a std::string for each lookup.
    std::map<std::string, sqlite3_stmt*, std::less<>> m_statements;
};

} // namespace lanjie::server
