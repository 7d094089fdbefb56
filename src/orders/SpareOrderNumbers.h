#pragma once
// Spare order numbers: a few numbers of the day that the department web service handed out to
// this workstation from the day's spare range (9001 and up, so the numbers in use run on without
// gaps) and that no order has used yet, kept in "备用工单号.txt" beside the day files
// (first line the day as yyyymmdd, then one sequence a line; another day's are void). A dispatch
// while the service cannot be reached takes one, so it never makes up a number another desk may
// also be given (see dispatch/OrderNumber.h). Every successful synchronisation fills them up.

#include "web/DateTimeText.h"
#include "web/Text.h"

#include <filesystem>
#include <vector>

namespace lanjie {

struct AppContext;

// How many spare numbers a workstation keeps.
inline constexpr int kSpareOrderNumbers = 3;
// The first sequence of the spare range.
inline constexpr long long kFirstSpareSequence = 9001;

// "yyyymmdd" of the date.
Text DayText(const LocalTime& date);

std::filesystem::path SpareNumbersPath(const std::filesystem::path& programFolder);
std::vector<long long> ReadSpareNumbers(const std::filesystem::path& programFolder, const Text& day);
// Written atomically; false when the file could not be written.
bool WriteSpareNumbers(const std::filesystem::path& programFolder, const Text& day,
                       const std::vector<long long>& sequences);

// Asks the service for the spares missing today (none under 本地登录, none when all are there).
// The caller holds the order store lock; blocks for the network.
void TopUpSpareOrderNumbers(AppContext& ctx);

} // namespace lanjie
