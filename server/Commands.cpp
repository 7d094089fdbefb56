/*
 * Runs the lanjie-server command line. RunCommand splits the arguments into Arguments, matches the
 * leading words to one subcommand, and turns any std::exception into exit code 1. Each subcommand
 * checks its options and texts first (CleanText, IsDecimalText, ParseMaterial, ReadPassword) and
 * opens the database through OpenDatabase only afterwards, so a rejected argument never reaches
 * storage. Exit codes are 0 on success, 2 for usage and validation errors, and 1 when storage,
 * hashing or the server fails. Serve blocks SIGINT and SIGTERM before starting the web server and
 * stops it from a watcher thread; SeedDemo builds a set of demo records around the current local
 * date.
 */
#include "Commands.h"

#include "Password.h"
#include "PgStorage.h"
#include "SqliteStorage.h"
#include "WebServer.h"
#include "WireText.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <pthread.h>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace lanjie::server {
namespace {

// Used when --db is absent by every command except serve, which demands --db or --pg.
constexpr const char* kDefaultDatabase = "lanjie.db";

// Printed by RunCommand for any argument list that no subcommand matches.
const char* kUsage = R"(usage:
  lanjie-server serve --db DATABASE [--listen 127.0.0.1:8080] [--threads N] [--max-body BYTES]
  lanjie-server user add ACCOUNT --name NAME --level N --campus CAMPUS --unit UNIT [--technician NAME] [--db DATABASE]
      levels: 2 full rights, 1 view only, 3 a technician (the mobile page; --technician names whose
      orders are theirs, as the orders are dispatched)
  lanjie-server repair add --order NO --campus C --unit U [--department D] --technician T --date DATE
                           --material NAME*QTY [--material ...] [--signature STROKES] [--db DATABASE]
  lanjie-server repair import FILE.json [--db DATABASE]
  lanjie-server consumable add NAME --unit U --price P --labour L --stock S --initials I [--campus C] [--db DATABASE]
  lanjie-server seed-demo [--password PW] [--account demo] [--campus 东院] [--unit 维修中心] [--db DATABASE]
DATABASE is a SQLite file (lanjie.db when not given) or a PostgreSQL URI
(postgresql://user@host/dbname); --pg "host=... dbname=..." takes a PostgreSQL connection string
in place of --db.
Passwords are asked on the terminal or read as one line from standard input (seed-demo also
takes --password for its demo account).
)";

// Positional words and "--name value" options; an option may repeat.
struct Arguments
{
    std::vector<std::string> words;
    // A multimap, so --material may be given several times; emplace keeps repeated values in the
    // order given.
    std::multimap<std::string, std::string> options;

    // Returns the value of one occurrence of the name, or fallback when the name is absent; meant
    // for options given once.
    std::string Option(const std::string& name, const std::string& fallback = {}) const
    {
        auto it = options.find(name);
        return it == options.end() ? fallback : it->second;
    }
    bool Has(const std::string& name) const { return options.count(name) > 0; }
    // Every value of a repeated option, in command-line order.
    std::vector<std::string> All(const std::string& name) const
    {
        std::vector<std::string> out;
        auto [from, to] = options.equal_range(name);
        for (auto it = from; it != to; ++it)
            out.push_back(it->second);
        return out;
    }
};

// Any argument starting with "--" and longer than two characters takes the next argument as its
// value, even if that one also starts with "--"; a bare "--" is a word. For example, "user add bob
// --db x.db" gives the words user, add, bob and db=x.db. An option at the end with no value fails
// the whole parse.
bool Parse(const std::vector<std::string>& args, Arguments& parsed, std::ostream& err)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--", 0) == 0 && a.size() > 2) {
            if (i + 1 >= args.size()) {
                err << "lanjie-server: " << a << " needs a value\n";
                return false;
            }
            parsed.options.emplace(a.substr(2), args[++i]);
        } else {
            parsed.words.push_back(a);
        }
    }
    return true;
}

// Strips every trailing CR or LF, so a password piped from a file with CRLF endings matches the
// same password typed on a terminal.
bool ReadLine(std::istream& in, std::string& line)
{
    if (!std::getline(in, line))
        return false;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return true;
}

// From the terminal without echo (asked twice), or one line from a pipe.
bool ReadPassword(std::istream& in, std::ostream& err, std::string& password)
{
    // Echo is turned off only when reading the process's real standard input from a terminal; any
    // other stream, such as a test's, is read as one line.
    const bool terminal = &in == &std::cin && isatty(STDIN_FILENO);
    if (!terminal) {
        if (!ReadLine(in, password)) {
            err << "lanjie-server: no password on standard input\n";
            return false;
        }
    } else {
        termios saved{};
        // If tcgetattr fails, saved and quiet stay zeroed and those settings are what get applied
        // below.
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        std::string again;
        err << "密码: " << std::flush;
        // TCSAFLUSH drops input typed before the prompt, so earlier keystrokes cannot end up in
        // the password; the saved settings are restored below whether or not the reads succeed.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        const bool first = ReadLine(in, password);
        err << "\n再输一次: " << std::flush;
        // The second read is skipped when the first one hit the end of input.
        const bool second = first && ReadLine(in, again);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        err << "\n";
        if (!second || password != again) {
            err << "lanjie-server: the two passwords differ\n";
            return false;
        }
    }
    // This check and the one below apply to both the piped and the typed password.
    if (password.empty()) {
        err << "lanjie-server: the password is empty\n";
        return false;
    }
    if (!IsValidUtf8(password) || password.find('~') != std::string::npos) {
        // The login reply separates its fields with "~", so such a password could never log in.
        err << "lanjie-server: the password must be UTF-8 text without \"~\"\n";
        return false;
    }
    return true;
}

bool IsPostgresUri(const std::string& db)
{
    // Both URI prefixes PostgreSQL accepts; any other text is taken as a SQLite file name.
    return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

// The SQLite file or PostgreSQL database the options name; connections is the pool's size.
std::unique_ptr<Storage> OpenDatabase(const Arguments& a, std::ostream& err, std::size_t connections = 1)
{
    if (a.Has("db") && a.Has("pg")) {
        err << "lanjie-server: --db and --pg name two databases; give one\n";
        return nullptr;
    }
    std::string error;
    // With neither option, the file lanjie.db is used.
    const std::string db = a.Option("db", kDefaultDatabase);
    if (a.Has("pg") || IsPostgresUri(db)) {
        // --pg takes precedence over a PostgreSQL --db. connections reaches only the PostgreSQL
        // pool; the SQLite open takes no count.
        auto storage = PgStorage::Open(a.Has("pg") ? a.Option("pg") : db, connections, &error);
        // The connection text may hold a password, so it is not repeated here.
        if (!storage)
            err << "lanjie-server: cannot open the PostgreSQL database: " << error << "\n";
        return storage;
    }
    auto storage = SqliteStorage::Open(db, &error);
    if (!storage)
        err << "lanjie-server: cannot open the database " << db << ": " << error << "\n";
    return storage;
}

// A text the service will put between its separators: valid UTF-8 on one line, without them.
bool CleanText(const std::string& value, bool allowEmpty = false)
{
    // A value counts as clean only when FieldText hands it back unchanged and it has no line
    // break; an empty value is refused unless allowEmpty is set.
    return (allowEmpty || !value.empty()) && IsValidUtf8(value) && FieldText(value) == value &&
           value.find_first_of("\r\n") == std::string::npos;
}

bool Missing(const Arguments& a, std::initializer_list<const char*> names, std::ostream& err)
{
    // Reports only the first missing option, in the order listed.
    for (const char* name : names) {
        if (!a.Has(name)) {
            err << "lanjie-server: --" << name << " is required\n";
            return true;
        }
    }
    return false;
}

// mktime normalizes the shifted fields, so a day offset of +1 on the last day of a month yields
// the first of the next month. Setting noon keeps a daylight-saving shift from moving the date.
// The text is year年month月day日, without leading zeros.
std::string Today(int dayOffset = 0, int monthOffset = 0)
{
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    t.tm_mday += dayOffset;
    t.tm_mon += monthOffset;
    t.tm_hour = 12;
    std::mktime(&t);
    return std::to_string(t.tm_year + 1900) + "年" + std::to_string(t.tm_mon + 1) + "月" + std::to_string(t.tm_mday) +
           "日";
}

// Appends hour时minute分second秒, unpadded, to a date text such as Today's.
std::string At(const std::string& date, int hour, int minute, int second)
{
    return date + std::to_string(hour) + "时" + std::to_string(minute) + "分" + std::to_string(second) + "秒";
}

std::string Digits(const std::string& date)
{
    // 2024年3月9日 -> 20240309
    int y = 0;
    int m = 0;
    int d = 0;
    // Dividing the parsed key by 1000000 drops its six lower digits, leaving yyyymmdd in v. When
    // the text does not parse, the result is 00000000.
    if (auto key = ParseDateTimeText(date)) {
        const auto v = *key / 1000000;
        y = static_cast<int>(v / 10000);
        m = static_cast<int>(v / 100 % 100);
        d = static_cast<int>(v % 100);
    }
    // 48 bytes hold the formatted text of any three int values, so snprintf cannot truncate here.
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
    return buf;
}

// ---- commands ---------------------------------------------------------------------------------

int Serve(const Arguments& a, std::ostream& out, std::ostream& err)
{
    if (!a.Has("db") && !a.Has("pg")) {
        err << "lanjie-server: serve needs --db FILE (or a PostgreSQL database: --db postgresql://... or --pg ...)\n";
        return 2;
    }
    std::string host;
    int port = 0;
    const std::string listen = a.Option("listen", "127.0.0.1:8080");
    if (!SplitListenAddress(listen, host, port)) {
        err << "lanjie-server: --listen wants HOST:PORT, not " << listen << "\n";
        return 2;
    }
    ServerOptions options;
    try {
        if (a.Has("threads"))
            options.threads = static_cast<std::size_t>(std::stoul(a.Option("threads")));
        if (a.Has("max-body"))
            options.maxBodyBytes = static_cast<std::size_t>(std::stoul(a.Option("max-body")));
    } catch (const std::exception&) {
        err << "lanjie-server: --threads and --max-body want numbers\n";
        return 2;
    }
    // Zero threads becomes one, and the same count is the pool size handed to OpenDatabase.
    if (options.threads == 0)
        options.threads = 1;
    auto storage = OpenDatabase(a, err, options.threads);
    if (!storage)
        return 1;

    // SIGINT and SIGTERM are taken by a watcher thread, which stops the server cleanly.
    sigset_t signals;
    // The signals are blocked before WebServer and the watcher exist, so every thread created
    // afterwards inherits the mask and the signals stay pending until the watcher's sigwait
    // collects them.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Every connection the server allows needs a descriptor of its own.
    rlimit files{};
    // The soft limit is raised to the hard one; if setrlimit fails, the limit stays as it was and
    // nothing is reported.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    WebServer server(*storage, options);
    // A negative return means binding failed; the watcher has not been started yet, so returning
    // here leaves no thread behind.
    if (server.Bind(host, port) < 0) {
        err << "lanjie-server: cannot listen on " << listen << ": " << server.Error() << "\n";
        return 1;
    }
    std::thread watcher([&server, signals] {
        int sig = 0;
        // sig stays 0 only if sigwait failed, and then the server is not stopped from here.
        sigwait(&signals, &sig);
        if (sig != 0)
            server.Stop();
    });
    const std::string shown = host.find(':') == std::string::npos ? host : "[" + host + "]";
    out << "lanjie-server: serving " << storage->Where() << " on http://" << shown << ":" << port << std::endl;
    // Any host other than the loopback names is flagged, since the server then listens beyond this
    // machine.
    if (host != "127.0.0.1" && host != "localhost" && host != "::1")
        out << "lanjie-server: note: " << host << " is reachable from other machines" << std::endl;
    const bool ran = server.Run();
    if (!ran)
        err << "lanjie-server: " << server.Error() << "\n";
    // Wake the watcher if the server ended by itself.
    pthread_kill(watcher.native_handle(), SIGTERM);
    watcher.join();
    out << "lanjie-server: stopped" << std::endl;
    return ran ? 0 : 1;
}

int UserAdd(const Arguments& a, std::istream& in, std::ostream& out, std::ostream& err)
{
    // The words are user, add and the account, so exactly three are required.
    if (a.words.size() != 3) {
        err << "lanjie-server: user add ACCOUNT --name NAME --level N --campus CAMPUS --unit UNIT [--technician "
               "NAME]\n";
        return 2;
    }
    // A password given as an argument would be visible in the process's argument list, so the
    // option is refused.
    if (a.Has("password")) {
        err << "lanjie-server: passwords are not taken from the command line; type it when asked or pipe it on "
               "standard input\n";
        return 2;
    }
    if (Missing(a, {"name", "campus", "unit"}, err))
        return 2;
    User user;
    user.account = a.words[2];
    user.name = a.Option("name");
    user.campus = a.Option("campus");
    user.unit = a.Option("unit");
    user.technician = a.Option("technician");
    // --level defaults to 2, full rights.
    const std::string level = a.Option("level", "2");
    // A stored 0 would read as full rights on the workstation, so only the known levels are taken.
    if (level != "1" && level != "2" && level != "3") {
        err << "lanjie-server: --level wants 1 (view only), 2 (full rights) or 3 (technician)\n";
        return 2;
    }
    // stoi cannot throw here, because the text is one of the three values checked above.
    user.level = std::stoi(level);
    // A technician name is required exactly when the level is kLevelTechnician, and refused at any
    // other level.
    if ((user.level == kLevelTechnician) != !user.technician.empty()) {
        err << "lanjie-server: a technician's account (--level 3) needs --technician NAME, and only it takes one\n";
        return 2;
    }
    // Semicolons are refused in these fields on top of what CleanText refuses; an empty technician
    // is skipped only because the check above already tied it to the level.
    for (const std::string* v : {&user.account, &user.name, &user.campus, &user.unit, &user.technician}) {
        if (v == &user.technician && v->empty())
            continue;
        if (!CleanText(*v) || v->find(';') != std::string::npos) {
            err << "lanjie-server: account, name, campus, unit and technician must be one line of text without ~ | ; "
                   "<>\n";
            return 2;
        }
    }
    // The password is asked for only after every other field has passed, and it is hashed before
    // the database is opened.
    std::string password;
    if (!ReadPassword(in, err, password))
        return 2;
    user.passwordHash = HashPassword(password);
    if (user.passwordHash.empty()) {
        err << "lanjie-server: cannot hash the password\n";
        return 1;
    }
    auto storage = OpenDatabase(a, err);
    if (!storage)
        return 1;
    if (storage->AddUser(user) != WriteResult::Done) {
        err << "lanjie-server: the account could not be stored\n";
        return 1;
    }
    out << "account " << user.account << " stored\n";
    return 0;
}

// "水龙头*2" -> material; false when malformed.
bool ParseMaterial(const std::string& text, Material& m)
{
    // The last star splits the name from the quantity, and a name that still holds a star is
    // refused: "a*b*2" gives the name "a*b" and fails.
    const std::size_t star = text.rfind('*');
    if (star == std::string::npos)
        return false;
    m.name = text.substr(0, star);
    m.quantity = text.substr(star + 1);
    return CleanText(m.name) && m.name.find('*') == std::string::npos && IsDecimalText(m.quantity);
}

bool CheckRepair(const Repair& r, std::ostream& err)
{
    // These fields must be non-empty clean text; only the department below may be empty.
    for (const std::string* v : {&r.orderNumber, &r.campus, &r.unit, &r.technician, &r.date}) {
        if (!CleanText(*v)) {
            err << "lanjie-server: order, campus, unit, technician and date must be one line of text without ~ | <>\n";
            return false;
        }
    }
    if (!CleanText(r.department, true)) {
        err << "lanjie-server: the department must be one line of text without ~ | <>\n";
        return false;
    }
    // Strokes are commands joined by "<>"; each command is plain text.
    if (r.signature.find('~') != std::string::npos || !IsValidUtf8(r.signature) ||
        r.signature.find_first_of("\r\n") != std::string::npos) {
        err << "lanjie-server: the signature must be stroke commands joined by <>, without ~\n";
        return false;
    }
    // A repair needs at least one material; imported records without a materials array are refused
    // here.
    if (r.materials.empty()) {
        err << "lanjie-server: a repair needs at least one material (NAME*QTY)\n";
        return false;
    }
    return true;
}

// RunCommand has already made sure the words are exactly repair add. Each --material is parsed in
// order, and the first bad one stops the command.
int RepairAdd(const Arguments& a, std::ostream& out, std::ostream& err)
{
    if (Missing(a, {"order", "campus", "unit", "technician", "date"}, err))
        return 2;
    Repair r;
    r.orderNumber = a.Option("order");
    r.campus = a.Option("campus");
    r.unit = a.Option("unit");
    r.department = a.Option("department");
    r.technician = a.Option("technician");
    r.date = a.Option("date");
    r.signature = a.Option("signature");
    for (const std::string& text : a.All("material")) {
        Material m;
        if (!ParseMaterial(text, m)) {
            err << "lanjie-server: a material is NAME*QUANTITY, not " << text << "\n";
            return 2;
        }
        r.materials.push_back(m);
    }
    if (!CheckRepair(r, err))
        return 2;
    auto storage = OpenDatabase(a, err);
    if (!storage)
        return 1;
    if (storage->AddRepair(r) != WriteResult::Done) {
        err << "lanjie-server: the repair could not be stored\n";
        return 1;
    }
    out << "repair " << r.orderNumber << " stored\n";
    return 0;
}

// A JSON object or array of objects: {"order", "campus", "unit", "department", "technician",
// "date", "materials": ["水龙头*2", {"name": "阀门", "quantity": 1}], "signature"}.
// All or nothing: one bad record stores none.
int RepairImport(const Arguments& a, std::ostream& out, std::ostream& err)
{
    if (a.words.size() != 3) {
        err << "lanjie-server: repair import FILE.json\n";
        return 2;
    }
    std::ifstream file(a.words[2], std::ios::binary);
    if (!file) {
        err << "lanjie-server: cannot read " << a.words[2] << "\n";
        return 1;
    }
    // Parsed without exceptions: a syntax error yields a discarded value, which is checked below.
    const nlohmann::json doc = nlohmann::json::parse(file, nullptr, false);
    if (doc.is_discarded() || !(doc.is_object() || doc.is_array())) {
        err << "lanjie-server: " << a.words[2] << " is not a JSON object or array\n";
        return 2;
    }
    std::vector<Repair> repairs;
    // A single object is wrapped in an array so both forms run through the same loop.
    const nlohmann::json list = doc.is_array() ? doc : nlohmann::json::array({doc});
    // A missing key gives "", which the required-field checks then refuse. A number becomes its
    // JSON text, so 2 gives "2" and 1.5 gives "1.5".
    auto text = [](const nlohmann::json& o, const char* key) {
        auto it = o.find(key);
        if (it == o.end())
            return std::string();
        if (it->is_string())
            return it->get<std::string>();
        if (it->is_number())
            return it->dump();
        return std::string("\x01"); // anything else fails the text check
    };
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& o = list[i];
        if (!o.is_object()) {
            err << "lanjie-server: record " << i + 1 << " is not an object\n";
            return 2;
        }
        Repair r;
        r.orderNumber = text(o, "order");
        r.campus = text(o, "campus");
        r.unit = text(o, "unit");
        r.department = text(o, "department");
        r.technician = text(o, "technician");
        r.date = text(o, "date");
        r.signature = text(o, "signature");
        // A missing or non-array materials value leaves the list empty, and CheckRepair then
        // refuses the record.
        auto materials = o.find("materials");
        if (materials != o.end() && materials->is_array()) {
            for (const auto& m : *materials) {
                Material material;
                bool ok = false;
                if (m.is_string()) {
                    ok = ParseMaterial(m.get<std::string>(), material);
                } else if (m.is_object()) {
                    // The object form is joined as name*quantity and parsed like the string form,
                    // so {"name": "阀门", "quantity": 1} becomes 阀门*1.
                    ok = ParseMaterial(text(m, "name") + "*" + text(m, "quantity"), material);
                }
                if (!ok) {
                    err << "lanjie-server: record " << i + 1 << " has a malformed material\n";
                    return 2;
                }
                r.materials.push_back(material);
            }
        }
        if (!CheckRepair(r, err)) {
            err << "lanjie-server: record " << i + 1 << " refused; nothing imported\n";
            return 2;
        }
        repairs.push_back(std::move(r));
    }
    // The database is opened only after every record has passed, so a validation error stores
    // nothing.
    auto storage = OpenDatabase(a, err);
    if (!storage)
        return 1;
    std::size_t stored = 0;
    // Records are added one at a time; a storage failure stops the loop and reports how many were
    // added before it.
    for (const Repair& r : repairs) {
        if (storage->AddRepair(r) != WriteResult::Done) {
            err << "lanjie-server: repair " << r.orderNumber << " could not be stored (" << stored
                << " stored before it)\n";
            return 1;
        }
        ++stored;
    }
    out << stored << " repairs imported\n";
    return 0;
}

int ConsumableAdd(const Arguments& a, std::ostream& out, std::ostream& err)
{
    // The words are consumable, add and the name.
    if (a.words.size() != 3) {
        err << "lanjie-server: consumable add NAME --unit U --price P --labour L --stock S --initials I [--campus C]\n";
        return 2;
    }
    if (Missing(a, {"unit", "price", "labour", "stock", "initials"}, err))
        return 2;
    Consumable c;
    c.name = a.words[2];
    c.unit = a.Option("unit");
    c.price = a.Option("price");
    c.labour = a.Option("labour");
    c.stock = a.Option("stock");
    c.initials = a.Option("initials");
    c.campus = a.Option("campus"); // none: shared by every campus of the unit
    // Price and labour must be decimal text and stock an integer; the campus is checked only when
    // given.
    if (!CleanText(c.name) || !CleanText(c.unit) || !CleanText(c.initials) ||
        (!c.campus.empty() && !CleanText(c.campus)) || !IsDecimalText(c.price) ||
        !IsDecimalText(c.labour) || !IsIntegerText(c.stock)) {
        err << "lanjie-server: name, unit and initials are text without ~ | <>; price and labour decimals; stock an "
               "integer\n";
        return 2;
    }
    auto storage = OpenDatabase(a, err);
    if (!storage)
        return 1;
    if (storage->SaveConsumable(c) != WriteResult::Done) {
        err << "lanjie-server: the consumable could not be stored\n";
        return 1;
    }
    out << "consumable " << c.name << " stored\n";
    return 0;
}

int SeedDemo(const Arguments& a, std::istream& in, std::ostream& out, std::ostream& err)
{
    // Each default is used when its option is absent, and is checked like a given value.
    const std::string account = a.Option("account", "demo");
    const std::string campus = a.Option("campus", "东院");
    const std::string unit = a.Option("unit", "维修中心");
    for (const std::string* v : {&account, &campus, &unit}) {
        if (!CleanText(*v)) {
            err << "lanjie-server: account, campus and unit must be text without ~ | <>\n";
            return 2;
        }
    }
    // The demo password may come as --password (it is demo data, and the option keeps scripts
    // simple); otherwise it is asked like any other.
    std::string password = a.Option("password");
    // An empty or absent --password falls back to asking. The check after it repeats
    // ReadPassword's rule for a password given as an option.
    if (password.empty() && !ReadPassword(in, err, password))
        return 2;
    if (!IsValidUtf8(password) || password.find('~') != std::string::npos) {
        err << "lanjie-server: the password must be UTF-8 text without \"~\"\n";
        return 2;
    }
    auto storage = OpenDatabase(a, err);
    if (!storage)
        return 1;

    User user{account, "演示操作员", HashPassword(password), 2, campus, unit, ""};
    // An empty hash means HashPassword failed, and the command stops before any order is written.
    if (user.passwordHash.empty() || storage->AddUser(user) != WriteResult::Done) {
        err << "lanjie-server: the demo account could not be stored\n";
        return 1;
    }

    const std::string today = Today();
    // Order numbers start with D or X for the two campuses named here, and with nothing for any
    // other campus.
    const std::string prefix = campus == "东院" ? "D" : campus == "西院" ? "X" : "";
    const std::vector<std::string> technicians = {"张师傅", "李师傅", "王师傅"};
    struct Job
    {
        const char* department;
        const char* phone;
        const char* location;
        const char* content;
    };
    const std::vector<Job> jobs = {
        {"东十病区", "8101", "12床", "水龙头漏水"},   {"心内科", "8102", "护士站", "灯管不亮"},
        {"放射科", "8103", "CT室门口", "空调不制冷"}, {"急诊科", "8104", "抢救室", "插座没电"},
        {"检验科", "8105", "二楼走廊", "门锁坏了"},   {"东十病区", "8101", "3床", "床头呼叫器失灵"},
        {"药剂科", "8106", "药库", "下水道堵塞"},     {"骨科", "8107", "医生办公室", "电脑插座松动"},
        {"儿科", "8108", "输液室", "暖气片漏水"},
    };
    std::vector<Order> orders;
    // Today: three orders completed, three dispatched, three waiting (in that order of age).
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        Order o;
        const int hour = 8 + static_cast<int>(i);
        o.callTime = At(today, hour, 5, static_cast<int>(i) * 3);
        o.department = jobs[i].department;
        o.phone = jobs[i].phone;
        o.location = jobs[i].location;
        o.content = jobs[i].content;
        o.campus = campus;
        o.unit = unit;
        if (i < 6) {
            o.technician = technicians[i % technicians.size()];
            o.dispatchTime = At(today, hour, 15, 0);
            o.orderNumber = prefix + Digits(today) + std::to_string(i + 1);
        }
        if (i < 3)
            o.completionTime = At(today, hour, 50, 0);
        orders.push_back(o);
    }
    // Last month, the period the performance window asks for: 14, 11 and 17 orders of the three
    // technicians spread over the month, a few of them never completed.
    const std::string lastMonth = [] {
        // Yields year年month月 of the previous month; mktime carries January back into December of
        // the year before.
        std::time_t now = std::time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        t.tm_mday = 1; // day 31 less a month must not roll into this month
        t.tm_mon -= 1;
        t.tm_hour = 12;
        std::mktime(&t);
        return std::to_string(t.tm_year + 1900) + "年" + std::to_string(t.tm_mon + 1) + "月";
    }();
    const int monthOrders[] = {14, 11, 17};
    int serial = 0;
    for (std::size_t k = 0; k < technicians.size(); ++k) {
        for (int j = 0; j < monthOrders[k]; ++j) {
            // Days stay within 1 to 28, which is valid in any month; for technician k = 1, j = 2
            // gives day 1 + 7 = 8.
            const int day = 1 + (j * 2 + static_cast<int>(k) * 3) % 28;
            const std::string date = lastMonth + std::to_string(day) + "日";
            const Job& job = jobs[static_cast<std::size_t>(j + static_cast<int>(k)) % jobs.size()];
            // Hours fall between 8 and 16, so a completion an hour later is at 17:20 at the
            // latest.
            const int hour = 8 + (j * 5 + static_cast<int>(k)) % 9;
            Order o;
            o.callTime = At(date, hour, 0, j);
            o.department = job.department;
            o.phone = job.phone;
            o.location = job.location;
            o.content = job.content;
            o.campus = campus;
            o.unit = unit;
            o.technician = technicians[k];
            o.dispatchTime = At(date, hour, 10, j);
            ++serial;
            // serial runs over all 42 orders of the month (14 + 11 + 17) and gets a leading zero
            // below 10.
            o.orderNumber = prefix + Digits(date) + (serial < 10 ? "0" : "") + std::to_string(serial);
            // (j + k) % 6 == 4 leaves an order open: j = 4 and 10 for the first technician, 3 and
            // 9 for the second, and 2, 8 and 14 for the third, 7 orders in all.
            if ((j + static_cast<int>(k)) % 6 != 4)
                o.completionTime = At(date, hour + 1, 20, j);
            orders.push_back(o);
        }
    }
    // All 51 orders, 9 from today and 42 from last month, go to storage in one call.
    if (storage->AddOrders(orders) != WriteResult::Done) {
        err << "lanjie-server: the demo orders could not be stored\n";
        return 1;
    }

    // The catalogue: name, price, labour, stock, initials.
    const char* const catalogue[][5] = {
        {"水龙头", "15", "10", "100", "slt"},
        {"感应水龙头", "168", "30", "12", "gyslt"},
        {"角阀", "12", "8", "80", "jf"},
        {"阀门", "8", "5", "50", "fm"},
        {"球阀DN20", "26", "12", "40", "qfDN20"},
        {"闸阀DN50", "95", "30", "10", "zfDN50"},
        {"PPR管", "12.5", "6", "200", "PPRg"},
        {"PPR弯头", "1.5", "2", "300", "PPRwt"},
        {"PPR三通", "2", "2", "260", "PPRst"},
        {"PVC下水管", "18", "10", "60", "PVCxsg"},
        {"软管", "9", "3", "150", "rg"},
        {"地漏", "22", "15", "45", "dl"},
        {"马桶水箱配件", "35", "20", "30", "mtsxpj"},
        {"冲洗阀", "120", "40", "8", "cxf"},
        {"生料带", "1", "0", "500", "sld"},
        {"灯管", "20", "8", "80", "dg"},
        {"LED灯管T8", "28", "8", "120", "LEDdgT8"},
        {"筒灯", "32", "10", "60", "td"},
        {"吸顶灯", "85", "20", "25", "xdd"},
        {"应急灯", "68", "15", "20", "yjd"},
        {"镇流器", "18", "8", "40", "zlq"},
        {"开关", "6", "4", "120", "kg"},
        {"双控开关", "12", "6", "60", "skkg"},
        {"插座", "9.5", "5", "90", "cz"},
        {"五孔插座", "11", "5", "100", "wkcz"},
        {"空气开关", "45", "15", "35", "kqkg"},
        {"漏电保护器", "78", "20", "20", "ldbhq"},
        {"电线2.5平方", "3.2", "2", "1000", "dx2.5pf"},
        {"门锁", "65", "20", "30", "ms"},
        {"门吸", "8", "5", "70", "mx"},
        {"闭门器", "90", "30", "15", "bmq"},
        {"合页", "6", "5", "100", "hy"},
        {"暖气片放气阀", "15", "10", "40", "nqpfqf"},
        {"空调滤网", "25", "15", "50", "ktlw"},
        {"床头呼叫器按钮", "48", "20", "25", "cthjqan"},
    };
    std::vector<Consumable> items;
    // The 35 catalogue rows each become a consumable of the demo unit, with an empty campus.
    for (const auto& c : catalogue)
        items.push_back({c[0], unit, c[1], c[2], c[3], c[4], ""}); // shared by the unit's campuses
    for (const Consumable& c : items) {
        if (storage->SaveConsumable(c) != WriteResult::Done) {
            err << "lanjie-server: the demo consumables could not be stored\n";
            return 1;
        }
    }

    // Finished repairs awaiting settlement: one with several materials and a signature, and one
    // of 心内科 for the settlement window's department box.
    std::vector<Repair> repairs(2);
    // Every material named here also appears in the catalogue above.
    const std::vector<std::vector<Material>> materials = {{{"水龙头", "2"}, {"阀门", "1"}, {"PPR管", "3"}},
                                                          {{"灯管", "2"}, {"开关", "1"}}};
    // Two short pen strokes each, inside the 签字 cell.
    const std::vector<std::string> signatures = {
        "G0 X110 Y220<>G1 X440 Y330<>G1 X660 Y220<>G1 X880 Y440<>G0 X220 Y550<>G1 X990 Y550",
        "G0 X220 Y330<>G1 X550 Y220<>G1 X770 Y440<>G0 X330 Y660<>G1 X1100 Y550"};
    for (std::size_t i = 0; i < repairs.size(); ++i) {
        Repair& repair = repairs[i];
        // The first two of today's orders were dispatched above, so their numbers and technicians
        // are set: the fallback "0" is not used and *technician has a value.
        repair.orderNumber = orders[i].orderNumber.value_or("0");
        repair.campus = campus;
        repair.unit = unit;
        repair.department = orders[i].department;
        repair.technician = *orders[i].technician;
        repair.date = today;
        repair.materials = materials[i];
        repair.signature = signatures[i];
        if (storage->AddRepair(repair) != WriteResult::Done) {
            err << "lanjie-server: the demo repairs could not be stored\n";
            return 1;
        }
    }
    // And one for the other campus, so the settlement window's campus box finds one there too.
    Repair other = repairs[1];
    // Takes order 2's number and technician, with new materials below. The campus is whichever of
    // 东院 and 西院 the demo campus is not, and 西院 for any other campus.
    other.orderNumber = orders[2].orderNumber.value_or("0");
    other.technician = orders[2].technician.value_or(other.technician);
    other.campus = campus == "西院" ? "东院" : "西院";
    other.department = "门诊部";
    other.materials = {{"门锁", "1"}, {"合页", "2"}};
    if (storage->AddRepair(other) != WriteResult::Done) {
        err << "lanjie-server: the demo repairs could not be stored\n";
        return 1;
    }
    // Added to the list only so that the count printed below is 3.
    repairs.push_back(other);
    out << "demo data stored: account " << account << " (" << campus << " " << unit << "), " << orders.size()
        << " orders, " << items.size() << " consumables, " << repairs.size() << " repairs awaiting settlement\n";
    return 0;
}

} // namespace

int RunCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err)
{
    Arguments a;
    if (!Parse(args, a, err))
        return 2;
    // Matches a prefix of the words. Commands that take no further words also check the count
    // here; the others check their own word count.
    const auto is = [&](std::initializer_list<const char*> words) {
        if (a.words.size() < words.size())
            return false;
        std::size_t i = 0;
        for (const char* w : words) {
            if (a.words[i++] != w)
                return false;
        }
        return true;
    };
    // Any std::exception a command lets through, such as a storage error, ends with its message
    // and code 1.
    try {
        if (is({"serve"}) && a.words.size() == 1)
            return Serve(a, out, err);
        if (is({"user", "add"}))
            return UserAdd(a, in, out, err);
        if (is({"repair", "add"}) && a.words.size() == 2)
            return RepairAdd(a, out, err);
        if (is({"repair", "import"}))
            return RepairImport(a, out, err);
        if (is({"consumable", "add"}))
            return ConsumableAdd(a, out, err);
        if (is({"seed-demo"}) && a.words.size() == 1)
            return SeedDemo(a, in, out, err);
    } catch (const std::exception& e) {
        err << "lanjie-server: " << e.what() << "\n";
        return 1;
    }
    // Anything not matched, including serve or seed-demo with extra words, prints the usage and
    // returns 2.
    err << kUsage;
    return 2;
}

} // namespace lanjie::server
