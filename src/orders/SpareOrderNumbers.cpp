/*
 * Keeps the day's spare order sequences in a small file beside the day files and tops that file up
 * from the web service. DayText makes the yyyymmdd key that both heads the file and is sent to the
 * service. ReadSpareNumbers returns nothing unless the first line equals that key, so a file left
 * from another day counts as empty. TopUpSpareOrderNumbers reads the file and asks only for the
 * shortfall. It then appends what arrives and rewrites the whole file atomically.
 */
#include "orders/SpareOrderNumbers.h"

#include "core/AppContext.h"
#include "core/AtomicFile.h"
#include "core/Log.h"
#include "orders/DayFile.h"
#include "orders/WebService.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace lanjie {

Text DayText(const LocalTime& date)
{
    char digits[16];
    // The fields are zero-padded, so month 3 and day 7 become "03" and "07"; the 16-byte buffer
    // leaves room for the eight digits and the terminator.
    std::snprintf(digits, sizeof(digits), "%04d%02d%02d", date.year, date.month, date.day);
    return Text(std::string(digits));
}

std::filesystem::path SpareNumbersPath(const std::filesystem::path& programFolder)
{
    return dayfile::Folder(programFolder) / "备用工单号.txt";
}

std::vector<long long> ReadSpareNumbers(const std::filesystem::path& programFolder, const Text& day)
{
    std::ifstream in(SpareNumbersPath(programFolder), std::ios::binary);
    std::string firstLine;
    if (!in || !std::getline(in, firstLine) || firstLine != day.Bytes())
        return {};
    std::vector<long long> sequences;
    std::string line;
    while (std::getline(in, line)) {
        // At most 15 digits keeps std::stoll inside the long long range, so only wholly numeric
        // lines reach it and it cannot throw.
        if (line.empty() || line.size() > 15 ||
            !std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue; // a damaged line is no number to give out
        sequences.push_back(std::stoll(line));
    }
    return sequences;
}

bool WriteSpareNumbers(const std::filesystem::path& programFolder, const Text& day,
                       const std::vector<long long>& sequences)
{
    std::string text = day.Bytes() + "\n";
    for (long long s : sequences)
        text += std::to_string(s) + "\n";
    std::error_code ec;
    std::filesystem::create_directories(dayfile::Folder(programFolder), ec);
    return WriteFileAtomically(SpareNumbersPath(programFolder), text);
}

void TopUpSpareOrderNumbers(AppContext& ctx)
{
    if (ctx.login.localLogin)
        return;
    const Text day = DayText(ctx.clock.Now());
    std::vector<long long> spares = ReadSpareNumbers(ctx.programFolder, day);
    // For example, two spares kept gives missing 1; a file of another day reads as empty and asks
    // for all three.
    const int missing = kSpareOrderNumbers - static_cast<int>(spares.size());
    if (missing <= 0)
        return;
    const NumbersReply reply = WebService(ctx.config, &ctx.network).OrderNumbers(ctx.login.campus, day, missing, true);
    if (reply.sequences.empty())
        return; // away, or a service that hands out no numbers: the dispatch deals with it
    // The kept spares stay first and the new sequences follow them.
    spares.insert(spares.end(), reply.sequences.begin(), reply.sequences.end());
    if (!WriteSpareNumbers(ctx.programFolder, day, spares))
        qCWarning(lcOrders) << "the spare order numbers could not be kept";
}

} // namespace lanjie
