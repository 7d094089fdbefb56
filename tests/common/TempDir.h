/*
 * Owns one folder for the object's lifetime; copying is deleted, so no two objects end up removing
 * the same folder.
 */
#pragma once
// A fresh folder per test, removed afterwards.

#include "common/Files.h"

#include <filesystem>
#include <string>

namespace lanjie::test {

class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

} // namespace lanjie::test
