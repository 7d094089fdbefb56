/*
 * Keeps a persistent queue of web request paths in a file under "mirbase": a header line, then one
 * checksummed line per request. It also paces retries with a delay that doubles after each
 * failure. Queue state is guarded by m_mutex. The file is read lazily, once, by the first call
 * that needs it, and is rewritten in full, atomically, after each add or remove. A sender reads
 * Front and then calls Remove on success or Failed on failure, which sets the next attempt time.
 * DueForRetry and TakeTurn use a second mutex, m_turn, so that one sending pass runs at a time.
 */
#include "core/Outbox.h"

#include "core/AtomicFile.h"
#include "core/Log.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

namespace lanjie {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeader = "lanjie-outbox 1";
// Only requests whose bytes start with one of these prefixes are queued or read back from the
// file.
constexpr std::array<std::string_view, 3> kKeptPaths = {"/dtzx/scjc.php?", "/dtzx/pgsj.php?", "/dtzx/wcsj.php?"};
// The retry delay doubles from 2 s: failures 1, 2 and 3 wait 2, 4 and 8 s. From the seventh
// failure on, the 120 s limit applies.
constexpr std::chrono::seconds kFirstDelay{2};
constexpr std::chrono::seconds kLongestDelay{120};

// FNV-1a: enough to tell a line that was cut or garbled from one the program wrote.
std::string Checksum(std::string_view bytes)
{
    std::uint32_t hash = 2166136261u;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    // Eight lowercase hex digits plus the terminator. Load compares them as text, so a checksum
    // written in uppercase counts as damaged.
    char text[9];
    std::snprintf(text, sizeof text, "%08x", hash);
    return text;
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

std::string ReadAll(const fs::path& file, bool& exists)
{
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened is treated as absent: no warning and no damaged copy.
    exists = static_cast<bool>(in);
    return exists ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
}

fs::path FreeDamagedName(const fs::path& file)
{
    std::error_code ec;
    // Picks the first unused name among ".damaged", ".damaged2", ".damaged3" and so on. An error
    // while checking counts as free.
    for (int n = 1;; ++n) {
        fs::path candidate = file;
        candidate += n == 1 ? ".damaged" : ".damaged" + std::to_string(n);
        if (!fs::exists(candidate, ec))
            return candidate;
    }
}

} // namespace

Outbox::Outbox(const fs::path& programFolder) : m_folder(programFolder) {}

fs::path Outbox::FilePath(const fs::path& programFolder)
{
    // Beside the day files ("mirbase"), which the administrator already backs up.
    return programFolder / "mirbase" / "待上传.txt";
}

fs::path Outbox::RefusedFilePath(const fs::path& programFolder)
{
    return programFolder / "mirbase" / "待上传-被拒绝.txt";
}

bool Outbox::IsKeptRequest(const Text& pathAndQuery)
{
    const std::string& bytes = pathAndQuery.Bytes();
    const auto path = std::find_if(kKeptPaths.begin(), kKeptPaths.end(),
                                   [&bytes](std::string_view p) { return bytes.starts_with(p); });
    if (path == kKeptPaths.end())
        return false;
    // What the request builder makes: keys, "=", "&" and values percent-encoded byte by byte.
    for (std::size_t i = path->size(); i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '%') {
            if (i + 2 >= bytes.size() || !IsHexDigit(bytes[i + 1]) || !IsHexDigit(bytes[i + 2]))
                return false;
            i += 2;
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '=' || c == '&')) {
            return false;
        }
    }
    return true;
}

QString Outbox::Load()
{
    std::lock_guard lock(m_mutex);
    LoadLocked();
    // The warning is handed out once; later calls find the file already loaded and get an empty
    // string.
    return std::exchange(m_loadWarning, QString());
}

void Outbox::LoadLocked()
{
    if (m_loaded)
        return;
    // Set before reading, so a missing or unreadable file is not tried again and leaves an empty
    // queue.
    m_loaded = true;
    const fs::path file = FilePath(m_folder);
    bool exists = false;
    const std::string bytes = ReadAll(file, exists);
    if (!exists)
        return;

    // A last line without a newline marks the file damaged, yet that line is still kept below if
    // its checksum matches.
    bool damaged = !bytes.empty() && bytes.back() != '\n'; // cut short
    std::istringstream lines(bytes);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        if (first) {
            first = false;
            if (line == kHeader)
                continue;
            // The first line is not skipped here; it is checked as an entry like every other line.
            damaged = true; // no header: still read every line that proves itself
        }
        if (line.empty())
            continue;
        const std::size_t space = line.find(' ');
        const std::string_view request =
            space == std::string::npos ? std::string_view() : std::string_view(line).substr(space + 1);
        // The space must sit at index 8, right after the checksum. A line without a space gets
        // npos and is counted as damaged.
        if (space != 8 || line.compare(0, 8, Checksum(request)) != 0 || !IsKeptRequest(Text(std::string(request)))) {
            damaged = true;
            continue;
        }
        // Ids are not stored in the file: each load numbers the entries afresh from m_nextId. The
        // last field is true for entries read from the file and false for ones added later.
        m_entries.push_back({m_nextId++, Text(std::string(request)), 0, 0, true});
    }
    // Set without a signal; Changed below emits only when something was read.
    m_waiting = static_cast<int>(m_entries.size());

    if (damaged) {
        // The original stays for the administrator; what could be read is sent.
        const fs::path kept = FreeDamagedName(file);
        std::error_code ec;
        // Moved aside before SaveLocked rewrites the file with the readable lines only, so the
        // next start reads a file without damage.
        fs::rename(file, kept, ec);
        qCWarning(lcFiles).noquote() << "the outbox file" << QString::fromStdString(file.string())
                                     << "was damaged:" << m_entries.size() << "requests read, the file kept as"
                                     << QString::fromStdString(kept.string());
        SaveLocked();
        m_loadWarning = QStringLiteral("待上传记录文件已损坏，已读出 %1 条待上传记录。\r\n原文件已另存为：%2")
                            .arg(m_entries.size())
                            .arg(QString::fromStdString(kept.filename().string()));
    }
    if (!m_entries.empty())
        Changed();
}

bool Outbox::SaveLocked()
{
    const fs::path file = FilePath(m_folder);
    // An empty queue leaves no file behind; removing a file that is not there is not an error.
    if (m_entries.empty()) {
        std::error_code ec;
        fs::remove(file, ec);
        if (ec)
            qCWarning(lcFiles).noquote() << "cannot remove" << QString::fromStdString(file.string()) << ":"
                                         << QString::fromStdString(ec.message());
        return !ec;
    }
    std::string bytes(kHeader);
    bytes += '\n';
    for (const Entry& e : m_entries) {
        bytes += Checksum(e.pathAndQuery.Bytes());
        bytes += ' ';
        bytes += e.pathAndQuery.Bytes();
        bytes += '\n';
    }
    // The operator's orders: readable by the account that runs the program only.
    return WriteFileAtomically(file, bytes, fs::perms::owner_read | fs::perms::owner_write);
}

void Outbox::Changed()
{
    m_waiting = static_cast<int>(m_entries.size());
    emit WaitingChanged(m_waiting);
}

bool Outbox::Add(const Text& pathAndQuery)
{
    // Checked before taking the lock or loading, so a refused request never touches the file.
    if (!IsKeptRequest(pathAndQuery)) {
        qCWarning(lcWeb) << "a request the outbox does not keep was not queued";
        return false;
    }
    std::lock_guard lock(m_mutex);
    LoadLocked();
    m_entries.push_back({m_nextId++, pathAndQuery, 0, 0, false});
    // The entry stays in memory even if the save fails. Listeners are still told, and the caller
    // gets false.
    const bool saved = SaveLocked();
    Changed();
    return saved;
}

std::optional<Outbox::Entry> Outbox::Front()
{
    std::lock_guard lock(m_mutex);
    LoadLocked();
    if (m_entries.empty())
        return std::nullopt;
    return m_entries.front();
}

void Outbox::Remove(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    // An unknown id, such as one already removed, changes nothing and leaves the backoff as it is.
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry& e) { return e.id == id; });
    if (it == m_entries.end())
        return;
    m_entries.erase(it);
    // A success resets the backoff, so the next entry is due at once.
    m_failuresInRow = 0;
    m_nextAttempt = Clock::now();
    SaveLocked();
    Changed();
}

std::chrono::seconds Outbox::Failed(std::uint64_t id, bool refused)
{
    std::lock_guard lock(m_mutex);
    for (Entry& e : m_entries) {
        if (e.id == id) {
            ++e.attempts;
            if (refused)
                ++e.refusals;
        }
    }
    // The failure count belongs to the whole queue, not to one entry, and it grows even when the
    // id is not found.
    ++m_failuresInRow;
    // The shift is limited to 10, so it cannot overflow. For example, the third failure in a row
    // gives 2 s × 4 = 8 s.
    const auto delay =
        std::min<std::chrono::seconds>(kFirstDelay * (1LL << std::min(m_failuresInRow - 1, 10)), kLongestDelay);
    m_nextAttempt = Clock::now() + delay;
    return delay;
}

void Outbox::KeepRefused(const Text& pathAndQuery, long long status)
{
    std::lock_guard lock(m_mutex);
    const fs::path file = RefusedFilePath(m_folder);
    bool exists = false;
    std::string bytes = ReadAll(file, exists);
    // Adds a newline missing from the end of the file, so the new line is not joined to a cut last
    // line. This file is separate from the queue and is never loaded back.
    if (!bytes.empty() && bytes.back() != '\n')
        bytes += '\n';
    bytes += std::to_string(status) + ' ' + pathAndQuery.Bytes() + '\n';
    WriteFileAtomically(file, bytes, fs::perms::owner_read | fs::perms::owner_write);
}

std::vector<Text> Outbox::Entries()
{
    std::lock_guard lock(m_mutex);
    LoadLocked();
    std::vector<Text> out;
    for (const Entry& e : m_entries)
        out.push_back(e.pathAndQuery);
    return out;
}

bool Outbox::DueForRetry(Clock::time_point now)
{
    {
        // Not read here (the window thread asks): a pass that is not due yet reads the file.
        std::lock_guard lock(m_mutex);
        // A queue that is not loaded yet falls through as due, so that the pass itself reads the
        // file.
        if (m_loaded && (m_entries.empty() || now < m_nextAttempt))
            return false;
    }
    // A pass already running sends what is due itself.
    std::unique_lock turn(m_turn, std::try_to_lock);
    // The lock is released on return, so true only means that no pass held the turn at that
    // moment; the pass must still take it with TakeTurn.
    return turn.owns_lock();
}

std::unique_lock<std::mutex> Outbox::TakeTurn(bool wait)
{
    // Waiting blocks until a running pass ends. Without waiting, the lock returned may not own the
    // mutex, so callers check owns_lock().
    if (wait)
        return std::unique_lock(m_turn);
    return std::unique_lock(m_turn, std::try_to_lock);
}

} // namespace lanjie
