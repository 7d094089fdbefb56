#pragma once
// Rating a technician's month: the period asked for, the orders a statistics reply lists, and
// the record of a rating kept per period beside the program.
//
// The performance file (绩效统计.ini) keeps only the last counters of each technician. So that a
// supervisor can show a month's rating later, every save also writes 绩效/<period>.csv (for
// example 绩效/2024年4月.csv): UTF-8 with a byte-order mark (spreadsheet programs then read it as
// Chinese text), CR LF line ends, a header line, then per technician one line per rated order
// (technician, the order's three fields, 合格/不合格) and a summary line with the counters. Saving
// a technician again replaces that technician's lines and keeps everyone else's.

#ifndef Q_MOC_RUN
#include "orders/WebService.h"
#endif

#include <QString>
#include <QStringList>
#include <filesystem>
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
// The file's bytes with the technician's lines replaced by the rating's (`existing`: the file as
// it is now, empty when there is none).
std::string RatingCsv(const std::string& existing, const Rating& rating);
// Reads, replaces and writes the period file atomically; false when it could not be written.
bool SaveRating(const std::filesystem::path& file, const Rating& rating);

// CSV cells: quoted when they hold a comma, quote or line break; a cell a spreadsheet would take
// for a formula (leading =, +, -, @) gets a leading apostrophe so it is shown as text.
QString CsvLine(const QStringList& cells);
std::vector<QStringList> ParseCsv(const QString& text);

} // namespace lanjie::performance
