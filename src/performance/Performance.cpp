/*
 * Builds and reads the rating record of a period. PreviousMonthPeriod names the month and OrdersOf
 * turns a statistics reply into orders. SaveRating reads the file through ReadPeriodFile, refuses
 * it unless it is UTF-8, merges the rating into its rows with RatingCsv and writes it back. Cells
 * are written through Neutralised and CsvLine and read back through Rows and ParseCsv, which keep
 * the added apostrophe. Live values are therefore neutralised before they are compared with stored
 * cells, as technician names and OrderKey are.
 */
#include "performance/Performance.h"

#include "core/AtomicFile.h"
#include "platform/GbkQt.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>

namespace lanjie::performance {

namespace {

// The UTF-8 byte-order mark: put in front of every file written and stripped by Rows before
// parsing.
constexpr char kBom[] = "\xEF\xBB\xBF";

// The header is written fresh on each save; Rows drops a first row equal to it, so it never
// appears twice.
QStringList Header()
{
    return {QStringLiteral("师傅"), QStringLiteral("单号"), QStringLiteral("工作内容"), QStringLiteral("完成时间"),
            QStringLiteral("评定")};
}

// Only the first character decides: "-3" becomes "'-3", "a-b" stays as it is. Applying it twice
// adds nothing, since the apostrophe is not a trigger, so rows read back and rewritten gain no
// second apostrophe.
QString Neutralised(const QString& cell)
{
    if (!cell.isEmpty() && QStringLiteral("=+-@").contains(cell.front()))
        return QLatin1Char('\'') + cell;
    return cell;
}

} // namespace

// Find gives a 1-based position, with less than 1 meaning not found, so Left(yearAt - 1) is the
// year's digits. For "2024年5月3日" the year is 2024 and the month 5, giving "2024年4月"; a month of 1
// or less becomes 12 of the year before.
Text PreviousMonthPeriod(const Text& dateTimeText)
{
    const Text yearMark = "年"_gbk;
    const Text monthMark = "月"_gbk;
    const long long yearAt = dateTimeText.Find(yearMark);
    if (yearAt < 1)
        return {};
    const std::size_t afterYear = static_cast<std::size_t>(yearAt - 1) + yearMark.Size();
    const Text rest = dateTimeText.Mid(afterYear);
    const long long monthAt = rest.Find(monthMark);
    if (monthAt < 1)
        return {};
    long long year = dateTimeText.Left(static_cast<std::size_t>(yearAt - 1)).ToInt();
    long long month = rest.Left(static_cast<std::size_t>(monthAt - 1)).ToInt();
    if (month <= 1) {
        month = 12;
        --year;
    } else {
        --month;
    }
    return Text::Ascii(std::to_string(year)) + yearMark + Text::Ascii(std::to_string(month)) + monthMark;
}

std::vector<StatisticsOrder> OrdersOf(const RecordsReply& reply)
{
    std::vector<StatisticsOrder> orders;
    // A reply with no text (a failed request) yields no orders, whatever its records hold.
    if (reply.text.Empty())
        return orders;
    for (const Record& record : reply.records) {
        if (record.size() < 3)
            continue;
        orders.push_back({Gbk::toQString(record[0]), Gbk::toQString(record[1]), Gbk::toQString(record[2])});
    }
    return orders;
}

std::filesystem::path PeriodFile(const std::filesystem::path& programFolder, const Text& period)
{
    return programFolder / "绩效" / (Gbk::toQString(period) + QStringLiteral(".csv")).toStdString();
}

// Neutralising comes before quoting, so a quoted cell keeps its apostrophe inside the quotes. A
// cell a"b,c is written as "a""b,c". Every line ends in CR LF.
QString CsvLine(const QStringList& cells)
{
    QStringList out;
    for (const QString& raw : cells) {
        QString cell = Neutralised(raw);
        if (cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"')) || cell.contains(QLatin1Char('\n')) ||
            cell.contains(QLatin1Char('\r')))
            cell = QLatin1Char('"') + cell.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
        out << cell;
    }
    return out.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

// A quote anywhere outside quotes opens a quoted stretch, and inside one a doubled quote is a
// literal quote. CR LF counts as one line break.
std::vector<QStringList> ParseCsv(const QString& text)
{
    std::vector<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    // Set once the line has any content, a comma or a quote included, so a line of just "" or ","
    // still gives a row of empty cells, while a wholly blank line gives none.
    bool any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    cell += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell += c;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
            any = true;
        } else if (c == QLatin1Char(',')) {
            row << cell;
            cell.clear();
            any = true;
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            if (any || !cell.isEmpty()) {
                row << cell;
                rows.push_back(row);
            }
            row.clear();
            cell.clear();
            any = false;
        } else {
            cell += c;
            any = true;
        }
    }
    // A last line without a line break is still kept.
    if (any || !cell.isEmpty()) {
        row << cell;
        rows.push_back(row);
    }
    return rows;
}

namespace {

QString Verdict(bool qualified)
{
    return qualified ? QStringLiteral("合格") : QStringLiteral("不合格");
}

// The rows of the file without its header.
std::vector<QStringList> Rows(const std::string& existing)
{
    std::string_view bytes = existing;
    if (bytes.starts_with(kBom))
        bytes.remove_prefix(3);
    std::vector<QStringList> rows = ParseCsv(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!rows.empty() && rows.front() == Header())
        rows.erase(rows.begin());
    return rows;
}

// A line of one rated order of the technician (not the summary line).
bool IsOrderLine(const QStringList& row, const QString& neutralisedTechnician)
{
    // row[0] is compared in stored, neutralised form. The summary line (合计) and lines with any
    // other verdict text are not order lines.
    return row.size() >= 5 && row[0] == neutralisedTechnician && row[1] != QStringLiteral("合计") &&
           (row[4] == Verdict(true) || row[4] == Verdict(false));
}

// The order a line or rating is about: its number, the first field (a spreadsheet-neutralised
// cell compares as its text).
QString OrderKey(const QString& first)
{
    return Neutralised(first);
}

} // namespace

bool IsUtf8Text(const std::string& bytes)
{
    // The byte-order mark is valid UTF-8, so a file that starts with it passes.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    (void)text;
    return !decoder.hasError();
}

bool IsSameOrder(const QString& fetchedFirst, const QString& storedFirst)
{
    // An empty order number never matches, even a stored empty cell.
    return !fetchedFirst.isEmpty() && OrderKey(fetchedFirst) == storedFirst;
}

std::optional<std::vector<RatedOrder>> EarlierRatings(const std::string& existing, const QString& technician)
{
    if (!IsUtf8Text(existing))
        return std::nullopt;
    std::vector<RatedOrder> out;
    const QString ours = Neutralised(technician);
    for (const QStringList& row : Rows(existing)) {
        if (IsOrderLine(row, ours))
            out.push_back({{row[1], row[2], row[3]}, row[4] == Verdict(true)});
    }
    return out;
}

// Rows of this technician count and place only once. Orders rated now come first, then earlier
// lines whose number is not among them. The `rated` list also drops a second earlier line for the
// same number.
std::string RatingCsv(const std::string& existing, const Rating& rating, RatingCounts* counts)
{
    const std::vector<QStringList> rows = Rows(existing);
    const QString technician = Neutralised(rating.technician);

    // The orders rated now, then those rated earlier and not again, in the file's order.
    std::vector<QStringList> ours;
    QStringList rated;
    for (const RatedOrder& r : rating.orders) {
        // The raw technician name goes in here; CsvLine neutralises it on writing, so it ends up
        // like the stored rows.
        ours.push_back({rating.technician, r.order.first, r.order.second, r.order.third, Verdict(r.qualified)});
        rated << OrderKey(r.order.first);
    }
    for (const QStringList& row : rows) {
        if (IsOrderLine(row, technician) && !rated.contains(row[1])) {
            ours.push_back(row);
            rated << row[1];
        }
    }
    RatingCounts c;
    for (const QStringList& line : ours)
        (line[4] == Verdict(true) ? c.qualified : c.unqualified)++;
    // toInt gives 0 for text that is not a number. With a total of "10", 3 qualified and 2
    // unqualified lines, the total is 10; with a total of "3" and 5 lines, it is 5.
    c.total = std::max(rating.total.toInt(), c.qualified + c.unqualified);
    if (counts)
        *counts = c;
    ours.push_back({rating.technician, QStringLiteral("合计"), QStringLiteral("总任务量 %1").arg(c.total),
                    QStringLiteral("合格量 %1").arg(c.qualified), QStringLiteral("不合格量 %1").arg(c.unqualified)});

    // The technician's lines go where the old ones were, or at the end.
    std::vector<QStringList> out;
    bool placed = false;
    // Every row whose first cell is this technician is dropped, the old summary and malformed
    // lines included. The new block goes where the first such row was, and other technicians' rows
    // keep their order.
    for (const QStringList& row : rows) {
        if (!row.isEmpty() && row.front() == technician) {
            if (!placed)
                out.insert(out.end(), ours.begin(), ours.end());
            placed = true;
            continue;
        }
        out.push_back(row);
    }
    if (!placed)
        out.insert(out.end(), ours.begin(), ours.end());

    QString text = CsvLine(Header());
    for (const QStringList& row : out)
        text += CsvLine(row);
    return std::string(kBom) + text.toUtf8().toStdString();
}

std::optional<std::string> ReadPeriodFile(const std::filesystem::path& file)
{
    std::error_code ec;
    // A file that is not there reads as empty, so the first save of a period starts a new file
    // with only the header and this rating.
    if (!std::filesystem::exists(file, ec))
        return std::string();
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes.toStdString();
}

SaveOutcome SaveRating(const std::filesystem::path& file, const Rating& rating, RatingCounts* counts)
{
    // A file that is there but cannot be read is not replaced: the lines it holds would be lost.
    const std::optional<std::string> existing = ReadPeriodFile(file);
    if (!existing)
        return SaveOutcome::Failed;
    // RatingCsv parses the bytes as UTF-8, so a file in another encoding is refused before any
    // merge.
    if (!IsUtf8Text(*existing))
        return SaveOutcome::NotUtf8;
    return WriteFileAtomically(file, RatingCsv(*existing, rating, counts)) ? SaveOutcome::Saved : SaveOutcome::Failed;
}

} // namespace lanjie::performance
