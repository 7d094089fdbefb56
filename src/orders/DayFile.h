#pragma once
// Day files: the saved image of the order grid, one file per calendar day, in
// <program folder>/mirbase/<date part>日.td. The date is taken at the moment of each save or
// load and never remembered, so the first save after midnight starts the new day's file.
//
// File format, version 1. A text file of lines ending in LF; cell texts are GBK bytes.
//
//   LANJIE-TD 1                                  first line: magic and format version
//   <crc> F <n> <bg> <fg> <size> <bold> <centred>   cell format n (numbered 0, 1, ... in order)
//   <crc> R <row> <f0>,<f1>,...,<f9><TAB><text0><TAB>...<TAB><text9>
//   <crc> E <rows>                               end: the number of R lines
//
//   <crc>     eight lower-case hex digits: CRC-32 (IEEE) of the rest of the line after the blank
//   <bg> <fg> background / text colour as six hex digits RRGGBB, or "-" for the grid default
//   <size>    text size, 0 = grid default; <bold>, <centred>: 0 or 1
//   <row>     row index, 0 = header, ascending from 0 without gaps
//   <fN>      index of the format of cell N
//   <textN>   cell text with four escapes: "\\" backslash, "\t" tab, "\n" line feed, "\r"
//             carriage return. Escaping works on bytes; GBK trail bytes never take the values of
//             tab, LF or CR, and a trail byte 0x5C is escaped and restored like any backslash.
//
// A reader accepts CR LF line ends as well (a copy made by a tool that converts them); the
// writer always writes LF.
//
// Reading checks every line on its own, so a damaged file still gives its valid rows. A file is
// damaged when its first line is not this magic and version, a line fails its checksum or does
// not parse, rows are missing or out of order, a cell is longer than kMaxCellBytes (it is cut),
// or the end line is missing or disagrees.

#include "core/OrderStore.h"

#include <QString>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lanjie {

class Clock;

namespace dayfile {

inline constexpr std::string_view kMagic = "LANJIE-TD 1";
// Longest cell text a load takes from a file, in bytes; a longer one is cut and the file counts
// as damaged (its original is kept).
inline constexpr std::size_t kMaxCellBytes = 64 * 1024;

// <program folder>/mirbase
std::filesystem::path Folder(const std::filesystem::path& programFolder);
// <program folder>/mirbase/<date part of the text>日.td
std::filesystem::path PathFor(const std::filesystem::path& programFolder, const Text& dateTimeText);
// Today's path, with the date taken now.
std::filesystem::path TodayPath(const std::filesystem::path& programFolder, const Clock& clock);

bool Exists(const std::filesystem::path& programFolder, const Clock& clock);
bool CreateFolder(const std::filesystem::path& programFolder);
// File names (without folder) of every *.td in the folder, in the order the file system gives.
std::vector<std::filesystem::path> List(const std::filesystem::path& programFolder);

std::string Serialise(const std::vector<OrderRow>& rows);

struct ParseResult
{
    std::vector<OrderRow> rows; // the valid rows, in file order
    bool damaged = false;
    bool hasHeader = false; // row 0 was among the valid rows
};
ParseResult Parse(std::string_view bytes);
// The orders among a parse's valid rows.
int OrdersIn(const ParseResult& parsed);

// Writes the store to `file` atomically (temporary file beside it, then rename); creates the
// folder when it is missing. Serialised per store, so overlapping saves never interleave and the
// later snapshot always wins. False when the file could not be written; the store is unchanged.
bool Save(OrderStore& store, const std::filesystem::path& file);
// Save to today's path (date taken now).
bool SaveToday(OrderStore& store, const std::filesystem::path& programFolder, const Clock& clock);

struct LoadResult
{
    enum class Status { Loaded, Missing, Damaged, Unreadable };
    Status status = Status::Missing;
    int validOrders = 0;               // order rows taken from the file (the header is no order)
    std::filesystem::path damagedCopy; // where the damaged original was kept
};

// Replaces the store's rows by the file's. A damaged file gives its valid rows (with the standard
// header when the file's own is lost) and is first copied to "<name>.damaged" (or
// "<name>.damaged-2", ...; an identical earlier copy is reused; when no copy can be written the
// original is moved there instead). Kept copies are never overwritten. A missing or unreadable
// file leaves the store as it is.
LoadResult Load(OrderStore& store, const std::filesystem::path& file);

// The operator's warning text for a damaged or unreadable file; empty when there is nothing to say.
QString WarningText(const std::filesystem::path& file, const LoadResult& result);

} // namespace dayfile
} // namespace lanjie
