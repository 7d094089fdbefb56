/*
 * Installs a Qt message handler that appends chosen messages to a log file in the program folder,
 * rotating it by size, and then passes every message on to the handler that was installed before.
 * All state lives in one FileLog reached through State() and guarded by its mutex. StartFileLog
 * sets the path and options and installs the handler only once; StopFileLog puts the earlier
 * handler back. WriteLine opens, appends to and closes the file for each line, so a rename during
 * rotation never meets an open handle.
 */
#include "core/Log.h"

#include <QDateTime>
#include <QString>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>

namespace lanjie {

Q_LOGGING_CATEGORY(lcOrders, "lanjie.orders")
Q_LOGGING_CATEGORY(lcFiles, "lanjie.files")
Q_LOGGING_CATEGORY(lcWeb, "lanjie.web")
Q_LOGGING_CATEGORY(lcTelephony, "lanjie.telephony")
Q_LOGGING_CATEGORY(lcApp, "lanjie.app")

namespace {

struct FileLog
{
    std::mutex lock;
    std::filesystem::path file;
    LogOptions options;
    QtMessageHandler previous = nullptr;
    bool active = false;
};

// A function-local static, so the state is built on first use, whichever comes first: a start, a
// stop or a message.
FileLog& State()
{
    static FileLog log;
    return log;
}

const char* KindName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "?";
}

// Called under the lock: shifts lanjie.log → .1 → .2 ... and drops the oldest.
void Rotate(const FileLog& log)
{
    std::error_code ec;
    auto numbered = [&log](int n) {
        std::filesystem::path p = log.file;
        p += "." + std::to_string(n);
        return p;
    };
    // With keptFiles 3: remove .3, rename .2 to .3 and .1 to .2, then the log to .1. Errors go to
    // ec and are ignored, so numbered files that do not exist yet are skipped. With keptFiles 0
    // the log is simply deleted.
    std::filesystem::remove(numbered(log.options.keptFiles), ec);
    for (int n = log.options.keptFiles - 1; n >= 1; --n)
        std::filesystem::rename(numbered(n), numbered(n + 1), ec);
    if (log.options.keptFiles >= 1)
        std::filesystem::rename(log.file, numbered(1), ec);
    else
        std::filesystem::remove(log.file, ec);
}

void WriteLine(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    FileLog& log = State();
    // Copied under the lock and called after it is released, so the chained handler never runs
    // while this mutex is held.
    QtMessageHandler previous = nullptr;
    {
        std::lock_guard guard(log.lock);
        previous = log.previous;
        // Our own categories, and only the serious messages of the libraries underneath (the
        // media framework warns at every sound on a machine without a sound server).
        const bool ours = context.category && std::strncmp(context.category, "lanjie.", 7) == 0;
        if (log.active && (ours || type == QtCriticalMsg || type == QtFatalMsg)) {
            std::error_code ec;
            // A file that does not exist yet sets ec and skips rotation; fopen in append mode then
            // creates it.
            const auto size = std::filesystem::file_size(log.file, ec);
            if (!ec && size >= log.options.maxFileBytes)
                Rotate(log);
            const QByteArray line =
                QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8() + ' ' +
                KindName(type) + ' ' + (context.category ? context.category : "default") + ": " + message.toUtf8() +
                '\n';
            // If the file cannot be opened, the line is dropped, but the message still goes on to
            // the earlier handler.
            if (std::FILE* f = std::fopen(log.file.c_str(), "ab")) {
                std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), f);
                std::fclose(f);
            }
        }
    }
    if (previous)
        previous(type, context, message);
}

} // namespace

std::filesystem::path LogFilePath(const std::filesystem::path& programFolder)
{
    return programFolder / "logs" / "lanjie.log";
}

void StartFileLog(const std::filesystem::path& programFolder, LogOptions options)
{
    FileLog& log = State();
    std::error_code ec;
    // A failure here is ignored; later opens then fail and lines are only chained.
    std::filesystem::create_directories(programFolder / "logs", ec);
    std::lock_guard guard(log.lock);
    log.file = LogFilePath(programFolder);
    log.options = options;
    // Installing again would return WriteLine itself as the earlier handler, and it would then
    // call itself. A second call therefore only changes the file and options.
    if (!log.active) {
        log.previous = qInstallMessageHandler(WriteLine);
        log.active = true;
    }
}

void StopFileLog()
{
    FileLog& log = State();
    std::lock_guard guard(log.lock);
    if (!log.active)
        return;
    qInstallMessageHandler(log.previous);
    log.previous = nullptr;
    log.active = false;
}

} // namespace lanjie
