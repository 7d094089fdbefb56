#pragma once
// The administrator's log: Qt's categorised logging written to "logs/lanjie.log" beside the
// program. When the file passes its size limit it becomes "lanjie.log.1" (the older ones move up
// to ".3" and the oldest goes), so the folder never grows without bound.
//
// What goes in: failures someone has to look into later (a worker that ended with an exception,
// a save that failed, a request that failed with its path and status, the voice box not
// opening). Never a password, a credential or a session value: log paths, not query strings.

#include <QLoggingCategory>
#include <filesystem>

namespace lanjie {

Q_DECLARE_LOGGING_CATEGORY(lcOrders)
Q_DECLARE_LOGGING_CATEGORY(lcFiles)
Q_DECLARE_LOGGING_CATEGORY(lcWeb)
Q_DECLARE_LOGGING_CATEGORY(lcTelephony)
Q_DECLARE_LOGGING_CATEGORY(lcApp)

struct LogOptions
{
    std::uint64_t maxFileBytes = 1024 * 1024;
    int keptFiles = 3;
};

// Sends every message of the process to "<programFolder>/logs/lanjie.log" (the folder is made
// when missing) and on to the handler that was there before. Calling it again moves the log to
// the new folder; StopFileLog puts the earlier handler back.
void StartFileLog(const std::filesystem::path& programFolder, LogOptions options = {});
void StopFileLog();

// The path of the log file for a program folder.
std::filesystem::path LogFilePath(const std::filesystem::path& programFolder);

} // namespace lanjie
