/*
 * Replaces a file through a uniquely named temporary file beside it: WriteAll pushes the bytes
 * until all are written, WriteFileAtomically sets permissions, flushes, closes and renames, and
 * LogFailure logs the failing step with errno's text.
 */
#include "core/AtomicFile.h"

#include "core/Log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace lanjie {
namespace fs = std::filesystem;

namespace {

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        // A write interrupted by a signal is retried; any other error or a zero count stops with
        // failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A short write is not an error; the rest goes on the next pass.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void LogFailure(const fs::path& file, const char* step, int error)
{
    qCWarning(lcFiles) << "cannot write" << QString::fromStdString(file.string()) << "-" << step << ":"
                       << std::strerror(error);
}

} // namespace

bool WriteFileAtomically(const fs::path& file, std::string_view bytes, std::optional<fs::perms> mode)
{
    std::error_code ec;
    if (file.has_parent_path())
        fs::create_directories(file.parent_path(), ec);

    mode_t wanted = 0644;
    if (mode) {
        wanted = static_cast<mode_t>(*mode) & 07777;
    } else if (struct stat st{}; ::stat(file.c_str(), &st) == 0) {
        wanted = st.st_mode & 07777;
    }

    // mkstemp makes the file private and unique; its final mode is set before any byte is written.
    std::string temp = file.string() + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        LogFailure(file, "temporary file", errno);
        return false;
    }
    // Each step runs only if the previous one succeeded; errno is kept before close can overwrite
    // it.
    bool ok = ::fchmod(fd, wanted) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // The rename happens only once the temporary file is complete and flushed.
    if (ok && ::rename(temp.c_str(), file.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        LogFailure(file, "write", error);
    }
    return ok;
}

} // namespace lanjie
