/*
 * Stores users, orders, repairs and the consumable catalogue in PostgreSQL through libpq. A small
 * pool hands out connections through Acquire and Release, wrapped in Lease, and each connection
 * prepares its named statements on first use. WithConnection borrows a connection for one unit of
 * work and retries once if that connection turns out dead before anything was done. Keyed writes
 * go through OnceWithKey, which records the key in the same transaction as the change. Open
 * connects, brings the schema up to date from kMigrations under an advisory lock, and seeds the
 * pool with that first connection.
 */
#include "PgStorage.h"

#include "WireText.h"

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iostream>
#include <set>

namespace lanjie::server {
namespace {

// The catalogue step's SQL: translate() turns names into the one width ConsumableNameKey uses.
const std::string& CatalogueStep()
{
    // Builds two equal-length character lists for translate(). The first holds the full-width
    // forms U+FF01 to U+FF5E, each encoded as three UTF-8 bytes. The second holds their ASCII
    // counterparts 0x21 to 0x7E, found by subtracting 0xFEE0 (U+FF21 becomes 0x41, "A").
    static const std::string step = [] {
        std::string full;
        std::string half;
        for (unsigned code = 0xFF01; code <= 0xFF5E; ++code) {
            full += static_cast<char>(0xE0 | (code >> 12));
            full += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            full += static_cast<char>(0x80 | (code & 0x3F));
            const char ascii = static_cast<char>(code - 0xFEE0);
            // The apostrophe is doubled because half ends up inside a quoted SQL literal.
            half += ascii == '\'' ? std::string("''") : std::string(1, ascii);
        }
        // One more pair maps this three-byte character to a plain space, so both lists keep the
        // same character count.
        full += "\xE3\x80\x80";
        half += ' ';
        // Rows of the old table become shared ones (campus ''). DISTINCT ON keeps one row per unit
        // and translated key, preferring a name that already equals its key, then the smallest
        // name.
        return R"sql(
CREATE TABLE consumable_items(
    campus TEXT COLLATE "C" NOT NULL,
    unit TEXT COLLATE "C" NOT NULL,
    name_key TEXT COLLATE "C" NOT NULL,
    name TEXT COLLATE "C" NOT NULL,
    price TEXT NOT NULL,
    labour TEXT NOT NULL,
    stock TEXT NOT NULL,
    initials TEXT COLLATE "C" NOT NULL,
    PRIMARY KEY(campus, unit, name_key));
INSERT INTO consumable_items(campus, unit, name_key, name, price, labour, stock, initials)
SELECT DISTINCT ON (unit, k) '', unit, k, name, price, labour, stock, initials
FROM (SELECT c.*, translate(name, ')sql" +
               full + "', '" + half + R"sql(') AS k FROM consumables c) AS named
ORDER BY unit, k, (name = k) DESC, name;
DROP TABLE consumables;
)sql";
    }();
    return step;
}

// Each step takes the schema from the version before it to its own; a step is never changed once
// released, a later change becomes a new step. Texts compare byte by byte (COLLATE "C"), as on
// SQLite, whatever the database's locale: the day and month ranges below rely on it.
const std::vector<const char*> kMigrations = {
    R"sql(
CREATE TABLE users(
    account TEXT COLLATE "C" PRIMARY KEY,
    name TEXT NOT NULL,
    password_hash TEXT NOT NULL,
    level INTEGER NOT NULL,
    campus TEXT NOT NULL,
    unit TEXT NOT NULL);
CREATE TABLE orders(
    id BIGSERIAL PRIMARY KEY,
    call_time TEXT COLLATE "C" NOT NULL,
    call_key BIGINT NOT NULL,
    department TEXT NOT NULL,
    phone TEXT COLLATE "C" NOT NULL,
    location TEXT NOT NULL,
    content TEXT NOT NULL,
    campus TEXT COLLATE "C" NOT NULL,
    unit TEXT COLLATE "C" NOT NULL,
    technician TEXT COLLATE "C",
    dispatch_time TEXT COLLATE "C",
    dispatch_key BIGINT,
    order_no TEXT COLLATE "C",
    completion_time TEXT);
CREATE INDEX orders_day ON orders(campus, unit, call_time);
CREATE INDEX orders_unit_call ON orders(unit, call_time);
CREATE INDEX orders_unit_number ON orders(unit, order_no);
CREATE INDEX orders_open_by_phone ON orders(phone) WHERE completion_time IS NULL;
CREATE INDEX orders_technician ON orders(technician, dispatch_time);
CREATE TABLE repairs(
    id BIGSERIAL PRIMARY KEY,
    order_no TEXT NOT NULL,
    campus TEXT COLLATE "C" NOT NULL,
    unit TEXT COLLATE "C" NOT NULL,
    department TEXT COLLATE "C" NOT NULL,
    technician TEXT NOT NULL,
    date TEXT NOT NULL,
    signature TEXT NOT NULL,
    handed_out BOOLEAN NOT NULL DEFAULT FALSE);
CREATE INDEX repairs_waiting ON repairs(campus, unit, id) WHERE NOT handed_out;
CREATE TABLE repair_materials(
    repair_id BIGINT NOT NULL REFERENCES repairs(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    name TEXT NOT NULL,
    quantity TEXT NOT NULL,
    PRIMARY KEY(repair_id, position));
CREATE TABLE consumables(
    unit TEXT COLLATE "C" NOT NULL,
    name TEXT COLLATE "C" NOT NULL,
    price TEXT NOT NULL,
    labour TEXT NOT NULL,
    stock TEXT NOT NULL,
    initials TEXT COLLATE "C" NOT NULL,
    PRIMARY KEY(unit, name));
-- A dispatch in one call: two dispatches of one unit and call time take turns (the lock), and the
-- second, whose statement starts after the first committed, picks the order the first left.
CREATE FUNCTION lanjie_dispatch(p_unit TEXT, p_call_time TEXT, p_technician TEXT, p_dispatch_time TEXT,
                                p_dispatch_key BIGINT, p_order_no TEXT) RETURNS BIGINT
LANGUAGE plpgsql AS $$
DECLARE
    target BIGINT;
BEGIN
    PERFORM pg_advisory_xact_lock(hashtextextended(p_unit || chr(31) || p_call_time, 1));
    UPDATE orders SET technician = p_technician, dispatch_time = p_dispatch_time, dispatch_key = p_dispatch_key,
                      order_no = p_order_no
     WHERE id = (SELECT id FROM orders WHERE unit = p_unit AND call_time = p_call_time
                  ORDER BY technician IS NOT NULL, CASE WHEN technician IS NULL THEN id ELSE -id END LIMIT 1)
    RETURNING id INTO target;
    RETURN target;
END
$$;
)sql",
    // Orders of one unit that share a call time (or a number) are told apart by the fields a
    // workstation sends along: each one given must equal the stored field, or that field as a
    // synchronisation reply writes it (FieldText). The first dispatch function stays for servers
    // of the version before, which may still run against this database.
    R"sql(
CREATE FUNCTION lanjie_fits(stored TEXT, sent TEXT) RETURNS BOOLEAN
LANGUAGE sql IMMUTABLE AS $$
    SELECT sent IS NULL OR stored = sent
        OR replace(replace(replace(replace(stored, '~', '～'), '|', '｜'), '<br>', '＜br>'), '<>', '＜>') = sent
$$;
CREATE FUNCTION lanjie_dispatch_matching(p_unit TEXT, p_call_time TEXT, p_technician TEXT, p_dispatch_time TEXT,
                                         p_dispatch_key BIGINT, p_order_no TEXT, p_phone TEXT, p_department TEXT,
                                         p_location TEXT, p_content TEXT) RETURNS BIGINT
LANGUAGE plpgsql AS $$
DECLARE
    target BIGINT;
BEGIN
    PERFORM pg_advisory_xact_lock(hashtextextended(p_unit || chr(31) || p_call_time, 1));
    UPDATE orders SET technician = p_technician, dispatch_time = p_dispatch_time, dispatch_key = p_dispatch_key,
                      order_no = p_order_no
     WHERE id = (SELECT id FROM orders WHERE unit = p_unit AND call_time = p_call_time
                    AND lanjie_fits(phone, p_phone) AND lanjie_fits(department, p_department)
                    AND lanjie_fits(location, p_location) AND lanjie_fits(content, p_content)
                  ORDER BY technician IS NOT NULL, CASE WHEN technician IS NULL THEN id ELSE -id END LIMIT 1)
    RETURNING id INTO target;
    RETURN target;
END
$$;
)sql",
    R"sql(
ALTER TABLE users ADD COLUMN technician TEXT NOT NULL DEFAULT '';
)sql",
    R"sql(
CREATE FUNCTION lanjie_dispatch_in_campus(p_unit TEXT, p_call_time TEXT, p_technician TEXT, p_dispatch_time TEXT,
                                          p_dispatch_key BIGINT, p_order_no TEXT, p_phone TEXT, p_department TEXT,
                                          p_location TEXT, p_content TEXT, p_campus TEXT) RETURNS BIGINT
LANGUAGE plpgsql AS $$
DECLARE
    target BIGINT;
BEGIN
    PERFORM pg_advisory_xact_lock(hashtextextended(p_unit || chr(31) || p_call_time, 1));
    UPDATE orders SET technician = p_technician, dispatch_time = p_dispatch_time, dispatch_key = p_dispatch_key,
                      order_no = p_order_no
     WHERE id = (SELECT id FROM orders WHERE unit = p_unit AND call_time = p_call_time
                    AND (p_campus IS NULL OR campus = p_campus)
                    AND lanjie_fits(phone, p_phone) AND lanjie_fits(department, p_department)
                    AND lanjie_fits(location, p_location) AND lanjie_fits(content, p_content)
                  ORDER BY technician IS NOT NULL, CASE WHEN technician IS NULL THEN id ELSE -id END LIMIT 1)
    RETURNING id INTO target;
    RETURN target;
END
$$;
)sql",
    // Keys of applied changes (a change that comes again with its key is not applied twice), the
    // reservation of a repair handed out for settlement, and the last order number handed out for
    // each campus and day.
    R"sql(
CREATE TABLE applied_writes(
    account TEXT COLLATE "C" NOT NULL,
    write_key TEXT COLLATE "C" NOT NULL,
    applied_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    PRIMARY KEY(account, write_key));
CREATE INDEX applied_writes_age ON applied_writes(applied_at);
ALTER TABLE repairs ADD COLUMN reserved_by TEXT COLLATE "C" NOT NULL DEFAULT '';
ALTER TABLE repairs ADD COLUMN reserved_until BIGINT NOT NULL DEFAULT 0;
CREATE TABLE order_numbers(
    campus TEXT COLLATE "C" NOT NULL,
    day TEXT COLLATE "C" NOT NULL,
    last BIGINT NOT NULL,
    PRIMARY KEY(campus, day));
)sql",
    // The catalogue per campus, one record a name whatever the width of its letters: records of
    // earlier versions become the unit's shared ones, a name kept twice in two widths once (the
    // half-width one, the form the catalogue window submits).
    CatalogueStep().c_str(),
};

// Taken by every server bringing the schema up to date, so two starting at once take turns.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(7461626)";

// A named statement. The name keys its preparation on each connection, so two Sql values must not
// share a name with different texts.
struct Sql
{
    const char* name;
    const char* text;
    // A write that commits by itself: when its connection breaks, it may have been stored or
    // not, so it is never sent again (that could store it twice).
    bool commitsAlone = false;
};

// The twelve columns, in the order ReadOrders reads them by index.
#define LANJIE_ORDER_COLUMNS                                                                                           \
    "id, call_time, department, phone, location, content, campus, unit, technician, dispatch_time, order_no, "         \
    "completion_time"

// coalesce answers 0 for an empty schema_version table, which Migrate treats as a database with no
// schema yet.
constexpr Sql kReadSchemaVersion{"schema_version", "SELECT coalesce(max(version), 0) FROM schema_version"};
constexpr Sql kSetSchemaVersion{"set_schema_version", "INSERT INTO schema_version(version) VALUES($1)"};
// An upsert: adding an existing account replaces every stored field, the password hash included.
constexpr Sql kAddUser{"add_user",
                       "INSERT INTO users(account, name, password_hash, level, campus, unit, technician) "
                       "VALUES($1, $2, $3, $4, $5, $6, $7) ON CONFLICT(account) DO UPDATE SET "
                       "name = excluded.name, password_hash = excluded.password_hash, "
                       "level = excluded.level, campus = excluded.campus, unit = excluded.unit, "
                       "technician = excluded.technician",
                       true};
// The columns are in the order of User's fields, as FindUser builds it.
constexpr Sql kFindUser{"find_user", "SELECT account, name, password_hash, level, campus, unit, technician FROM users "
                                     "WHERE account = $1"};
// call_key and dispatch_key are the numeric forms of the time texts, and the listings sort by
// them.
constexpr Sql kAddOrder{"add_order",
                        "INSERT INTO orders(call_time, call_key, department, phone, location, content, campus, unit, "
                        "technician, dispatch_time, dispatch_key, order_no, completion_time) "
                        "VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)",
                        true};
// Many orders in one statement: one array per column, rows in the arrays' order.
constexpr Sql kAddOrderRows{"add_order_rows",
                            "INSERT INTO orders(call_time, call_key, department, phone, location, content, campus, "
                            "unit, technician, dispatch_time, dispatch_key, order_no, completion_time) "
                            "SELECT a, b, c, d, e, f, g, h, i, j, k, l, m FROM unnest($1::text[], $2::bigint[], "
                            "$3::text[], $4::text[], $5::text[], $6::text[], $7::text[], $8::text[], $9::text[], "
                            "$10::text[], $11::bigint[], $12::text[], $13::text[]) WITH ORDINALITY "
                            "AS t(a, b, c, d, e, f, g, h, i, j, k, l, m, n) ORDER BY n"};
// Lists the open orders of one phone, oldest call first by call_key, with id breaking ties.
constexpr Sql kUnfinished{"unfinished", "SELECT " LANJIE_ORDER_COLUMNS " FROM orders WHERE phone = $1 AND "
                                        "completion_time IS NULL ORDER BY call_key, id LIMIT $2::bigint"};
// One call, so one round trip; NULL when the unit has no order of that call time.
constexpr Sql kDispatch{"dispatch", "SELECT lanjie_dispatch_in_campus($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)",
                        true};
// NULLS LAST: an order never dispatched ranks below every dispatched one, as on SQLite.
constexpr Sql kComplete{"complete",
                        "UPDATE orders SET completion_time = $3 WHERE id = (SELECT id FROM orders WHERE "
                        "unit = $1 AND order_no = $2 AND ($4::text IS NULL OR call_time = $4) AND "
                        "lanjie_fits(phone, $5) AND lanjie_fits(department, $6) AND lanjie_fits(location, $7) AND "
                        "lanjie_fits(content, $8) AND ($9::text IS NULL OR campus = $9) AND "
                        "($10::text IS NULL OR technician = $10) "
                        "ORDER BY dispatch_key DESC NULLS LAST, id DESC LIMIT 1)",
                        true};
// ESCAPE '': a backslash in the pattern is a plain character, as in SQLite's LIKE.
constexpr Sql kMatching{"matching", "SELECT " LANJIE_ORDER_COLUMNS " FROM orders WHERE campus = $1 AND unit = $2 AND "
                                    "call_time >= $3 AND call_time < $4 AND call_time LIKE $5 ESCAPE '' "
                                    "ORDER BY call_key, id LIMIT $6::bigint"};
// This form is used when the pattern's literal prefix has no upper bound (PrefixEnd gives
// nothing), so only LIKE narrows the rows.
constexpr Sql kMatchingAll{"matching_all", "SELECT " LANJIE_ORDER_COLUMNS " FROM orders WHERE campus = $1 AND "
                                           "unit = $2 AND call_time LIKE $3 ESCAPE '' ORDER BY call_key, id "
                                           "LIMIT $4::bigint"};
// Lists the orders dispatched to a technician whose dispatch_time lies between a month text and
// its PrefixEnd, that is, every dispatch time that starts with the month text.
constexpr Sql kTechnician{"technician", "SELECT " LANJIE_ORDER_COLUMNS " FROM orders WHERE technician = $1 AND "
                                        "dispatch_time >= $2 AND dispatch_time < $3 ORDER BY dispatch_key, id "
                                        "LIMIT $4::bigint"};
constexpr Sql kFindOrder{"find_order", "SELECT " LANJIE_ORDER_COLUMNS " FROM orders WHERE id = $1"};
// Completes an order only if it is still open and dispatched to this technician in this campus and
// unit. When no row changes, the caller answers NotFound.
constexpr Sql kCompleteAssigned{"complete_assigned",
                                "UPDATE orders SET completion_time = $5 WHERE id = $1 AND technician = $2 AND "
                                "campus = $3 AND unit = $4 AND completion_time IS NULL",
                                true};
constexpr Sql kOrderCount{"order_count", "SELECT count(*) FROM orders"};
// RETURNING id gives the new row's key, which each material row then references.
constexpr Sql kAddRepair{"add_repair", "INSERT INTO repairs(order_no, campus, unit, department, technician, date, "
                                       "signature, handed_out) VALUES($1, $2, $3, $4, $5, $6, $7, $8) RETURNING id"};
// position numbers the materials, so kMaterials returns them in the order given.
constexpr Sql kAddMaterial{"add_material",
                           "INSERT INTO repair_materials(repair_id, position, name, quantity) VALUES($1, $2, $3, $4)"};
// FOR UPDATE SKIP LOCKED: a repair another server is handing out right now is passed over, not
// waited for; $4 empty only looks, reservations aside.
constexpr Sql kWaitingRepair{"waiting_repair",
                             "SELECT id, order_no, campus, unit, department, technician, date, signature FROM repairs "
                             "WHERE campus = $1 AND unit = $2 AND NOT handed_out AND ($3::text IS NULL OR "
                             "department = $3) AND ($4 = '' OR reserved_by = $4 OR reserved_by = '' OR "
                             "reserved_until <= $5::bigint) AND ($6::text IS NULL OR technician = $6) "
                             "ORDER BY ($4 <> '' AND reserved_by = $4) DESC, id LIMIT 1 FOR UPDATE SKIP LOCKED"};
// This is not a write on its own: NextRepairForSettlement runs it inside the transaction that
// found the repair.
constexpr Sql kReserveRepair{"reserve_repair",
                             "UPDATE repairs SET reserved_by = $2, reserved_until = $3 WHERE id = $1"};
// Extends a reservation, or with until 0 ends it and clears its holder. Only the current holder
// may do this, and only before the reservation has run out, so a lapsed reservation cannot be
// revived.
constexpr Sql kHoldRepair{"hold_repair",
                          "UPDATE repairs SET reserved_until = $4, reserved_by = CASE WHEN $4::bigint = 0 THEN '' "
                          "ELSE reserved_by END WHERE unit = $1 AND order_no = $2 AND NOT handed_out AND "
                          "reserved_by = $3 AND reserved_until > $5::bigint",
                          true};
// FOR UPDATE locks any existing row for the rest of AddRepair's transaction.
constexpr Sql kRepairExists{"repair_exists",
                            "SELECT 1 FROM repairs WHERE campus = $1 AND unit = $2 AND order_no = $3 FOR UPDATE"};
// Two servers adding a repair of one order take turns, so the second sees the first's.
constexpr Sql kLockRepairNumber{"lock_repair_number",
                                "SELECT pg_advisory_xact_lock(hashtextextended($1 || chr(31) || $2 || chr(31) || $3, 3))"};
constexpr Sql kMaterials{"materials",
                         "SELECT name, quantity FROM repair_materials WHERE repair_id = $1 ORDER BY position"};
// The outer "NOT handed_out" is checked again on the row a concurrent settlement has just
// written, so one repair is reported settled once.
constexpr Sql kSettle{"settle",
                      "UPDATE repairs SET handed_out = TRUE WHERE id = (SELECT id FROM repairs WHERE unit = $1 "
                      "AND order_no = $2 AND NOT handed_out AND ($3::text IS NULL OR campus = $3) AND "
                      "($4::text IS NULL OR technician = $4) ORDER BY id LIMIT 1) AND NOT handed_out",
                      true};
// Taken first in a keyed change's transaction: no row inserted means the key was applied before
// (a concurrent try with the same key waits here until the first one commits or rolls back).
constexpr Sql kRecordKey{"record_key",
                         "INSERT INTO applied_writes(account, write_key) VALUES($1, $2) ON CONFLICT DO NOTHING"};
// $1 is a count of days. applied_at defaults to now() when a key is recorded.
constexpr Sql kPruneKeys{"prune_keys", "DELETE FROM applied_writes WHERE applied_at < now() - make_interval(days => $1)"};
// Servers handing out a campus's numbers of one day take turns (the lock lasts the transaction).
constexpr Sql kLockNumbers{"lock_numbers", "SELECT pg_advisory_xact_lock(hashtextextended($1 || chr(31) || $2, 2))"};
// No row means the counter for that campus and day has not been used yet.
constexpr Sql kLastNumber{"last_number", "SELECT last FROM order_numbers WHERE campus = $1 AND day = $2"};
// Selects every order number of the campus that contains the day text anywhere. NextOrderNumbers
// then filters them with OrderNumberSequence.
constexpr Sql kNumbersOfDay{"numbers_of_day", "SELECT order_no FROM orders WHERE campus = $1 AND order_no LIKE $2"};
// Stores the last number handed out. The first call of a day inserts the row, and later calls
// overwrite it.
constexpr Sql kSetLastNumber{"set_last_number",
                             "INSERT INTO order_numbers(campus, day, last) VALUES($1, $2, $3) "
                             "ON CONFLICT(campus, day) DO UPDATE SET last = excluded.last"};
// Records are keyed by campus, unit and the name's ConsumableNameKey, so two names with one key
// share a record and the later save overwrites the displayed name.
constexpr Sql kSaveConsumable{"save_consumable",
                              "INSERT INTO consumable_items(campus, unit, name_key, name, price, labour, stock, "
                              "initials) VALUES($1, $2, $3, $4, $5, $6, $7, $8) "
                              "ON CONFLICT(campus, unit, name_key) DO UPDATE SET name = excluded.name, "
                              "price = excluded.price, labour = excluded.labour, stock = excluded.stock, "
                              "initials = excluded.initials",
                              true};
// What campus $1 of unit $2 sees: its own records, and the shared ones it has none of its own for.
#define LANJIE_CATALOGUE_OF_CAMPUS                                                                                     \
    "SELECT unit, name, price, labour, stock, initials, campus, name_key FROM consumable_items c WHERE unit = $2 "     \
    "AND (campus = $1 OR (campus = '' AND NOT EXISTS (SELECT 1 FROM consumable_items d WHERE d.campus = $1 AND "     \
    "d.unit = c.unit AND d.name_key = c.name_key)))"
// ORDER BY campus = '' puts the campus's own record before the shared one, so the shared one is
// used only when no own record exists.
constexpr Sql kFindConsumable{"find_consumable",
                              "SELECT unit, name, price, labour, stock, initials, campus FROM consumable_items "
                              "WHERE unit = $2 AND name_key = $3 AND campus IN ($1, '') ORDER BY campus = '' LIMIT 1"};
// Sorted by initials regardless of case, then by name.
constexpr Sql kConsumables{"consumables", LANJIE_CATALOGUE_OF_CAMPUS " ORDER BY lower(initials), name"};
// strpos() rather than LIKE: the keyword is plain text, its "%" and "_" are not wildcards. Names
// are compared in one width ($3 is the keyword's ConsumableNameKey).
constexpr Sql kSearchConsumables{"search_consumables",
                                 LANJIE_CATALOGUE_OF_CAMPUS " AND (strpos(name_key, $3) > 0 OR "
                                                            "strpos(lower(initials), lower($3)) > 0) "
                                                            "ORDER BY name_key <> $3, lower(initials), name"};
#undef LANJIE_CATALOGUE_OF_CAMPUS

#undef LANJIE_ORDER_COLUMNS

// Result frees a PGresult with PQclear when it goes out of scope. A null Result stands for a
// failed statement.
struct ResultDeleter
{
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// A parameter: text, or SQL NULL.
using Param = std::optional<std::string>;

// The LIMIT of every listing.
Param Listed()
{
    // The limit is sent as text like every other parameter, and the statements cast it to bigint.
    return std::to_string(kMaxListedOrders);
}

std::string LiteralPrefix(const std::string& pattern)
{
    // Keeps everything before the first LIKE wildcard: "AB%C" gives "AB", and a pattern without
    // wildcards is its own prefix.
    return pattern.substr(0, pattern.find_first_of("%_"));
}

// The smallest text above every text that starts with prefix (byte order, which is code point
// order for UTF-8): the prefix with its last character's code point raised by one. Nothing when
// no such text exists (empty prefix, or only U+10FFFF characters).
std::optional<std::string> PrefixEnd(std::string prefix)
{
    // A character that cannot be raised is dropped and the one before it is tried instead: for "a"
    // followed by U+10FFFF the answer is "b".
    while (!prefix.empty()) {
        // The start of the last character.
        std::size_t start = prefix.size() - 1;
        // Steps back over continuation bytes (10xxxxxx) to the lead byte.
        while (start > 0 && (static_cast<unsigned char>(prefix[start]) & 0xC0) == 0x80)
            --start;
        const auto* p = reinterpret_cast<const unsigned char*>(prefix.data()) + start;
        const std::size_t length = prefix.size() - start;
        char32_t c = 0;
        // Decodes the lead byte's payload bits and six bits from each continuation byte.
        if (length == 1)
            c = p[0];
        else if (length == 2)
            c = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
        else if (length == 3)
            c = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
        else
            c = ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
        prefix.resize(start);
        if (c >= 0x10FFFF)
            continue;
        ++c;
        // Raising U+D7FF would land on a surrogate, which UTF-8 cannot carry, so the next valid
        // character, U+E000, is used.
        if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xE000;
        // Re-encodes the raised character: "ab" gives "ac", and "zy" followed by U+007F gives "zy"
        // followed by U+0080, written as the two bytes C2 80.
        if (c < 0x80) {
            prefix += static_cast<char>(c);
        } else if (c < 0x800) {
            prefix += static_cast<char>(0xC0 | (c >> 6));
            prefix += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            prefix += static_cast<char>(0xE0 | (c >> 12));
            prefix += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            prefix += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            prefix += static_cast<char>(0xF0 | (c >> 18));
            prefix += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            prefix += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            prefix += static_cast<char>(0x80 | (c & 0x3F));
        }
        return prefix;
    }
    return std::nullopt;
}

// One element of an array literal: quoted, with its quotes and backslashes escaped.
void AppendElement(std::string& array, const std::optional<std::string>& value)
{
    // The literal starts as "{", so every element after the first is preceded by a comma.
    array += array.size() > 1 ? "," : "";
    if (!value) {
        // A bare NULL is SQL NULL inside an array literal, whereas a quoted "NULL" would be the
        // text.
        array += "NULL";
        return;
    }
    array += '"';
    // Example: the text a"b\c becomes "a\"b\\c" in the literal.
    for (char ch : *value) {
        if (ch == '"' || ch == '\\')
            array += '\\';
        array += ch;
    }
    array += '"';
}

std::string Text(const PGresult* r, int row, int column)
{
    return std::string(PQgetvalue(r, row, column), static_cast<std::size_t>(PQgetlength(r, row, column)));
}

std::optional<std::string> OptionalText(const PGresult* r, int row, int column)
{
    if (PQgetisnull(r, row, column))
        return std::nullopt;
    return Text(r, row, column);
}

void ReadOrders(const PGresult* r, const OrderVisitor& visit)
{
    // One Order is reused for every row. The visitor sees each row only during its call and must
    // copy whatever it keeps.
    Order o;
    const int rows = PQntuples(r);
    for (int i = 0; i < rows; ++i) {
        // Columns follow LANJIE_ORDER_COLUMNS. id is the primary key and never NULL, so stoll
        // always sees a number.
        o.id = std::stoll(PQgetvalue(r, i, 0));
        o.callTime.assign(PQgetvalue(r, i, 1), static_cast<std::size_t>(PQgetlength(r, i, 1)));
        o.department.assign(PQgetvalue(r, i, 2), static_cast<std::size_t>(PQgetlength(r, i, 2)));
        o.phone.assign(PQgetvalue(r, i, 3), static_cast<std::size_t>(PQgetlength(r, i, 3)));
        o.location.assign(PQgetvalue(r, i, 4), static_cast<std::size_t>(PQgetlength(r, i, 4)));
        o.content.assign(PQgetvalue(r, i, 5), static_cast<std::size_t>(PQgetlength(r, i, 5)));
        o.campus.assign(PQgetvalue(r, i, 6), static_cast<std::size_t>(PQgetlength(r, i, 6)));
        o.unit.assign(PQgetvalue(r, i, 7), static_cast<std::size_t>(PQgetlength(r, i, 7)));
        // The four columns that may be NULL become empty optionals rather than empty texts.
        o.technician = OptionalText(r, i, 8);
        o.dispatchTime = OptionalText(r, i, 9);
        o.orderNumber = OptionalText(r, i, 10);
        o.completionTime = OptionalText(r, i, 11);
        visit(o);
    }
}

std::vector<Consumable> ReadConsumables(const PGresult* r)
{
    std::vector<Consumable> items;
    // The brace order follows Consumable's members, so column 1 (name) comes before column 0
    // (unit). The catalogue statements' eighth column, name_key, is not read.
    for (int i = 0; i < PQntuples(r); ++i)
        items.push_back(
            {Text(r, i, 1), Text(r, i, 0), Text(r, i, 2), Text(r, i, 3), Text(r, i, 4), Text(r, i, 5), Text(r, i, 6)});
    return items;
}

} // namespace

// One connection and the statements already prepared on it.
class PgStorage::Connection
{
public:
    // Takes ownership of the PGconn. The destructor finishes it even when the connection never
    // came up.
    explicit Connection(PGconn* conn) : m_conn(conn) {}
    ~Connection() { PQfinish(m_conn); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Alive() const { return PQstatus(m_conn) == CONNECTION_OK; }
    // Reads what the server sent while the connection lay idle, without waiting: a connection the
    // server closed (restart, terminated session) shows up dead here rather than on the next write.
    // Twice: a closing server sends its farewell first, and the end of the stream shows up on the
    // read after it.
    bool StillAlive() { return PQconsumeInput(m_conn) == 1 && PQconsumeInput(m_conn) == 1 && Alive(); }
    PGconn* get() const { return m_conn; }
    // Statements that completed since the connection was lent out.
    int completed = 0;
    // A write that commits by itself was sent since the connection was lent out.
    bool sentAlone = false;

    // A statement without parameters (transaction control, schema); false on failure.
    bool Command(const char* sql, const char* expectedTag = nullptr)
    {
        // PQexec sends the text as one simple query, so a migration step made of several
        // statements runs here in a single call.
        Result r(PQexec(m_conn, sql));
        if (!r || (PQresultStatus(r.get()) != PGRES_COMMAND_OK && PQresultStatus(r.get()) != PGRES_TUPLES_OK)) {
            Report(r.get());
            return false;
        }
        // A COMMIT of a transaction that failed answers "ROLLBACK", with a success status.
        if (expectedTag && std::strcmp(PQcmdStatus(r.get()), expectedTag) != 0)
            return false;
        // completed lets WithConnection tell whether anything reached the server before a break.
        ++completed;
        return true;
    }

    // A prepared statement (prepared on this connection at first use); nothing on failure.
    Result Run(const Sql& sql, std::initializer_list<Param> params)
    {
        // Marked before sending, so even a write whose answer never arrives blocks
        // WithConnection's retry.
        if (sql.commitsAlone)
            sentAlone = true;
        // Each statement is prepared once per connection. Parameter types are left to the server
        // to infer (nullptr); the ::bigint and ::text casts in the texts settle the types where
        // inference needs them.
        if (!m_prepared.count(sql.name)) {
            Result prepared(PQprepare(m_conn, sql.name, sql.text, static_cast<int>(params.size()), nullptr));
            if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
                Report(prepared.get());
                return nullptr;
            }
            m_prepared.insert(sql.name);
        }
        std::vector<const char*> values;
        values.reserve(params.size());
        for (const Param& p : params)
            values.push_back(p ? p->c_str() : nullptr);
        // All parameters and results travel as text (null length and format arrays, result format
        // 0).
        Result r(PQexecPrepared(m_conn, sql.name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0));
        if (!r || (PQresultStatus(r.get()) != PGRES_COMMAND_OK && PQresultStatus(r.get()) != PGRES_TUPLES_OK)) {
            Report(r.get());
            return nullptr;
        }
        ++completed;
        return r;
    }

private:
    void Report(const PGresult* r) const
    {
        // Without a result, the message comes from the connection itself.
        const char* message = r ? PQresultErrorMessage(r) : PQerrorMessage(m_conn);
        std::cerr << "lanjie-server: database: " << (message && *message ? message : "no answer\n") << std::flush;
    }

    PGconn* m_conn;
    std::set<std::string, std::less<>> m_prepared;
};

// A connection borrowed from the pool, given back (or dropped when dead) on destruction.
class PgStorage::Lease
{
public:
    Lease(PgStorage& pool, std::unique_ptr<Connection> c) : m_pool(pool), m_connection(std::move(c)) {}
    // A moved-from Lease holds no connection, so its destructor releases nothing.
    Lease(Lease&& other) noexcept = default;
    ~Lease()
    {
        if (m_connection)
            m_pool.Release(std::move(m_connection));
    }
    Connection* operator->() const { return m_connection.get(); }
    Connection& operator*() const { return *m_connection; }
    explicit operator bool() const { return m_connection != nullptr; }

private:
    PgStorage& m_pool;
    std::unique_ptr<Connection> m_connection;
};

// One transaction: rolled back on destruction unless Commit() succeeded.
class PgStorage::Transaction
{
public:
    // m_open is false when BEGIN fails, and callers check this through operator bool before
    // running anything.
    explicit Transaction(Connection& c) : m_connection(c), m_open(c.Command("BEGIN")) {}
    ~Transaction()
    {
        // A dead connection is not asked to roll back. Release closes it anyway.
        if (m_open && m_connection.Alive())
            m_connection.Command("ROLLBACK");
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    explicit operator bool() const { return m_open; }
    bool Commit()
    {
        // Only the tag "COMMIT" counts as success. m_open is cleared either way, so the destructor
        // sends no ROLLBACK.
        const bool committed = m_connection.Command("COMMIT", "COMMIT");
        m_open = false;
        return committed;
    }

private:
    Connection& m_connection;
    bool m_open;
};

// A pool size of 0 is taken as 1.
PgStorage::PgStorage(std::string conninfo, std::size_t poolSize)
    : m_conninfo(std::move(conninfo)), m_poolSize(poolSize == 0 ? 1 : poolSize)
{
}

PgStorage::~PgStorage() = default;

// Returns null with error set when connecting or migrating fails. The storage is usable only after
// both succeed.
std::unique_ptr<PgStorage> PgStorage::Open(const std::string& conninfo, std::size_t poolSize, std::string* error)
{
    std::unique_ptr<PgStorage> storage(new PgStorage(conninfo, poolSize));
    // The first connection both migrates the schema and becomes the pool's first idle connection.
    auto first = storage->Connect(error);
    if (!first)
        return nullptr;
    const char* host = PQhost(first->get());
    const std::string hostText = host && *host ? host : "localhost";
    // A host that starts with "/" is a socket directory, so it is shown without a port.
    storage->m_where = std::string("PostgreSQL database ") + PQdb(first->get()) + " at " +
                       (hostText.front() == '/' ? hostText : hostText + ":" + PQport(first->get()));
    if (!storage->Migrate(*first, error))
        return nullptr;
    // Keys of changes applied long ago will not come again.
    first->Run(kPruneKeys, {std::to_string(kAppliedKeyDays)});
    // m_open counts the first connection, which Release then files as idle.
    storage->m_open = 1;
    storage->Release(std::move(first));
    return storage;
}

std::string PgStorage::Where() const
{
    return m_where;
}

std::unique_ptr<PgStorage::Connection> PgStorage::Connect(std::string* error)
{
    // PQconnectdb returns an object even when connecting fails. Only a null object means memory
    // ran out.
    auto connection = std::make_unique<Connection>(PQconnectdb(m_conninfo.c_str()));
    if (!connection->get() || !connection->Alive()) {
        if (error)
            *error = connection->get() ? PQerrorMessage(connection->get()) : "out of memory";
        // libpq's messages end in a newline, so trailing whitespace is trimmed for the caller's
        // log line.
        while (error && !error->empty() && (error->back() == '\n' || error->back() == ' '))
            error->pop_back();
        return nullptr;
    }
    // Every text the service keeps is UTF-8; a database in another encoding would mangle it.
    const char* encoding = PQparameterStatus(connection->get(), "server_encoding");
    // SQL_ASCII stores bytes unchanged, so UTF-8 texts survive it as well.
    if (!encoding || (std::strcmp(encoding, "UTF8") != 0 && std::strcmp(encoding, "SQL_ASCII") != 0)) {
        if (error)
            *error = std::string("the database's encoding is ") + (encoding ? encoding : "unknown") +
                     ", not UTF8 (createdb -E UTF8 -T template0 ...)";
        return nullptr;
    }
    // Notices ("relation already exists, skipping") are not for the service's log.
    PQsetNoticeProcessor(
        connection->get(), [](void*, const char*) {}, nullptr);
    if (PQsetClientEncoding(connection->get(), "UTF8") != 0) {
        if (error)
            *error = "cannot set the client encoding to UTF8";
        return nullptr;
    }
    return connection;
}

bool PgStorage::Migrate(Connection& c, std::string* error)
{
    // Sets the error from a description plus the connection's last libpq message, trimmed the same
    // way as in Connect.
    auto fail = [&](const std::string& what) {
        if (error) {
            *error = what;
            const char* message = PQerrorMessage(c.get());
            if (message && *message)
                *error += std::string(": ") + message;
            while (!error->empty() && (error->back() == '\n' || error->back() == ' '))
                error->pop_back();
        }
        return false;
    };
    // The whole upgrade is one transaction behind kMigrationLock. A second server starting at the
    // same time waits, then reads the version the first one stored and has nothing left to do. A
    // failing step rolls every step back.
    Transaction tx(c);
    if (!tx || !c.Command(kMigrationLock) ||
        !c.Command("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)"))
        return fail("cannot prepare the schema");
    Result current = c.Run(kReadSchemaVersion, {});
    if (!current || PQntuples(current.get()) != 1)
        return fail("cannot read the schema version");
    const int version = std::stoi(PQgetvalue(current.get(), 0, 0));
    // A database upgraded by a newer server is left alone rather than run with a schema this code
    // does not know.
    if (version > kSchemaVersion) {
        if (error)
            *error = "the database's schema (version " + std::to_string(version) +
                     ") is newer than this server knows (" + std::to_string(kSchemaVersion) + "); update lanjie-server";
        return false;
    }
    // kMigrations[v] takes version v to v + 1, and each step records its version in the same
    // transaction. Example: a database at version 3 under a server whose kSchemaVersion is 5 runs
    // kMigrations[3] and then kMigrations[4].
    for (int v = version; v < kSchemaVersion; ++v) {
        if (!c.Command(kMigrations[static_cast<std::size_t>(v)]))
            return fail("cannot bring the schema to version " + std::to_string(v + 1));
        if (!c.Run(kSetSchemaVersion, {std::to_string(v + 1)}))
            return fail("cannot record the schema version");
    }
    if (!tx.Commit())
        return fail("cannot store the schema");
    return true;
}

PgStorage::Lease PgStorage::Acquire()
{
    std::unique_lock lock(m_lock);
    while (true) {
        // Wakes when a connection comes back idle or a slot frees up below the pool size.
        m_returned.wait(lock, [this] { return !m_idle.empty() || m_open < m_poolSize; });
        if (m_idle.empty())
            break;
        auto c = std::move(m_idle.back());
        m_idle.pop_back();
        // A connection that died while idle gives its slot back, and the loop tries again.
        if (!c->StillAlive()) {
            --m_open;
            continue;
        }
        // The counters restart for each lease, because WithConnection reads them for this
        // borrower's work only.
        c->completed = 0;
        c->sentAlone = false;
        return Lease(*this, std::move(c));
    }
    // The slot is taken while the lock is still held, so concurrent callers never open more than
    // m_poolSize connections. Connecting then happens without the lock.
    ++m_open;
    lock.unlock();
    std::string error;
    auto c = Connect(&error);
    if (!c) {
        std::cerr << "lanjie-server: database: " << error << std::endl;
        // A failed connect returns its slot and wakes one waiter, which may then try to connect
        // itself. The empty Lease tells the caller that connecting failed.
        lock.lock();
        --m_open;
        m_returned.notify_one();
        return Lease(*this, nullptr);
    }
    return Lease(*this, std::move(c));
}

void PgStorage::Release(std::unique_ptr<Connection> connection)
{
    // Only a connection that is alive and idle outside any transaction goes back to the pool. Any
    // other is closed and its slot freed.
    const bool keep = connection->Alive() && PQtransactionStatus(connection->get()) == PQTRANS_IDLE;
    if (!keep)
        connection.reset();
    std::lock_guard lock(m_lock);
    if (keep)
        m_idle.push_back(std::move(connection));
    else
        --m_open;
    // Wakes one Acquire that is waiting either for an idle connection or for a free slot.
    m_returned.notify_one();
}

// Counts idle and lent connections, plus connects still in progress.
std::size_t PgStorage::OpenConnections()
{
    std::lock_guard lock(m_lock);
    return m_open;
}

// Runs work on a borrowed connection. A second attempt is made only when the first connection is
// dead and had neither completed a statement nor sent a write that commits by itself, so nothing
// can have been stored twice. In that case the first attempt's answer is discarded.
template <typename Work> auto PgStorage::WithConnection(Work work) -> decltype(work(std::declval<Connection&>()))
{
    using Answer = decltype(work(std::declval<Connection&>()));
    for (int attempt = 0;; ++attempt) {
        Lease c = Acquire();
        if (!c) {
            // Without a connection, writes answer Failed and every other kind of answer is
            // value-initialised (nullopt, an empty list or a null Result).
            if constexpr (std::is_same_v<Answer, WriteResult>)
                return WriteResult::Failed;
            else
                return Answer{};
        }
        // work runs while the lease is still held. The connection goes back when c leaves scope.
        Answer answer = work(*c);
        if (attempt == 0 && c->completed == 0 && !c->sentAlone && !c->Alive())
            continue;
        return answer;
    }
}

// A change and its key in one transaction: a key applied before answers Done and changes
// nothing; a change that does not succeed leaves no key behind.
template <typename Write> WriteResult PgStorage::OnceWithKey(Connection& c, const WriteKey& key, Write write)
{
    Transaction tx(c);
    if (!tx)
        return WriteResult::Failed;
    // The key is unique per account, so two accounts may use the same key text.
    Result recorded = c.Run(kRecordKey, {key.account, key.key});
    if (!recorded)
        return WriteResult::Failed;
    // An affected-row count of "0" means the key was already recorded, so the change is not
    // repeated and the transaction rolls back empty.
    if (std::strcmp(PQcmdTuples(recorded.get()), "0") == 0)
        return WriteResult::Done;
    const WriteResult result = write();
    // A result other than Done returns before Commit, so the transaction's destructor rolls back
    // the key together with the change.
    if (result != WriteResult::Done)
        return result;
    return tx.Commit() ? WriteResult::Done : WriteResult::Failed;
}

// ---- users ------------------------------------------------------------------------------------

WriteResult PgStorage::AddUser(const User& user)
{
    // Runs on its own, without a transaction or key. Because of the upsert, a repeat stores the
    // same row again.
    return WithConnection([&](Connection& c) {
        return c.Run(kAddUser, {user.account, user.name, user.passwordHash, std::to_string(user.level), user.campus,
                                user.unit, user.technician})
                   ? WriteResult::Done
                   : WriteResult::Failed;
    });
}

std::optional<User> PgStorage::FindUser(const std::string& account)
{
    return WithConnection([&](Connection& c) -> std::optional<User> {
        Result r = c.Run(kFindUser, {account});
        // No row and a failed statement both answer nullopt.
        if (!r || PQntuples(r.get()) != 1)
            return std::nullopt;
        // level is parsed from its column. The fields follow User's member order.
        return User{Text(r.get(), 0, 0), Text(r.get(), 0, 1), Text(r.get(), 0, 2), std::stoi(PQgetvalue(r.get(), 0, 3)),
                    Text(r.get(), 0, 4), Text(r.get(), 0, 5), Text(r.get(), 0, 6)};
    });
}

// ---- orders -----------------------------------------------------------------------------------

WriteResult PgStorage::AddOrder(const Order& order, const WriteKey& key)
{
    // Without a key, the plain insert of AddOrders is used.
    if (!key.Given())
        return AddOrders({order});
    // A call time that does not parse refuses the order before any connection is borrowed.
    const auto callKey = ParseDateTimeText(order.callTime);
    if (!callKey)
        return WriteResult::Failed;
    std::optional<std::int64_t> dispatchKey;
    if (order.dispatchTime)
        dispatchKey = ParseDateTimeText(*order.dispatchTime);
    return WithConnection([&](Connection& c) {
        return OnceWithKey(c, key, [&] {
            const Order& o = order;
            return c.Run(kAddOrder, {o.callTime, std::to_string(*callKey), o.department, o.phone, o.location,
                                     o.content, o.campus, o.unit, o.technician, o.dispatchTime,
                                     dispatchKey ? Param(std::to_string(*dispatchKey)) : Param(), o.orderNumber,
                                     o.completionTime})
                       ? WriteResult::Done
                       : WriteResult::Failed;
        });
    });
}

WriteResult PgStorage::AddOrders(const std::vector<Order>& orders)
{
    // Every text is checked before anything is sent: one bad order stores none.
    std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> keys;
    keys.reserve(orders.size());
    for (const Order& o : orders) {
        const auto callKey = ParseDateTimeText(o.callTime);
        if (!callKey)
            return WriteResult::Failed;
        std::optional<std::int64_t> dispatchKey;
        if (o.dispatchTime)
            dispatchKey = ParseDateTimeText(*o.dispatchTime);
        keys.emplace_back(*callKey, dispatchKey);
    }
    // Example: 4500 orders go as three statements of 2000, 2000 and 500 rows inside one
    // transaction, so a failure in any of them rolls back all.
    constexpr std::size_t kRowsPerStatement = 2000;
    return WithConnection([&](Connection& c) {
        // A single order is one plain insert without a transaction. An empty list opens a
        // transaction, sends nothing, commits and answers Done.
        if (orders.size() == 1) {
            const Order& o = orders.front();
            const auto& [callKey, dispatchKey] = keys.front();
            return c.Run(kAddOrder,
                         {o.callTime, std::to_string(callKey), o.department, o.phone, o.location, o.content, o.campus,
                          o.unit, o.technician, o.dispatchTime,
                          dispatchKey ? Param(std::to_string(*dispatchKey)) : Param(), o.orderNumber, o.completionTime})
                       ? WriteResult::Done
                       : WriteResult::Failed;
        }
        Transaction tx(c);
        if (!tx)
            return WriteResult::Failed;
        for (std::size_t from = 0; from < orders.size(); from += kRowsPerStatement) {
            std::array<std::string, 13> columns;
            for (auto& column : columns)
                column = "{";
            for (std::size_t i = from; i < std::min(orders.size(), from + kRowsPerStatement); ++i) {
                const Order& o = orders[i];
                const auto& [callKey, dispatchKey] = keys[i];
                AppendElement(columns[0], o.callTime);
                AppendElement(columns[1], std::to_string(callKey));
                AppendElement(columns[2], o.department);
                AppendElement(columns[3], o.phone);
                AppendElement(columns[4], o.location);
                AppendElement(columns[5], o.content);
                AppendElement(columns[6], o.campus);
                AppendElement(columns[7], o.unit);
                AppendElement(columns[8], o.technician);
                AppendElement(columns[9], o.dispatchTime);
                AppendElement(columns[10], dispatchKey ? Param(std::to_string(*dispatchKey)) : Param());
                AppendElement(columns[11], o.orderNumber);
                AppendElement(columns[12], o.completionTime);
            }
            for (auto& column : columns)
                column += "}";
            if (!c.Run(kAddOrderRows,
                       {columns[0], columns[1], columns[2], columns[3], columns[4], columns[5], columns[6], columns[7],
                        columns[8], columns[9], columns[10], columns[11], columns[12]}))
                return WriteResult::Failed;
        }
        return tx.Commit() ? WriteResult::Done : WriteResult::Failed;
    });
}

void PgStorage::UnfinishedOrders(const std::string& phone, const OrderVisitor& visit)
{
    // The rows are read off the connection first, so that it serves others while they are visited.
    if (Result r = WithConnection([&](Connection& c) { return c.Run(kUnfinished, {phone, Listed()}); }))
        ReadOrders(r.get(), visit);
}

WriteResult PgStorage::Dispatch(const std::string& unit, const std::string& callTime, const std::string& technician,
                                const std::string& dispatchTime, const std::string& orderNumber,
                                const OrderMatch& match, const WriteKey& key)
{
    // The dispatch time is checked before a connection is borrowed. Its numeric key orders later
    // listings.
    const auto dispatchKey = ParseDateTimeText(dispatchTime);
    if (!dispatchKey)
        return WriteResult::Failed;
    return WithConnection([&](Connection& c) {
        auto write = [&] {
            // lanjie_dispatch_in_campus takes a lock on unit and call time. It then gives the
            // technician the matching order that was never dispatched with the lowest id, or, if
            // there is none, the dispatched one with the highest id.
            Result r =
                c.Run(kDispatch, {unit, callTime, technician, dispatchTime, std::to_string(*dispatchKey), orderNumber,
                                  match.phone, match.department, match.location, match.content, match.campus});
            if (!r || PQntuples(r.get()) != 1)
                return WriteResult::Failed;
            // The function returns NULL when no order matched, which becomes NotFound.
            return PQgetisnull(r.get(), 0, 0) ? WriteResult::NotFound : WriteResult::Done;
        };
        return key.Given() ? OnceWithKey(c, key, write) : write();
    });
}

WriteResult PgStorage::Complete(const std::string& unit, const std::string& orderNumber,
                                const std::string& completionTime, const OrderMatch& match, const WriteKey& key)
{
    return WithConnection([&](Connection& c) {
        auto write = [&] {
            // kComplete picks, among the unit's orders with this number that fit every given
            // field, the one dispatched last (an order never dispatched ranks lowest), then the
            // one with the highest id.
            Result r = c.Run(kComplete, {unit, orderNumber, completionTime, match.callTime, match.phone,
                                         match.department, match.location, match.content, match.campus,
                                         match.technician});
            if (!r)
                return WriteResult::Failed;
            // PQcmdTuples is the affected-row count as text, so "0" means no order matched.
            return std::strcmp(PQcmdTuples(r.get()), "0") == 0 ? WriteResult::NotFound : WriteResult::Done;
        };
        return key.Given() ? OnceWithKey(c, key, write) : write();
    });
}

void PgStorage::OrdersMatching(const std::string& campus, const std::string& unit, const std::string& callTimePattern,
                               const OrderVisitor& visit)
{
    // The call-time range [prefix, end) lets the index on campus, unit and call time narrow the
    // rows before LIKE checks the whole pattern. A pattern starting with a wildcard has an empty
    // prefix and no end, so it falls back to LIKE alone.
    const std::string prefix = LiteralPrefix(callTimePattern);
    const auto end = PrefixEnd(prefix);
    Result r = WithConnection([&](Connection& c) {
        return end ? c.Run(kMatching, {campus, unit, prefix, *end, callTimePattern, Listed()})
                   : c.Run(kMatchingAll, {campus, unit, callTimePattern, Listed()});
    });
    if (r)
        ReadOrders(r.get(), visit);
}

void PgStorage::TechnicianOrders(const std::string& technician, const std::string& month, const OrderVisitor& visit)
{
    // A month text with no PrefixEnd (an empty one) lists nothing.
    const auto end = PrefixEnd(month);
    if (!end)
        return;
    if (Result r = WithConnection([&](Connection& c) {
            return c.Run(kTechnician, {technician, month, *end, Listed()});
        }))
        ReadOrders(r.get(), visit);
}

std::int64_t PgStorage::OrderCount()
{
    // -1 tells a failed count apart from an empty table.
    return WithConnection([&](Connection& c) -> std::int64_t {
        Result r = c.Run(kOrderCount, {});
        if (!r || PQntuples(r.get()) != 1)
            return -1;
        return std::stoll(PQgetvalue(r.get(), 0, 0));
    });
}

std::optional<Order> PgStorage::FindOrder(std::int64_t id)
{
    return WithConnection([&](Connection& c) -> std::optional<Order> {
        std::optional<Order> found;
        // The primary key allows at most one row.
        if (Result r = c.Run(kFindOrder, {std::to_string(id)}))
            ReadOrders(r.get(), [&found](const Order& o) { found = o; });
        return found;
    });
}

WriteResult PgStorage::CompleteAssigned(std::int64_t id, const std::string& technician, const std::string& campus,
                                        const std::string& unit, const std::string& completionTime)
{
    return WithConnection([&](Connection& c) {
        Result r = c.Run(kCompleteAssigned, {std::to_string(id), technician, campus, unit, completionTime});
        if (!r)
            return WriteResult::Failed;
        return std::strcmp(PQcmdTuples(r.get()), "0") == 0 ? WriteResult::NotFound : WriteResult::Done;
    });
}

std::optional<std::int64_t> PgStorage::NextOrderNumbers(const std::string& campus, const std::string& day, int count,
                                                        bool spare)
{
    if (count < 1)
        return std::nullopt;
    // The counters of a day: "yyyymmdd" for the ordinary numbers, "yyyymmdd+" for the spares.
    const std::string counter = spare ? day + "+" : day;
    return WithConnection([&](Connection& c) -> std::optional<std::int64_t> {
        Transaction tx(c);
        // The advisory lock per campus and counter lasts until commit, so a second server waits
        // and then reads the value the first one stored.
        if (!tx || !c.Run(kLockNumbers, {campus, counter}))
            return std::nullopt;
        Result current = c.Run(kLastNumber, {campus, counter});
        if (!current)
            return std::nullopt;
        std::int64_t last = 0;
        // A stored counter is used as it is. Only a counter that was never stored scans the day's
        // orders.
        if (PQntuples(current.get()) == 1) {
            last = std::stoll(PQgetvalue(current.get(), 0, 0));
        } else {
            // The campus's first number of the day: go on above what its orders already carry.
            Result numbers = c.Run(kNumbersOfDay, {campus, "%" + day + "%"});
            if (!numbers)
                return std::nullopt;
            // Only numbers whose sequence lies in this counter's range count, so ordinary numbers
            // and spares do not raise each other.
            for (int i = 0; i < PQntuples(numbers.get()); ++i) {
                if (auto sequence = OrderNumberSequence(PQgetvalue(numbers.get(), i, 0), day);
                    sequence && InRange(*sequence, spare))
                    last = std::max(last, *sequence);
            }
        }
        // The counter stores the last number of the batch: if NextInRange gives 8 and count is 3,
        // it stores 10 and the caller uses 8, 9 and 10.
        const auto first = NextInRange(last, count, spare);
        if (!first || !c.Run(kSetLastNumber, {campus, counter, std::to_string(*first + count - 1)}) || !tx.Commit())
            return std::nullopt;
        return first;
    });
}

// ---- repairs ----------------------------------------------------------------------------------

WriteResult PgStorage::AddRepair(const Repair& repair)
{
    return WithConnection([&](Connection& c) {
        Transaction tx(c);
        if (!tx || !c.Run(kLockRepairNumber, {repair.campus, repair.unit, repair.orderNumber}))
            return WriteResult::Failed;
        Result exists = c.Run(kRepairExists, {repair.campus, repair.unit, repair.orderNumber});
        if (!exists)
            return WriteResult::Failed;
        // A repair already stored for this campus, unit and number, settled or not, answers
        // Conflict, and nothing is added.
        if (PQntuples(exists.get()) > 0)
            return WriteResult::Conflict;
        Result id =
            c.Run(kAddRepair, {repair.orderNumber, repair.campus, repair.unit, repair.department, repair.technician,
                               repair.date, repair.signature, std::string(repair.handedOut ? "true" : "false")});
        if (!id || PQntuples(id.get()) != 1)
            return WriteResult::Failed;
        const std::string repairId = Text(id.get(), 0, 0);
        // Materials are numbered from 1 in the vector's order, which is the order kMaterials reads
        // them back in.
        int position = 0;
        for (const Material& m : repair.materials) {
            if (!c.Run(kAddMaterial, {repairId, std::to_string(++position), m.name, m.quantity}))
                return WriteResult::Failed;
        }
        return tx.Commit() ? WriteResult::Done : WriteResult::Failed;
    });
}

std::optional<Repair> PgStorage::NextRepairForSettlement(const std::string& campus, const std::string& unit,
                                                         const std::optional<std::string>& department,
                                                         const RepairHold& hold)
{
    return WithConnection([&](Connection& c) -> std::optional<Repair> {
        // One snapshot for the repair and its materials.
        Transaction tx(c);
        if (!tx)
            return std::nullopt;
        // With an empty hold.holder this only looks. Otherwise the repair found, whether
        // unreserved, expired or already this holder's, is reserved until hold.until in the same
        // transaction.
        Result found =
            c.Run(kWaitingRepair, {campus, unit, department, hold.holder, std::to_string(hold.now), hold.technician});
        // No waiting repair, or only ones locked by another transaction and skipped, answers
        // nullopt.
        if (!found || PQntuples(found.get()) != 1)
            return std::nullopt;
        Repair r;
        const PGresult* f = found.get();
        r.id = std::stoll(PQgetvalue(f, 0, 0));
        r.orderNumber = Text(f, 0, 1);
        r.campus = Text(f, 0, 2);
        r.unit = Text(f, 0, 3);
        r.department = Text(f, 0, 4);
        r.technician = Text(f, 0, 5);
        r.date = Text(f, 0, 6);
        r.signature = Text(f, 0, 7);
        // Materials are read in the same transaction, so they match the repair row read above.
        Result materials = c.Run(kMaterials, {std::to_string(r.id)});
        if (!materials)
            return std::nullopt;
        for (int i = 0; i < PQntuples(materials.get()); ++i)
            r.materials.push_back({Text(materials.get(), i, 0), Text(materials.get(), i, 1)});
        if (!hold.holder.empty() &&
            !c.Run(kReserveRepair, {std::to_string(r.id), hold.holder, std::to_string(hold.until)}))
            return std::nullopt;
        // Committing releases the row lock taken by FOR UPDATE, after the reservation has been
        // stored.
        if (!tx.Commit())
            return std::nullopt;
        return r;
    });
}

WriteResult PgStorage::HoldRepair(const std::string& unit, const std::string& orderNumber, const RepairHold& hold)
{
    // An empty holder holds nothing, so it answers NotFound without touching the database.
    if (hold.holder.empty())
        return WriteResult::NotFound;
    return WithConnection([&](Connection& c) {
        Result r = c.Run(kHoldRepair,
                         {unit, orderNumber, hold.holder, std::to_string(hold.until), std::to_string(hold.now)});
        if (!r)
            return WriteResult::Failed;
        return std::strcmp(PQcmdTuples(r.get()), "0") == 0 ? WriteResult::NotFound : WriteResult::Done;
    });
}

WriteResult PgStorage::SettleRepair(const std::string& unit, const std::string& orderNumber, const RepairOwner& owner,
                                    const WriteKey& key)
{
    return WithConnection([&](Connection& c) {
        auto write = [&] {
            // A NULL campus or technician in owner leaves that field unchecked. The earliest
            // unsettled repair with the number is marked, and when none is left the answer is
            // NotFound.
            Result r = c.Run(kSettle, {unit, orderNumber, owner.campus, owner.technician});
            if (!r)
                return WriteResult::Failed;
            return std::strcmp(PQcmdTuples(r.get()), "0") == 0 ? WriteResult::NotFound : WriteResult::Done;
        };
        return key.Given() ? OnceWithKey(c, key, write) : write();
    });
}

// ---- consumables ------------------------------------------------------------------------------

WriteResult PgStorage::SaveConsumable(const Consumable& item)
{
    return WithConnection([&](Connection& c) {
        // The name key is computed here, so stored keys and later lookups go through the same
        // function.
        return c.Run(kSaveConsumable, {item.campus, item.unit, ConsumableNameKey(item.name), item.name, item.price,
                                       item.labour, item.stock, item.initials})
                   ? WriteResult::Done
                   : WriteResult::Failed;
    });
}

std::optional<Consumable> PgStorage::FindConsumable(const std::string& campus, const std::string& unit,
                                                    const std::string& name)
{
    return WithConnection([&](Connection& c) -> std::optional<Consumable> {
        // The lookup uses the name's key, so any name with the same ConsumableNameKey finds the
        // same record.
        Result r = c.Run(kFindConsumable, {campus, unit, ConsumableNameKey(name)});
        if (!r)
            return std::nullopt;
        auto items = ReadConsumables(r.get());
        if (items.empty())
            return std::nullopt;
        return items.front();
    });
}

std::vector<Consumable> PgStorage::Consumables(const std::string& campus, const std::string& unit)
{
    return WithConnection([&](Connection& c) -> std::vector<Consumable> {
        Result r = c.Run(kConsumables, {campus, unit});
        // A failed statement yields an empty list, the same as having no records.
        return r ? ReadConsumables(r.get()) : std::vector<Consumable>{};
    });
}

std::vector<Consumable> PgStorage::SearchConsumables(const std::string& campus, const std::string& unit,
                                                     const std::string& keyword)
{
    return WithConnection([&](Connection& c) -> std::vector<Consumable> {
        // The keyword goes in as its name key and is matched against name_key and,
        // case-insensitively, against the initials.
        Result r = c.Run(kSearchConsumables, {campus, unit, ConsumableNameKey(keyword)});
        return r ? ReadConsumables(r.get()) : std::vector<Consumable>{};
    });
}

} // namespace lanjie::server
