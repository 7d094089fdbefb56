#pragma once
// File names between our GBK texts, the file system and the voice box library.
//
// The library takes file paths as ANSI text: GBK on Windows. On Linux the simulator opens the
// path as it stands, so it gets the native (UTF-8) bytes.

#include "web/Text.h"

#include <filesystem>
#include <string>

namespace lanjie {

std::filesystem::path PathFromText(const Text& text);
// The bytes handed to the voice box library for a path.
std::string DevicePathText(const std::filesystem::path& path);

} // namespace lanjie
