#pragma once
// Rating a technician's month: the period asked for, the orders a statistics reply lists, and
// the record of a rating kept per period beside the program.
//
// The performance file (绩效统计.ini) keeps only the last counters of each technician. So that a
// supervisor can show a month's rating later, every save also writes 绩效/<period>.csv (for
// example 绩效/2024年4月.csv): UTF-8 with a byte-order mark (spreadsheet programs then read it as
// Chinese text), CR LF line ends, a header line, then per technician one line per rated order
// (technician, the order's three fields, 合格/不合格) and a summary line with the counters. A rating
// belongs to its order (the first field, the order number): saving a technician again replaces
// the lines of the orders rated again, keeps that technician's other lines and everyone else's,
// and the summary counts the lines as they then are. The performance file gets the same counters.
//
// The file is only ever rewritten as UTF-8: one that a spreadsheet saved back in another encoding
// is left as it is (rewriting it would turn its Chinese text into replacement characters).

#ifndef Q_MOC_RUN
#include "orders/WebService.h"
#endif

#include <QString>
#include <QStringList>
#include <filesystem>
#include <optional>
#include <vector>

namespace lanjie::performance {

// The technician box's entry 0.
inline constexpr char16_t kNoTechnician[] = u"请选择师傅！";

// The calendar month before the one a date-time text falls in: "2024年4月" for a text of 3 May
// 2024, "2024年12月" for one of 15 January 2025. Empty when the text holds no year and month.
Text PreviousMonthPeriod(const Text& dateTimeText);

struct StatisticsOrder
{
    QString first;
    QString second;
    QString third;
};
// The orders of a statistics reply, in its order. A record with fewer than three fields is
// skipped, so the window's three lists stay parallel.
std::vector<StatisticsOrder> OrdersOf(const RecordsReply& reply);

struct RatedOrder
{
    StatisticsOrder order;
    bool qualified = false;
};

struct Rating
{
    QString technician;
    std::vector<RatedOrder> orders;
    QString total;
    QString qualified;
    QString unqualified;
};

// 绩效/<period>.csv in the program folder.
std::filesystem::path PeriodFile(const std::filesystem::path& programFolder, const Text& period);

// The counters of a technician's month as the file holds them after a save.
struct RatingCounts
{
    int total = 0;
    int qualified = 0;
    int unqualified = 0;
    friend bool operator==(const RatingCounts&, const RatingCounts&) = default;
};

// Whether the bytes are UTF-8 text (a leading byte-order mark allowed).
bool IsUtf8Text(const std::string& bytes);

// The ratings the file holds for the technician (`existing`: the file's bytes), in its order;
// nothing when the bytes are not UTF-8.
std::optional<std::vector<RatedOrder>> EarlierRatings(const std::string& existing, const QString& technician);

// The file's bytes with the rating merged in (`existing`: the file as it is now, UTF-8, empty when
// there is none), and the technician's counters after it. The total is the rating's, or the
// number of rated orders when the file holds more.
std::string RatingCsv(const std::string& existing, const Rating& rating, RatingCounts* counts = nullptr);

// Whether an order of the statistics reply (its first field) is the one a line of the file names.
bool IsSameOrder(const QString& fetchedFirst, const QString& storedFirst);

enum class SaveOutcome { Saved, NotUtf8, Failed };
// Reads, merges and writes the period file atomically. NotUtf8: the file is in another encoding
// and stays untouched; Failed: it could not be read or written.
SaveOutcome SaveRating(const std::filesystem::path& file, const Rating& rating, RatingCounts* counts = nullptr);
// The file's bytes (empty when it is not there); nothing when it is there but cannot be read.
std::optional<std::string> ReadPeriodFile(const std::filesystem::path& file);

// CSV cells: quoted when they hold a comma, quote or line break; a cell a spreadsheet would take
// for a formula (leading =, +, -, @) gets a leading apostrophe so it is shown as text.
QString CsvLine(const QStringList& cells);
std::vector<QStringList> ParseCsv(const QString& text);

} // namespace lanjie::performance
