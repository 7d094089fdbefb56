#pragma once
// A program folder exactly as the build leaves one: the files the build copies beside the
// program (every file of assets/files, taken from build/bin) and the voice box library, and
// nothing else: no configuration file, no "mirbase", no "message". The library is a link to the
// one in build/bin, so the program and the test's Simulator drive one and the same device.

#include "common/TempDir.h"
#include "common/SimHarness.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace lanjie::test {

class InstalledProgram
{
public:
    InstalledProgram()
    {
        namespace fs = std::filesystem;
        for (const auto& asset : fs::directory_iterator(LANJIE_ASSETS_DIR)) {
            const fs::path built = fs::path(LANJIE_BIN_DIR) / asset.path().filename();
            if (!fs::exists(built))
                throw std::runtime_error("the build did not put " + built.string() + " beside the program");
            fs::copy_file(built, Folder() / asset.path().filename());
        }
        fs::create_symlink(SimulatorLibrary(), Folder() / "libqnvsim.so");
    }

    const std::filesystem::path& Folder() const { return m_dir.Path(); }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return Folder() / name; }

private:
    TempDir m_dir;
};

} // namespace lanjie::test
