/*
 * Keeps the service's users, orders, repairs, consumables and order-number counters in one SQLite
 * connection, reached only through this class. Every public method takes m_lock for its whole use
 * of the connection, and writes wrap their statements in a Transaction so they commit whole or
 * roll back. SQL text goes through Prepared, which caches one compiled statement per text, and
 * each use wraps it in a Statement that resets it on scope exit. Writes that carry a WriteKey look
 * it up in applied_writes and store it in the same transaction, so a repeated request reports Done
 * without changing anything twice. Listings copy their rows out under the lock and call the
 * visitor after releasing it.
 */
#include "SqliteStorage.h"

#include "WireText.h"

#include <sqlite3.h>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace lanjie::server {
namespace {

// Every statement uses IF NOT EXISTS, so the whole schema runs again on each open without harm.
// Columns added later also go through AddMissingColumns, because CREATE TABLE IF NOT EXISTS leaves
// an existing table as it is. call_key and dispatch_key hold parsed times for ordering, beside the
// text kept for matching and replies.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS users(
    account TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    password_hash TEXT NOT NULL,
    level INTEGER NOT NULL,
    campus TEXT NOT NULL,
    unit TEXT NOT NULL,
    technician TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS orders(
    id INTEGER PRIMARY KEY,
    call_time TEXT NOT NULL,
    call_key INTEGER NOT NULL,
    department TEXT NOT NULL,
    phone TEXT NOT NULL,
    location TEXT NOT NULL,
    content TEXT NOT NULL,
    campus TEXT NOT NULL,
    unit TEXT NOT NULL,
    technician TEXT,
    dispatch_time TEXT,
    dispatch_key INTEGER,
    order_no TEXT,
    completion_time TEXT);
CREATE INDEX IF NOT EXISTS orders_day ON orders(campus, unit, call_time);
CREATE INDEX IF NOT EXISTS orders_unit_call ON orders(unit, call_time);
CREATE INDEX IF NOT EXISTS orders_unit_number ON orders(unit, order_no);
CREATE INDEX IF NOT EXISTS orders_open_by_phone ON orders(phone) WHERE completion_time IS NULL;
CREATE INDEX IF NOT EXISTS orders_technician ON orders(technician, dispatch_time);
CREATE TABLE IF NOT EXISTS repairs(
    id INTEGER PRIMARY KEY,
    order_no TEXT NOT NULL,
    campus TEXT NOT NULL,
    unit TEXT NOT NULL,
    department TEXT NOT NULL,
    technician TEXT NOT NULL,
    date TEXT NOT NULL,
    signature TEXT NOT NULL,
    handed_out INTEGER NOT NULL DEFAULT 0,
    reserved_by TEXT NOT NULL DEFAULT '',
    reserved_until INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS repairs_waiting ON repairs(campus, unit, handed_out);
CREATE TABLE IF NOT EXISTS repair_materials(
    repair_id INTEGER NOT NULL REFERENCES repairs(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    name TEXT NOT NULL,
    quantity TEXT NOT NULL,
    PRIMARY KEY(repair_id, position));
CREATE TABLE IF NOT EXISTS consumable_items(
    campus TEXT NOT NULL,
    unit TEXT NOT NULL,
    name_key TEXT NOT NULL,
    name TEXT NOT NULL,
    price TEXT NOT NULL,
    labour TEXT NOT NULL,
    stock TEXT NOT NULL,
    initials TEXT NOT NULL,
    PRIMARY KEY(campus, unit, name_key));
CREATE TABLE IF NOT EXISTS applied_writes(
    account TEXT NOT NULL,
    write_key TEXT NOT NULL,
    applied_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY(account, write_key));
CREATE INDEX IF NOT EXISTS applied_writes_age ON applied_writes(applied_at);
CREATE TABLE IF NOT EXISTS order_numbers(
    campus TEXT NOT NULL,
    day TEXT NOT NULL,
    last INTEGER NOT NULL,
    PRIMARY KEY(campus, day));
)sql";

// The position of each name here is the column index ReadOrders reads it from (id 0 through
// completion_time 11), so the two must change together.
constexpr const char* kOrderColumns = "id, call_time, department, phone, location, content, campus, unit, technician, "
                                      "dispatch_time, order_no, completion_time";

// True when parameter ?n is NULL (not sent) or equals the column as stored or as a
// synchronisation reply writes it (FieldText), which is what a workstation may hold.
#define LANJIE_FITS(column, n)                                                                                         \
    "(?" #n " IS NULL OR " column " = ?" #n " OR replace(replace(replace(replace(" column                              \
    ", '~', '～'), '|', '｜'), '<br>', '＜br>'), '<>', '＜>') = ?" #n ")"

// Binds a text parameter (1-based); SQLITE_TRANSIENT because callers pass temporaries.
void BindText(sqlite3_stmt* stmt, int index, const std::string& value)
{
    // The size is passed explicitly, so embedded NUL bytes are kept and no terminator is needed.
    sqlite3_bind_text(stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

// An absent value binds SQL NULL, which the "?n IS NULL OR ..." filters read as "any value".
void BindOptional(sqlite3_stmt* stmt, int index, const std::optional<std::string>& value)
{
    if (value)
        BindText(stmt, index, *value);
    else
        sqlite3_bind_null(stmt, index);
}

// A NULL column comes back as an empty string. The length comes from sqlite3_column_bytes, so the
// text is not cut at an embedded NUL.
std::string ColumnText(sqlite3_stmt* stmt, int column)
{
    const auto* p = sqlite3_column_text(stmt, column);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
             : std::string();
}

// The literal start of a LIKE pattern, before its first wildcard; rows matching the pattern lie
// in [prefix, prefix + 0xFF), which lets the index do the work.
std::string LiteralPrefix(const std::string& pattern)
{
    // For example, "ab_c%" gives "ab". A pattern that starts with a wildcard gives "", and the
    // range then covers every text.
    return pattern.substr(0, pattern.find_first_of("%_"));
}

// UTF-8 text never holds the byte 0xFF, so it bounds every text that starts with the prefix.
std::string PrefixEnd(const std::string& prefix)
{
    // The prefix "ab" gives the upper bound "ab\xFF", so the range ["ab", "ab\xFF") holds "ab",
    // "abc" and every other text starting with "ab".
    return prefix + '\xFF';
}

} // namespace

// Resets a cached statement whichever way the caller leaves.
class SqliteStorage::Statement
{
public:
    // The statement belongs to the Prepared cache and is never finalized here; the wrapper only
    // returns it to a clean state for the next caller.
    explicit Statement(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    // The statement is reset, so a half-stepped read ends and releases its read of the database.
    // Clearing the bindings means an unbound parameter in the next use is NULL, never a value left
    // over from this use.
    ~Statement()
    {
        if (m_stmt) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return m_stmt; }
    // False when Prepared failed; every caller checks this before binding.
    explicit operator bool() const { return m_stmt != nullptr; }

private:
    sqlite3_stmt* m_stmt;
};

// Returns nullptr on failure and, when error is given, stores SQLite's message in it.
std::unique_ptr<SqliteStorage> SqliteStorage::Open(const std::filesystem::path& file, std::string* error)
{
    // The accounts' password hashes and the orders are the department's alone: a new database
    // is made readable by its owner only, and SQLite gives its -wal and -shm files that same mode.
    if (file.string() != ":memory:") {
        // O_EXCL creates the file only when it does not exist yet, so an existing database keeps
        // the mode it already has. The empty file is then opened by SQLite as a new database.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    sqlite3* db = nullptr;
    // m_lock serialises every use of the connection, so SQLite's own per-call mutex is left off.
    const int rc = sqlite3_open_v2(file.string().c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // A failed open can still yield a handle that carries the message, so the message is taken
    // from it when there is one. sqlite3_close accepts nullptr.
    if (rc != SQLITE_OK) {
        if (error)
            *error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return nullptr;
    }
    // From here the storage owns db: returning nullptr destroys it, and its destructor closes the
    // connection.
    std::unique_ptr<SqliteStorage> storage(new SqliteStorage(db, file.string()));
    // While another connection holds the file's lock, a statement waits up to 5000 ms before it
    // fails with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    // journal_mode answers with a row, so it cannot go through Exec's error check alone.
    const bool ok = storage->Exec("PRAGMA journal_mode=WAL") && storage->Exec("PRAGMA synchronous=NORMAL") &&
                    storage->Exec("PRAGMA foreign_keys=ON") && storage->Exec(kSchema) && storage->AddMissingColumns() &&
                    storage->MoveOldCatalogue();
    // A day's synchronisation reads a few thousand rows; keep the hot pages in memory rather
    // than fetching each one from the file again.
    // Keys of changes applied long ago will not come again.
    storage->Exec(("DELETE FROM applied_writes WHERE applied_at < datetime('now', '-" +
                   std::to_string(kAppliedKeyDays) + " days')")
                      .c_str());
    // In cache_size a negative value counts KiB, so this keeps up to 64 MiB of pages. The next
    // line maps up to 256 MiB of the file into memory.
    storage->Exec("PRAGMA cache_size=-65536");
    storage->Exec("PRAGMA mmap_size=268435456");
    if (!ok) {
        if (error)
            *error = sqlite3_errmsg(db);
        return nullptr;
    }
    return storage;
}

SqliteStorage::SqliteStorage(sqlite3* db, std::string file) : m_db(db), m_file(std::move(file)) {}

// Every cached statement must be finalized before the connection closes, or the close does not
// release it.
SqliteStorage::~SqliteStorage()
{
    for (auto& [sql, stmt] : m_statements)
        sqlite3_finalize(stmt);
    sqlite3_close(m_db);
}

// Columns added after a database was first created: a file of an earlier server gains them on
// open, with their defaults.
bool SqliteStorage::AddMissingColumns()
{
    // Each entry names a column to look for and the statement that adds it when it is missing.
    const struct
    {
        const char* table;
        const char* column;
        const char* add;
    } added[] = {
        {"users", "technician", "ALTER TABLE users ADD COLUMN technician TEXT NOT NULL DEFAULT ''"},
        {"repairs", "reserved_by", "ALTER TABLE repairs ADD COLUMN reserved_by TEXT NOT NULL DEFAULT ''"},
        {"repairs", "reserved_until", "ALTER TABLE repairs ADD COLUMN reserved_until INTEGER NOT NULL DEFAULT 0"},
    };
    for (const auto& a : added) {
        bool present = false;
        {
            // The probe sits in its own block, so its Statement is reset before the ALTER below
            // runs on the same connection.
            Statement st(Prepared("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2"));
            if (!st)
                return false;
            BindText(st.get(), 1, a.table);
            BindText(st.get(), 2, a.column);
            present = sqlite3_step(st.get()) == SQLITE_ROW;
        }
        if (!present && !Exec(a.add))
            return false;
    }
    return true;
}

bool SqliteStorage::Exec(const char* sql)
{
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Returns the cached statement for this exact SQL text, or compiles and caches it on first use.
// Callers build their text once (a literal, or a function-static string), so each listing compiles
// once per process. nullptr means the SQL did not compile, and nothing is cached then.
sqlite3_stmt* SqliteStorage::Prepared(const char* sql)
{
    auto it = m_statements.find(std::string_view(sql));
    if (it != m_statements.end())
        return it->second;
    sqlite3_stmt* stmt = nullptr;
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement is kept for long reuse.
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    m_statements.emplace(sql, stmt);
    return stmt;
}

// One write transaction: begun on construction, rolled back by the destructor unless Commit()
// succeeded, so an early return can never leave a transaction open on the shared connection.
class SqliteStorage::Transaction
{
public:
    // BEGIN IMMEDIATE takes the write lock at the start, so a later write in the transaction
    // cannot fail halfway on lock upgrade. The Transaction takes no mutex; its callers already
    // hold m_lock, or run inside Open before the storage is shared.
    explicit Transaction(SqliteStorage& storage) : m_storage(storage), m_open(storage.Exec("BEGIN IMMEDIATE")) {}
    ~Transaction()
    {
        // Some errors make SQLite roll back on its own. The connection is then back in autocommit,
        // and a second ROLLBACK is skipped.
        if (m_open && !sqlite3_get_autocommit(m_storage.m_db))
            m_storage.Exec("ROLLBACK");
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    explicit operator bool() const { return m_open; }
    // False when the commit failed; the destructor then rolls back what is left.
    bool Commit()
    {
        if (!m_storage.Exec("COMMIT"))
            return false;
        m_open = false;
        return true;
    }

private:
    SqliteStorage& m_storage;
    bool m_open;
};

// Inside a write's transaction: whether the change with this key was applied before.
SqliteStorage::KeyState SqliteStorage::CheckKey(const WriteKey& key)
{
    // A write without a key is always treated as new and is never recorded.
    if (!key.Given())
        return KeyState::New;
    Statement st(Prepared("SELECT 1 FROM applied_writes WHERE account = ?1 AND write_key = ?2"));
    if (!st)
        return KeyState::Failed;
    BindText(st.get(), 1, key.account);
    BindText(st.get(), 2, key.key);
    const int rc = sqlite3_step(st.get());
    // If the key is Applied, the caller returns Done without writing again; its Transaction then
    // rolls back, leaving nothing changed.
    return rc == SQLITE_ROW ? KeyState::Applied : rc == SQLITE_DONE ? KeyState::New : KeyState::Failed;
}

// Inside a write's transaction, after the change: the key is stored with it, or neither is.
bool SqliteStorage::RecordKey(const WriteKey& key)
{
    if (!key.Given())
        return true;
    Statement st(Prepared("INSERT INTO applied_writes(account, write_key) VALUES(?1, ?2)"));
    if (!st)
        return false;
    BindText(st.get(), 1, key.account);
    BindText(st.get(), 2, key.key);
    // The primary key (account, write_key) makes a second insert of the same pair fail, which
    // fails the write.
    return sqlite3_step(st.get()) == SQLITE_DONE;
}

// ---- users ------------------------------------------------------------------------------------

WriteResult SqliteStorage::AddUser(const User& user)
{
    // The upsert replaces every field of an existing account, so a call with changed data updates
    // the user in place.
    std::lock_guard lock(m_lock);
    Transaction tx(*this);
    if (!tx)
        return WriteResult::Failed;
    Statement st(Prepared("INSERT INTO users(account, name, password_hash, level, campus, unit, technician) "
                          "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(account) DO UPDATE SET "
                          "name = excluded.name, password_hash = excluded.password_hash, level = excluded.level, "
                          "campus = excluded.campus, unit = excluded.unit, technician = excluded.technician"));
    if (!st)
        return WriteResult::Failed;
    BindText(st.get(), 1, user.account);
    BindText(st.get(), 2, user.name);
    BindText(st.get(), 3, user.passwordHash);
    sqlite3_bind_int(st.get(), 4, user.level);
    BindText(st.get(), 5, user.campus);
    BindText(st.get(), 6, user.unit);
    BindText(st.get(), 7, user.technician);
    if (sqlite3_step(st.get()) != SQLITE_DONE)
        return WriteResult::Failed;
    return tx.Commit() ? WriteResult::Done : WriteResult::Failed;
}

// Returns nullopt both when the account does not exist and when the query cannot run.
std::optional<User> SqliteStorage::FindUser(const std::string& account)
{
    std::lock_guard lock(m_lock);
    Statement st(
        Prepared("SELECT account, name, password_hash, level, campus, unit, technician FROM users WHERE account = ?1"));
    if (!st)
        return std::nullopt;
    BindText(st.get(), 1, account);
    if (sqlite3_step(st.get()) != SQLITE_ROW)
        return std::nullopt;
    User user;
    user.account = ColumnText(st.get(), 0);
    user.name = ColumnText(st.get(), 1);
    user.passwordHash = ColumnText(st.get(), 2);
    user.level = sqlite3_column_int(st.get(), 3);
    user.campus = ColumnText(st.get(), 4);
    user.unit = ColumnText(st.get(), 5);
    user.technician = ColumnText(st.get(), 6);
    return user;
}

// ---- orders -----------------------------------------------------------------------------------

bool SqliteStorage::InsertOrder(const Order& order)
{
    // The call time must parse into call_key, or nothing is inserted. An unparsable dispatch time
    // only leaves dispatch_key NULL while its text is still stored.
    const auto callKey = ParseDateTimeText(order.callTime);
    if (!callKey)
        return false;
    std::optional<std::int64_t> dispatchKey;
    if (order.dispatchTime)
        dispatchKey = ParseDateTimeText(*order.dispatchTime);
    Statement st(Prepared("INSERT INTO orders(call_time, call_key, department, phone, location, content, campus, "
                          "unit, technician, dispatch_time, dispatch_key, order_no, completion_time) "
                          "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)"));
    if (!st)
        return false;
    BindText(st.get(), 1, order.callTime);
    sqlite3_bind_int64(st.get(), 2, *callKey);
    BindText(st.get(), 3, order.department);
    BindText(st.get(), 4, order.phone);
    BindText(st.get(), 5, order.location);
    BindText(st.get(), 6, order.content);
    BindText(st.get(), 7, order.campus);
    BindText(st.get(), 8, order.unit);
    BindOptional(st.get(), 9, order.technician);
    BindOptional(st.get(), 10, order.dispatchTime);
    if (dispatchKey)
        sqlite3_bind_int64(st.get(), 11, *dispatchKey);
    else
        sqlite3_bind_null(st.get(), 11);
    BindOptional(st.get(), 12, order.orderNumber);
    BindOptional(st.get(), 13, order.completionTime);
    return sqlite3_step(st.get()) == SQLITE_DONE;
}

// A write without a key goes through AddOrders, which takes m_lock itself; that branch must return
// before this method locks, since std::mutex cannot be locked twice by one thread.
WriteResult SqliteStorage::AddOrder(const Order& order, const WriteKey& key)
{
    if (!key.Given())
        return AddOrders({order});
    std::lock_guard lock(m_lock);
    Transaction tx(*this);
    if (!tx)
        return WriteResult::Failed;
    switch (CheckKey(key)) {
    case KeyState::Applied:
        return WriteResult::Done;
    case KeyState::Failed:
        return WriteResult::Failed;
    case KeyState::New:
        break;
    }
    if (!InsertOrder(order) || !RecordKey(key))
        return WriteResult::Failed;
    return tx.Commit() ? WriteResult::Done : WriteResult::Failed;
}

// The batch is all or nothing: the first order that fails to insert returns, and the transaction's
// destructor drops the rows inserted before it.
WriteResult SqliteStorage::AddOrders(const std::vector<Order>& orders)
{
    std::lock_guard lock(m_lock);
    Transaction tx(*this);
    if (!tx)
        return WriteResult::Failed;
    for (const Order& order : orders) {
        if (!InsertOrder(order))
            return WriteResult::Failed;
    }
    return tx.Commit() ? WriteResult::Done : WriteResult::Failed;
}

namespace {

void AssignColumn(std::string& target, sqlite3_stmt* stmt, int column)
{
    const auto* p = sqlite3_column_text(stmt, column);
    target.assign(p ? reinterpret_cast<const char*>(p) : "",
                  static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

void AssignOptional(std::optional<std::string>& target, sqlite3_stmt* stmt, int column)
{
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL) {
        target.reset();
        return;
    }
    if (!target)
        target.emplace();
    AssignColumn(*target, stmt, column);
}

} // namespace

// Reads every remaining row of a statement whose columns follow kOrderColumns. A step error ends
// the loop the same way as the last row does.
std::vector<Order> SqliteStorage::ReadOrders(sqlite3_stmt* stmt)
{
    std::vector<Order> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        Order& o = rows.emplace_back();
        o.id = sqlite3_column_int64(stmt, 0);
        AssignColumn(o.callTime, stmt, 1);
        AssignColumn(o.department, stmt, 2);
        AssignColumn(o.phone, stmt, 3);
        AssignColumn(o.location, stmt, 4);
        AssignColumn(o.content, stmt, 5);
        AssignColumn(o.campus, stmt, 6);
        AssignColumn(o.unit, stmt, 7);
        AssignOptional(o.technician, stmt, 8);
        AssignOptional(o.dispatchTime, stmt, 9);
        AssignOptional(o.orderNumber, stmt, 10);
        AssignOptional(o.completionTime, stmt, 11);
    }
    return rows;
}

// The query can use the partial index orders_open_by_phone, whose condition matches
// "completion_time IS NULL". A statement that fails to prepare leaves the visitor uncalled, the
// same as no matching orders.
void SqliteStorage::UnfinishedOrders(const std::string& phone, const OrderVisitor& visit)
{
    static const std::string sql =
        std::string("SELECT ") + kOrderColumns +
        " FROM orders WHERE phone = ?1 AND completion_time IS NULL ORDER BY call_key, id LIMIT " +
        std::to_string(kMaxListedOrders);
    // Read under the lock in one go, visited after it: other units' writes need not wait
    // while a long reply is built.
    std::vector<Order> rows;
    {
        std::lock_guard lock(m_lock);
        Statement st(Prepared(sql.c_str()));
        if (!st)
            return;
        BindText(st.get(), 1, phone);
        rows = ReadOrders(st.get());
    }
    for (const Order& o : rows)
        visit(o);
}

// The dispatch time is parsed before the lock is taken, so a bad time fails without touching the
// database.
WriteResult SqliteStorage::Dispatch(const std::string& unit, const std::string& callTime, const std::string& technician,
                                    const std::string& dispatchTime, const std::string& orderNumber,
                                    const OrderMatch& match, const WriteKey& key)
{
    const auto dispatchKey = ParseDateTimeText(dispatchTime);
    if (!dispatchKey)
        return WriteResult::Failed;
    std::lock_guard lock(m_lock);
    Transaction tx(*this);
    if (!tx)
        return WriteResult::Failed;
    // A key seen before returns Done without a second update; a key lookup that failed returns
    // Failed.
    if (const KeyState state = CheckKey(key); state != KeyState::New)
        return state == KeyState::Applied ? WriteResult::Done : WriteResult::Failed;
    std::int64_t id = 0;
    {
        // A second dispatch of the same order overwrites the first, so a dispatched order is a
        // valid target too; one not yet dispatched is preferred when call times coincide.
        Statement st(Prepared(
            "SELECT id FROM orders WHERE unit = ?1 AND call_time = ?2 AND (?7 IS NULL OR campus = ?7) AND "
            "" LANJIE_FITS("phone", 3) " AND " LANJIE_FITS("department", 4) " AND " LANJIE_FITS(
                "location", 5) " AND "
                               "" LANJIE_FITS("content", 6) " "
                                                            "ORDER BY technician IS NOT NULL, CASE WHEN technician IS "
                                                            "NULL THEN id ELSE -id END LIMIT 1"));
        // Orders with no technician sort first. Among them the lowest id wins; among dispatched
        // ones the highest. With undispatched id 7 and dispatched ids 5 and 9, id 7 is chosen;
        // with only 5 and 9, id 9 is chosen. A NULL match field accepts any value.
        if (!st)
            return WriteResult::Failed;
        BindText(st.get(), 1, unit);
        BindText(st.get(), 2, callTime);
        BindOptional(st.get(), 3, match.phone);
        BindOptional(st.get(), 4, match.department);
        BindOptional(st.get(), 5, match.location);
        BindOptional(st.get(), 6, match.content);
        BindOptional(st.get(), 7, match.campus);
        const int rc = sqlite3_step(st.get());
        if (rc == SQLITE_ROW)
            id = sqlite3_column_int64(st.get(), 0);
        else if (rc != SQLITE_DONE)
            return WriteResult::Failed;
    }
    // Rowids assigned to orders start at 1, so an id of 0 means no row matched. NotFound records
    // no key, and the transaction rolls back with nothing changed.
    if (id == 0) {
        return WriteResult::NotFound;
    }
    Statement st(Prepared("UPDATE orders SET technician = ?2, dispatch_time = ?3, dispatch_key = ?4, order_no = ?5 "
                          "WHERE id = ?1"));
    if (!st)
        return WriteResult::Failed;
    sqlite3_bind_int64(st.get(), 1, id);
    BindText(st.get(), 2, technician);
    BindText(st.get(), 3, dispatchTime);
    sqlite3_bind_int64(st.get(), 4, *dispatchKey);
    BindText(st.get(), 5, orderNumber);
    if (sqlite3_step(st.get()) != SQLITE_DONE || !RecordKey(key))
        return WriteResult::Failed;
    return tx.Commit() ? WriteResult::Done : WriteResult::Failed;
}

WriteResult SqliteStorage::Complete(const std::string& unit, const std::string& orderNumber,
                                    const std::string& completionTime, const OrderMatch& match,
                                    const WriteKey& key)
{
    std::lock_guard lock(m_lock);
    Transaction tx(*this);
    if (!tx)
        return WriteResult::Failed;
    if (const KeyState state = CheckKey(key); state != KeyState::New)
        return state == KeyState::Applied ? WriteResult::Done : WriteResult::Failed;
    // The newest dispatch wins: dispatch_key descending, then id. Rows with a NULL dispatch_key
    // come last under DESC. The order is not required to be open, so a repeated completion with a
    // new key overwrites completion_time.
    Statement st(
        Prepared("UPDATE orders SET completion_time = ?3 WHERE id = "
                 "(SELECT id FROM orders WHERE unit = ?1 AND order_no = ?2 AND (?4 IS NULL OR call_time = ?4) "
                 "AND (?9 IS NULL OR campus = ?9) AND (?10 IS NULL OR technician = ?10) "
                 "AND " LANJIE_FITS("phone", 5) " AND " LANJIE_FITS("department", 6) " AND " LANJIE_FITS(
                     "location", 7) " AND " LANJIE_FITS("content", 8) " "
                                                                      "ORDER BY dispatch_key DESC, id DESC LIMIT 1)"));
    if (!st)
        return WriteResult::Failed;
    BindText(st.get(), 1, unit);
    BindText(st.get(), 2, orderNumber);
    BindText(st.get(), 3, completionTime);
    BindOptional(st.get(), 4, match.callTime);
    BindOptional(st.get(), 5, match.phone);
    BindOptional(st.get(), 6, match.department);
    BindOptional(st.get(), 7, match.location);
    BindOptional(st.get(), 8, match.content);
    BindOptional(st.get(), 9, match.campus);
    BindOptional(st.get(), 10, match.technician);
    if (sqlite3_step(st.get()) != SQLITE_DONE)
        return WriteResult::Failed;
    // sqlite3_changes counts the rows this UPDATE changed; zero means the subquery found no order.
    if (sqlite3_changes(m_db) == 0)
        return WriteResult::NotFound;
    if (!RecordKey(key))
        return WriteResult::Failed;
    return tx.Commit() ? WriteResult::Done : WriteResult::Failed;
}

void SqliteStorage::OrdersMatching(const std::string& campus, const std::string& unit,
                                   const std::string& callTimePattern, const OrderVisitor& visit)
{
    static const std::string sql =
        std::string("SELECT ") + kOrderColumns +
        " FROM orders WHERE campus = ?1 AND unit = ?2 AND call_time >= ?3 AND call_time < ?4 AND call_time LIKE ?5 "
        "ORDER BY call_key, id LIMIT " +
        std::to_string(kMaxListedOrders);
    // The range on call_time lets the orders_day index (campus, unit, call_time) seek straight to
    // the day. The LIKE then filters only the rows inside that range.
    const std::string prefix = LiteralPrefix(callTimePattern);
    // Read under the lock in one go, visited after it: other units' writes need not wait
    // while a long reply is built.
    std::vector<Order> rows;
    {
        std::lock_guard lock(m_lock);
        Statement st(Prepared(sql.c_str()));
        if (!st)
            return;
        BindText(st.get(), 1, campus);
        BindText(st.get(), 2, unit);
        BindText(st.get(), 3, prefix);
        BindText(st.get(), 4, PrefixEnd(prefix));
        BindText(st.get(), 5, callTimePattern);
        rows = ReadOrders(st.get());
    }
    for (const Order& o : rows)
        visit(o);
}

// The month is used as a prefix of dispatch_time. The rows lie in [month, month + 0xFF), which the
// orders_technician index (technician, dispatch_time) serves directly.
void SqliteStorage::TechnicianOrders(const std::string& technician, const std::string& month, const OrderVisitor& visit)
{
    static const std::string sql = std::string("SELECT ") + kOrderColumns +
                                   " FROM orders WHERE technician = ?1 AND dispatch_time >= ?2 AND dispatch_time < ?3 "
                                   "ORDER BY dispatch_key, id LIMIT " +
                                   std::to_string(kMaxListedOrders);
    // Read under the lock in one go, visited after it: other units' writes need not wait
    // while a long reply is built.
    std::vector<Order> rows;
    {
        std::lock_guard lock(m_lock);
        Statement st(Prepared(sql.c_str()));
        if (!st)
            return;
        BindText(st.get(), 1, technician);
        BindText(st.get(), 2, month);
        BindText(st.get(), 3, PrefixEnd(month));
        rows = ReadOrders(st.get());
    }
    for (const Order& o : rows)
        visit(o);
}

// Returns -1 when the count cannot be read, which 0 would not tell apart from an empty table.
std::int64_t SqliteStorage::OrderCount()
{
    std::lock_guard lock(m_lock);
    Statement st(Prepared("SELECT count(*) FROM orders"));
    if (!st || sqlite3_step(st.get()) != SQLITE_ROW)
        return -1;
    return sqlite3_column_int64(st.get(), 0);
}

std::optional<Order> SqliteStorage::FindOrder(std::int64_t id)
{
    static const std::string sql = std::string("SELECT ") + kOrderColumns + " FROM orders WHERE id = ?1";
    std::lock_guard lock(m_lock);
    Statement st(Prepared(sql.c_str()));
    if (!st)
        return std::nullopt;
    sqlite3_bind_int64(st.get(), 1, id);
    std::vector<Order> rows = ReadOrders(st.get());
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

// A single UPDATE runs in its own implicit transaction, so no Transaction is taken here. The order
// must belong to this technician, campus and unit and still be open. An order completed before
// gives NotFound, and completion_time is never overwritten.
WriteResult SqliteStorage::CompleteAssigned(std::int64_t id, const std::string& technician, const std::string& campus,
                                            const std::string& unit, const std::string& completionTime)
{
    std::lock_guard lock(m_lock);
    Statement st(Prepared("UPDATE orders SET completion_time = ?5 WHERE id = ?1 AND technician = ?2 AND campus = ?3 "
                          "AND unit = ?4 AND completion_time IS NULL"));
    if (!st)
        return WriteResult::Failed;
    sqlite3_bind_int64(st.get(), 1, id);
    BindText(st.get(), 2, technician);
    BindText(st.get(), 3, campus);
    BindText(st.get(), 4, unit);
    BindText(st.get(), 5, completionTime);
    if (sqlite3_step(st.get()) != SQLITE_DONE)
        return WriteResult::Failed;
    return sqlite3_changes(m_db) == 0 ? WriteResult::NotFound : WriteResult::Done;
}

// Returns the first of count consecutive numbers reserved for the campus and day, or nullopt when
// count < 1, when NextInRange gives none, or when a statement fails.
std::optional<std::int64_t> SqliteStorage::NextOrderNumbers(const std::string& campus, const std::string& day,
                                                            int count, bool spare)
{
    // The counters of a day: "yyyymmdd" for the ordinary numbers, "yyyymmdd+" for the spares.
    const std::string counter = spare ? day + "+" : day;
    if (count < 1)
        return std::nullopt;
    std::lock_guard lock(m_lock);
    Transaction tx(*this);
    if (!tx)
        return std::nullopt;
    std::optional<std::int64_t> last;
    {
        Statement st(Prepared("SELECT last FROM order_numbers WHERE campus = ?1 AND day = ?2"));
        if (!st)
            return std::nullopt;
        BindText(st.get(), 1, campus);
        BindText(st.get(), 2, counter);
        const int rc = sqlite3_step(st.get());
        if (rc == SQLITE_ROW)
            last = sqlite3_column_int64(st.get(), 0);
        else if (rc != SQLITE_DONE)
            return std::nullopt;
    }
    // No counter row exists yet, so the numbers the campus's orders already carry for this day set
    // the start. Only sequences inside the range of the requested kind (spare or not) count. The
    // LIKE "%day%" has a leading wildcard and cannot use an index, but this runs once per campus,
    // day and kind.
    if (!last) {
        // The campus's first number of the day: go on above what its orders already carry.
        Statement st(Prepared("SELECT order_no FROM orders WHERE campus = ?1 AND order_no LIKE ?2"));
        if (!st)
            return std::nullopt;
        BindText(st.get(), 1, campus);
        BindText(st.get(), 2, "%" + day + "%");
        last = 0;
        int rc;
        while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
            if (auto sequence = OrderNumberSequence(ColumnText(st.get(), 0), day); sequence && InRange(*sequence, spare))
                last = std::max(*last, *sequence);
        }
        if (rc != SQLITE_DONE)
            return std::nullopt;
    }
    // If NextInRange gives 8 for count 3, the caller gets 8, 9 and 10, and the counter below
    // stores 8 + 3 - 1 = 10.
    const auto first = NextInRange(*last, count, spare);
    if (!first)
        return std::nullopt;
    Statement st(Prepared("INSERT INTO order_numbers(campus, day, last) VALUES(?1, ?2, ?3) "
                          "ON CONFLICT(campus, day) DO UPDATE SET last = excluded.last"));
    if (!st)
        return std::nullopt;
    BindText(st.get(), 1, campus);
    BindText(st.get(), 2, counter);
    sqlite3_bind_int64(st.get(), 3, *first + count - 1);
    // The counter is written and committed in the same transaction that read it, and m_lock is
    // held throughout, so two requests never receive overlapping numbers.
    if (sqlite3_step(st.get()) != SQLITE_DONE || !tx.Commit())
        return std::nullopt;
    return first;
}

// ---- repairs ----------------------------------------------------------------------------------

WriteResult SqliteStorage::AddRepair(const Repair& repair)
{
    std::lock_guard lock(m_lock);
    Transaction tx(*this);
    if (!tx)
        return WriteResult::Failed;
    {
        // A campus and unit hold at most one repair per order number; a second one gives Conflict
        // without writing anything.
        Statement st(Prepared("SELECT 1 FROM repairs WHERE campus = ?3 AND unit = ?1 AND order_no = ?2"));
        if (!st)
            return WriteResult::Failed;
        BindText(st.get(), 1, repair.unit);
        BindText(st.get(), 2, repair.orderNumber);
        BindText(st.get(), 3, repair.campus);
        const int rc = sqlite3_step(st.get());
        if (rc == SQLITE_ROW)
            return WriteResult::Conflict;
        if (rc != SQLITE_DONE)
            return WriteResult::Failed;
    }
    {
        Statement st(Prepared("INSERT INTO repairs(order_no, campus, unit, department, technician, date, signature, "
                              "handed_out) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
        if (!st)
            return WriteResult::Failed;
        BindText(st.get(), 1, repair.orderNumber);
        BindText(st.get(), 2, repair.campus);
        BindText(st.get(), 3, repair.unit);
        BindText(st.get(), 4, repair.department);
        BindText(st.get(), 5, repair.technician);
        BindText(st.get(), 6, repair.date);
        BindText(st.get(), 7, repair.signature);
        sqlite3_bind_int(st.get(), 8, repair.handedOut ? 1 : 0);
        if (sqlite3_step(st.get()) != SQLITE_DONE)
            return WriteResult::Failed;
    }
    // This reads the rowid of the repairs insert just above. m_lock and the open transaction keep
    // any other insert from running in between.
    const std::int64_t repairId = sqlite3_last_insert_rowid(m_db);
    int position = 0;
    // Positions count from 1 in the order of repair.materials, and NextRepairForSettlement reads
    // them back in that same order.
    for (const Material& m : repair.materials) {
        Statement st(
            Prepared("INSERT INTO repair_materials(repair_id, position, name, quantity) VALUES(?1, ?2, ?3, ?4)"));
        if (!st)
            return WriteResult::Failed;
        sqlite3_bind_int64(st.get(), 1, repairId);
        sqlite3_bind_int(st.get(), 2, ++position);
        BindText(st.get(), 3, m.name);
        BindText(st.get(), 4, m.quantity);
        if (sqlite3_step(st.get()) != SQLITE_DONE)
            return WriteResult::Failed;
    }
    return tx.Commit() ? WriteResult::Done : WriteResult::Failed;
}

// With an empty holder, this only looks at the next repair and reserves nothing. With a holder, it
// returns the holder's own reserved repair first, or else the lowest-id repair that is unreserved
// or whose hold has expired (reserved_until <= now), and reserves it until hold.until. It returns
// nullopt both when no repair waits and on any error.
std::optional<Repair> SqliteStorage::NextRepairForSettlement(const std::string& campus, const std::string& unit,
                                                             const std::optional<std::string>& department,
                                                             const RepairHold& hold)
{
    std::lock_guard lock(m_lock);
    Transaction tx(*this);
    if (!tx)
        return std::nullopt;
    Repair r;
    {
        // ?4 empty: only looking, reservations aside.
        Statement st(Prepared("SELECT id, order_no, campus, unit, department, technician, date, signature "
                              "FROM repairs WHERE campus = ?1 AND unit = ?2 AND handed_out = 0 "
                              "AND (?3 IS NULL OR department = ?3) "
                              "AND (?4 = '' OR reserved_by = ?4 OR reserved_by = '' OR reserved_until <= ?5) "
                              "AND (?6 IS NULL OR technician = ?6) "
                              "ORDER BY ?4 <> '' AND reserved_by = ?4 DESC, id LIMIT 1"));
        if (!st)
            return std::nullopt;
        BindText(st.get(), 1, campus);
        BindText(st.get(), 2, unit);
        BindOptional(st.get(), 3, department);
        BindText(st.get(), 4, hold.holder);
        sqlite3_bind_int64(st.get(), 5, hold.now);
        BindOptional(st.get(), 6, hold.technician);
        // No row (SQLITE_DONE) and a failed step both end here; the transaction rolls back with
        // nothing changed.
        if (sqlite3_step(st.get()) != SQLITE_ROW)
            return std::nullopt;
        r.id = sqlite3_column_int64(st.get(), 0);
        r.orderNumber = ColumnText(st.get(), 1);
        r.campus = ColumnText(st.get(), 2);
        r.unit = ColumnText(st.get(), 3);
        r.department = ColumnText(st.get(), 4);
        r.technician = ColumnText(st.get(), 5);
        r.date = ColumnText(st.get(), 6);
        r.signature = ColumnText(st.get(), 7);
    }
    {
        Statement st(Prepared("SELECT name, quantity FROM repair_materials WHERE repair_id = ?1 ORDER BY position"));
        if (!st)
            return std::nullopt;
        sqlite3_bind_int64(st.get(), 1, r.id);
        while (sqlite3_step(st.get()) == SQLITE_ROW)
            r.materials.push_back({ColumnText(st.get(), 0), ColumnText(st.get(), 1)});
    }
    // The reservation is written in the same transaction as the read, so two holders under m_lock
    // never take the same repair.
    if (!hold.holder.empty()) {
        Statement st(Prepared("UPDATE repairs SET reserved_by = ?2, reserved_until = ?3 WHERE id = ?1"));
        if (!st)
            return std::nullopt;
        sqlite3_bind_int64(st.get(), 1, r.id);
        BindText(st.get(), 2, hold.holder);
        sqlite3_bind_int64(st.get(), 3, hold.until);
        if (sqlite3_step(st.get()) != SQLITE_DONE)
            return std::nullopt;
    }
    if (!tx.Commit())
        return std::nullopt;
    return r;
}

// Renews a hold by setting a new until, or gives it up when until is 0, which also clears
// reserved_by. Only the holder may do this, and only while the hold is still running
// (reserved_until > now). An expired hold gives NotFound, and the asker must fetch the repair
// again through NextRepairForSettlement.
WriteResult SqliteStorage::HoldRepair(const std::string& unit, const std::string& orderNumber, const RepairHold& hold)
{
    if (hold.holder.empty())
        return WriteResult::NotFound;
    std::lock_guard lock(m_lock);
    Statement st(Prepared("UPDATE repairs SET reserved_until = ?4, reserved_by = CASE WHEN ?4 = 0 THEN '' ELSE "
                          "reserved_by END WHERE unit = ?1 AND order_no = ?2 AND handed_out = 0 AND reserved_by = ?3 "
                          "AND reserved_until > ?5"));
    if (!st)
        return WriteResult::Failed;
    BindText(st.get(), 1, unit);
    BindText(st.get(), 2, orderNumber);
    BindText(st.get(), 3, hold.holder);
    sqlite3_bind_int64(st.get(), 4, hold.until);
    sqlite3_bind_int64(st.get(), 5, hold.now);
    if (sqlite3_step(st.get()) != SQLITE_DONE)
        return WriteResult::Failed;
    return sqlite3_changes(m_db) > 0 ? WriteResult::Done : WriteResult::NotFound;
}

WriteResult SqliteStorage::SettleRepair(const std::string& unit, const std::string& orderNumber,
                                        const RepairOwner& owner, const WriteKey& key)
{
    std::lock_guard lock(m_lock);
    Transaction tx(*this);
    if (!tx)
        return WriteResult::Failed;
    if (const KeyState state = CheckKey(key); state != KeyState::New)
        return state == KeyState::Applied ? WriteResult::Done : WriteResult::Failed;
    // The oldest matching repair that is not handed out is marked. A NULL campus or technician
    // accepts any. The reservation columns are not consulted here.
    Statement st(Prepared("UPDATE repairs SET handed_out = 1 WHERE id = (SELECT id FROM repairs WHERE unit = ?1 "
                          "AND order_no = ?2 AND handed_out = 0 AND (?3 IS NULL OR campus = ?3) AND "
                          "(?4 IS NULL OR technician = ?4) ORDER BY id LIMIT 1)"));
    if (!st)
        return WriteResult::Failed;
    BindText(st.get(), 1, unit);
    BindText(st.get(), 2, orderNumber);
    BindOptional(st.get(), 3, owner.campus);
    BindOptional(st.get(), 4, owner.technician);
    if (sqlite3_step(st.get()) != SQLITE_DONE)
        return WriteResult::Failed;
    // Zero changed rows means nothing matched, or the repair was already handed out. Either way
    // the key is not recorded and NotFound is returned.
    if (sqlite3_changes(m_db) == 0)
        return WriteResult::NotFound;
    if (!RecordKey(key))
        return WriteResult::Failed;
    return tx.Commit() ? WriteResult::Done : WriteResult::Failed;
}

// ---- consumables ------------------------------------------------------------------------------

namespace {

std::vector<Consumable> ReadConsumables(sqlite3_stmt* stmt)
{
    std::vector<Consumable> items;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        Consumable c;
        c.unit = ColumnText(stmt, 0);
        c.name = ColumnText(stmt, 1);
        c.price = ColumnText(stmt, 2);
        c.labour = ColumnText(stmt, 3);
        c.stock = ColumnText(stmt, 4);
        c.initials = ColumnText(stmt, 5);
        // The old catalogue has no campus column and its query reads six columns, so campus keeps
        // its default there. Queries of consumable_items add campus as the seventh column.
        if (sqlite3_column_count(stmt) > 6)
            c.campus = ColumnText(stmt, 6);
        items.push_back(std::move(c));
    }
    return items;
}

} // namespace

// The catalogue of an earlier server (one table keyed by unit and name as typed) becomes the
// units' shared records; a name kept in two widths is kept once, the half-width one first (the
// form the catalogue window submits, so the later edit).
bool SqliteStorage::MoveOldCatalogue()
{
    {
        // A database without the old table has nothing to move, and that counts as success.
        Statement probe(Prepared("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'consumables'"));
        if (!probe)
            return false;
        if (sqlite3_step(probe.get()) != SQLITE_ROW)
            return true;
    }
    Transaction tx(*this);
    if (!tx)
        return false;
    std::vector<Consumable> old;
    {
        sqlite3_stmt* read = nullptr;
        // The old table is dropped below, so its one-off read is compiled, used and finalized here
        // instead of going into the statement cache.
        if (sqlite3_prepare_v2(m_db, "SELECT unit, name, price, labour, stock, initials FROM consumables", -1, &read,
                               nullptr) != SQLITE_OK) {
            sqlite3_finalize(read);
            return false;
        }
        old = ReadConsumables(read);
        sqlite3_finalize(read);
    }
    // A name equal to its own key counts as half-width. Half-width names sort first, and within
    // each group names sort by text, so for two names sharing a key the half-width one is inserted
    // first.
    std::stable_sort(old.begin(), old.end(), [](const Consumable& a, const Consumable& b) {
        const bool aHalf = ConsumableNameKey(a.name) == a.name;
        const bool bHalf = ConsumableNameKey(b.name) == b.name;
        return aHalf != bHalf ? aHalf : a.name < b.name;
    });
    for (const Consumable& c : old) {
        // Old records become shared ones (campus ''). INSERT OR IGNORE keeps the first row for
        // each (unit, name_key) and drops later ones, so of a half-width and a full-width spelling
        // of the same name, only the half-width row remains.
        Statement st(Prepared("INSERT OR IGNORE INTO consumable_items(campus, unit, name_key, name, price, labour, "
                              "stock, initials) VALUES('', ?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
        if (!st)
            return false;
        BindText(st.get(), 1, c.unit);
        BindText(st.get(), 2, ConsumableNameKey(c.name));
        BindText(st.get(), 3, c.name);
        BindText(st.get(), 4, c.price);
        BindText(st.get(), 5, c.labour);
        BindText(st.get(), 6, c.stock);
        BindText(st.get(), 7, c.initials);
        if (sqlite3_step(st.get()) != SQLITE_DONE)
            return false;
    }
    // The drop and all the inserts commit together, so a failure leaves the old table in place and
    // the move runs again on the next open.
    return Exec("DROP TABLE consumables") && tx.Commit();
}

WriteResult SqliteStorage::SaveConsumable(const Consumable& item)
{
    std::lock_guard lock(m_lock);
    Transaction tx(*this);
    if (!tx)
        return WriteResult::Failed;
    // The key is the name's one-width form, so saving a name in either width updates the same
    // record. The stored name becomes the spelling of this latest save.
    Statement st(Prepared("INSERT INTO consumable_items(campus, unit, name_key, name, price, labour, stock, initials) "
                          "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT(campus, unit, name_key) DO UPDATE SET "
                          "name = excluded.name, price = excluded.price, labour = excluded.labour, "
                          "stock = excluded.stock, initials = excluded.initials"));
    if (!st)
        return WriteResult::Failed;
    BindText(st.get(), 1, item.campus);
    BindText(st.get(), 2, item.unit);
    BindText(st.get(), 3, ConsumableNameKey(item.name));
    BindText(st.get(), 4, item.name);
    BindText(st.get(), 5, item.price);
    BindText(st.get(), 6, item.labour);
    BindText(st.get(), 7, item.stock);
    BindText(st.get(), 8, item.initials);
    if (sqlite3_step(st.get()) != SQLITE_DONE)
        return WriteResult::Failed;
    return tx.Commit() ? WriteResult::Done : WriteResult::Failed;
}

std::optional<Consumable> SqliteStorage::FindConsumable(const std::string& campus, const std::string& unit,
                                                        const std::string& name)
{
    std::lock_guard lock(m_lock);
    // The campus's own record before the unit's shared one.
    Statement st(Prepared("SELECT unit, name, price, labour, stock, initials, campus FROM consumable_items "
                          "WHERE unit = ?2 AND name_key = ?3 AND campus IN (?1, '') ORDER BY campus = '' LIMIT 1"));
    if (!st)
        return std::nullopt;
    BindText(st.get(), 1, campus);
    BindText(st.get(), 2, unit);
    BindText(st.get(), 3, ConsumableNameKey(name));
    auto items = ReadConsumables(st.get());
    if (items.empty())
        return std::nullopt;
    return items.front();
}

// What campus ?1 of unit ?2 sees: its own records, and the shared ones it has none of its own for.
#define LANJIE_CATALOGUE_OF_CAMPUS                                                                                     \
    "SELECT unit, name, price, labour, stock, initials, campus FROM consumable_items c WHERE unit = ?2 "              \
    "AND (campus = ?1 OR (campus = '' AND NOT EXISTS (SELECT 1 FROM consumable_items d WHERE d.campus = ?1 AND "     \
    "d.unit = c.unit AND d.name_key = c.name_key)))"

std::vector<Consumable> SqliteStorage::Consumables(const std::string& campus, const std::string& unit)
{
    std::lock_guard lock(m_lock);
    // The list is sorted by initials without regard to case, then by name.
    Statement st(Prepared(LANJIE_CATALOGUE_OF_CAMPUS " ORDER BY lower(initials), name"));
    if (!st)
        return {};
    BindText(st.get(), 1, campus);
    BindText(st.get(), 2, unit);
    return ReadConsumables(st.get());
}

std::vector<Consumable> SqliteStorage::SearchConsumables(const std::string& campus, const std::string& unit,
                                                         const std::string& keyword)
{
    std::lock_guard lock(m_lock);
    // instr() rather than LIKE: the keyword is plain text, its "%" and "_" are not wildcards. Names
    // are compared in one width.
    Statement st(Prepared(LANJIE_CATALOGUE_OF_CAMPUS " AND (instr(name_key, ?3) > 0 OR "
                                                     "instr(lower(initials), lower(?3)) > 0) "
                                                     "ORDER BY name_key <> ?3, lower(initials), name"));
    if (!st)
        return {};
    BindText(st.get(), 1, campus);
    BindText(st.get(), 2, unit);
    BindText(st.get(), 3, ConsumableNameKey(keyword));
    return ReadConsumables(st.get());
}

#undef LANJIE_CATALOGUE_OF_CAMPUS

} // namespace lanjie::server
