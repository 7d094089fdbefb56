#pragma once
// The pending-call list kept beside the day files, so that a caller nobody has taken yet is not
// lost when the program closes: <program folder>/mirbase/<date part>日.pending, one caller number
// per line (GBK, LF), the top of the list first, "手动添加" not included. The main window rewrites
// it atomically after every change of the list and reads it back at the next start of the same
// day; another day's file is never read.

#include <QString>
#include <QStringList>
#include <filesystem>

namespace lanjie {

class Text;

namespace pending_calls {

// <program folder>/mirbase/<date part of the text>日.pending
std::filesystem::path PathFor(const std::filesystem::path& programFolder, const Text& dateTimeText);

// Replaces the file by the numbers (temporary file beside it, then rename); creates the folder.
bool Save(const std::filesystem::path& file, const QStringList& numbers);
// The numbers of the file, in order; empty when it is missing or unreadable. Blank lines and
// lines too long to be a telephone number are left out.
QStringList Load(const std::filesystem::path& file);

} // namespace pending_calls
} // namespace lanjie
