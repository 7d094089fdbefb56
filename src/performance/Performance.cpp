#include "performance/Performance.h"

#include "core/AtomicFile.h"
#include "platform/GbkQt.h"

#include <QFile>

namespace lanjie::performance {

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";

QStringList Header()
{
    return {QStringLiteral("师傅"), QStringLiteral("单号"), QStringLiteral("工作内容"), QStringLiteral("完成时间"),
            QStringLiteral("评定")};
}

QString Neutralised(const QString& cell)
{
    if (!cell.isEmpty() && QStringLiteral("=+-@").contains(cell.front()))
        return QLatin1Char('\'') + cell;
    return cell;
}

} // namespace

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

std::vector<QStringList> ParseCsv(const QString& text)
{
    std::vector<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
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
    if (any || !cell.isEmpty()) {
        row << cell;
        rows.push_back(row);
    }
    return rows;
}

std::string RatingCsv(const std::string& existing, const Rating& rating)
{
    std::string_view bytes = existing;
    if (bytes.starts_with(kBom))
        bytes.remove_prefix(3);
    std::vector<QStringList> rows = ParseCsv(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!rows.empty() && rows.front() == Header())
        rows.erase(rows.begin());

    // The technician's new lines go where the old ones were, or at the end.
    const QString technician = Neutralised(rating.technician);
    std::vector<QStringList> ours;
    for (const RatedOrder& r : rating.orders) {
        ours.push_back({rating.technician, r.order.first, r.order.second, r.order.third,
                        r.qualified ? QStringLiteral("合格") : QStringLiteral("不合格")});
    }
    ours.push_back({rating.technician, QStringLiteral("合计"), QStringLiteral("总任务量 ") + rating.total,
                    QStringLiteral("合格量 ") + rating.qualified, QStringLiteral("不合格量 ") + rating.unqualified});

    std::vector<QStringList> out;
    bool placed = false;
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

bool SaveRating(const std::filesystem::path& file, const Rating& rating)
{
    std::string existing;
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
        QFile in(QString::fromStdString(file.string()));
        // A file that is there but cannot be read is not replaced: the lines it holds would be lost.
        if (!in.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = in.readAll();
        if (in.error() != QFileDevice::NoError)
            return false;
        existing = bytes.toStdString();
    }
    return WriteFileAtomically(file, RatingCsv(existing, rating));
}

} // namespace lanjie::performance
