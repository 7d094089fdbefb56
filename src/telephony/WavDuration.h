#pragma once
// How long a WAV file plays, read from its header (data bytes over bytes per second): the call
// handling waits that long for the greeting before it records the caller's message.

#include <chrono>
#include <filesystem>
#include <optional>

namespace lanjie {

// nullopt when the file is missing or its header cannot be read.
std::optional<std::chrono::milliseconds> WavDuration(const std::filesystem::path& file);

} // namespace lanjie
