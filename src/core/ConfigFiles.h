#pragma once
// The three INI files beside the program: GBK text, read on demand and never cached, so a
// value one window writes is seen by the next window that reads it.
//
// Our own reader and writer (QSettings cannot read GBK INI files). The writer keeps every
// other line of the file as it stands (comments, unknown keys, order, line ends) and replaces
// the file atomically. A file that starts with a UTF-8 byte-order mark is read as UTF-8 and
// written back the same way.

#include "web/Text.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace lanjie {

enum class ConfigFile { System, Phone, Performance };

// Reads one key; empty when the file, the section or the key is missing. Section and key
// names compare case-insensitively in their ASCII letters, as the platform's profile calls do.
Text IniRead(const std::filesystem::path& file, const Text& section, const Text& key);
// Writes one key, creating file, section and key as needed. Refuses (false) names that would
// break the file's layout: a section with "]" or a line break, a key with "=", a line break or
// a leading "[" or ";", a value with a line break.
bool IniWrite(const std::filesystem::path& file, const Text& section, const Text& key, const Text& value);

class ConfigFiles
{
public:
    explicit ConfigFiles(std::filesystem::path programFolder);

    const std::filesystem::path& ProgramFolder() const { return m_folder; }
    std::filesystem::path PathOf(ConfigFile file) const;

    Text Read(ConfigFile file, const Text& section, const Text& key) const;
    // The text as an integer; a missing or non-numeric value reads as 0.
    long long ReadInt(ConfigFile file, const Text& section, const Text& key) const;
    bool Write(ConfigFile file, const Text& section, const Text& key, const Text& value);

    // Numbered list: count key, then prefix + 1 .. prefix + n (missing entries read as empty).
    std::vector<Text> ReadList(ConfigFile file, const Text& section, const Text& countKey, const Text& prefix) const;
    // Writes the count first, then the new entry.
    bool AppendToList(ConfigFile file, const Text& section, const Text& countKey, const Text& prefix,
                      const Text& entry);

private:
    std::filesystem::path m_folder;
    mutable std::mutex m_mutex; // one read or write at a time, from any thread
};

} // namespace lanjie
