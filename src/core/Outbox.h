#pragma once
// The requests to the department web service that it has not taken yet (order uploads, dispatch
// and completion reports), kept in the order they were made in "待上传.txt" beside the day files
// until the service answers them. Every change rewrites the file atomically, so a restart, a crash
// or a killed process finds them again.
//
// An entry is the request's path and query as sent (values already encoded), nothing else: the
// credentials of the logged-in account are added when it is sent and never reach the file. Only
// the three paths of the order road are accepted, in the file and from callers, so a tampered
// file cannot make the workstation send anything else.
//
// Thread-safe. Entries are sent oldest first by one sending pass at a time (TakeTurn); only the
// holder of the turn removes the oldest entry, so nothing overtakes what was made before it.

#include "web/Text.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

namespace lanjie {

class Outbox final : public QObject
{
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;

    struct Entry
    {
        std::uint64_t id = 0;
        Text pathAndQuery;
        int refusals = 0;     // answers that said no, in a row (time-outs and no answer not counted)
        int attempts = 0;     // tries since it was added or loaded
        bool carried = false; // read from the file: left waiting by an earlier run
    };

    // The file lives in the day-file folder of the program folder. Nothing is read before the
    // first use.
    explicit Outbox(const std::filesystem::path& programFolder);

    static std::filesystem::path FilePath(const std::filesystem::path& programFolder);
    // Where entries the service refused for good are kept for the administrator.
    static std::filesystem::path RefusedFilePath(const std::filesystem::path& programFolder);
    // An order upload, dispatch report or completion report path with a query of plain,
    // percent-encoded characters.
    static bool IsKeptRequest(const Text& pathAndQuery);

    // Appends a request at the end. False when it is not a request the outbox keeps, or when the
    // file could not be written (it is then still kept and sent while the program runs).
    bool Add(const Text& pathAndQuery);
    // The oldest entry, if any.
    std::optional<Entry> Front();
    // The entry was taken by the service (or given up): it leaves the outbox and the file.
    void Remove(std::uint64_t id);
    // The entry was not taken; `refused` when the service answered no. Returns the wait before the
    // next attempt, which doubles with each failure in a row up to a limit.
    std::chrono::seconds Failed(std::uint64_t id, bool refused);
    // Keeps an entry the service refused for good in the refused file.
    void KeepRefused(const Text& pathAndQuery, long long status);

    // Requests waiting; readable from any thread without waiting for the file.
    int WaitingCount() const { return m_waiting; }
    std::vector<Text> Entries();
    // True when entries wait, their next attempt is due and no pass is running.
    bool DueForRetry(Clock::time_point now = Clock::now());

    // One sending pass at a time. `wait`: block until the running pass ends; otherwise an empty
    // lock when a pass is running.
    std::unique_lock<std::mutex> TakeTurn(bool wait);

    // Reads the file now if that was not done yet; returns the warning for the operator when the
    // file was damaged (once; empty otherwise).
    QString Load();

signals:
    // The number of waiting requests changed (any thread).
    void WaitingChanged(int waiting);

private:
    void LoadLocked();
    bool SaveLocked();
    void Changed();

    const std::filesystem::path m_folder;
    std::mutex m_mutex;
    std::deque<Entry> m_entries;
    std::uint64_t m_nextId = 1;
    bool m_loaded = false;
    QString m_loadWarning;
    int m_failuresInRow = 0;
    Clock::time_point m_nextAttempt{};
    std::atomic<int> m_waiting{0};

    std::mutex m_turn;
};

} // namespace lanjie
