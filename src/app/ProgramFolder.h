#pragma once

#include <filesystem>

namespace lanjie {

// The folder of the program file; every file the program uses is built from it.
std::filesystem::path ProgramFolder();

} // namespace lanjie
