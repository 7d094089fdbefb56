#pragma once
// The one way the program replaces a file: the bytes go to a temporary file beside the target,
// are flushed to the disk, and the temporary file is renamed over the target. A reader (or a
// crash) sees the old file or the new one, never half of either.

#include <filesystem>
#include <optional>
#include <string_view>

namespace lanjie {

// Creates the target's folder when missing. `mode` sets the file's permissions; without it a
// replaced file keeps its own and a new one gets rw-r--r--. A failure leaves the target as it
// was, removes the temporary file, writes the reason to the log and returns false.
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                         std::optional<std::filesystem::perms> mode = std::nullopt);

} // namespace lanjie
