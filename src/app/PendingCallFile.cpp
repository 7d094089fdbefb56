#include "app/PendingCallFile.h"

#include "core/AtomicFile.h"
#include "orders/DayFile.h"
#include "platform/GbkQt.h"
#include "web/DateTimeText.h"

#include <QFile>

namespace lanjie::pending_calls {

namespace {
// Far longer than any number a line delivers; anything longer is not one of ours.
constexpr qsizetype kLongestNumber = 64;
} // namespace

std::filesystem::path PathFor(const std::filesystem::path& programFolder, const Text& dateTimeText)
{
    const Text name = DatePart(dateTimeText) + "日.pending"_gbk;
    return dayfile::Folder(programFolder) / std::filesystem::path(name.ToUtf8());
}

bool Save(const std::filesystem::path& file, const QStringList& numbers)
{
    std::string bytes;
    for (const QString& number : numbers) {
        // A line break inside a number would split it into two callers on the way back.
        QString line = number;
        line.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        bytes += Gbk::fromQString(line).Bytes();
        bytes += '\n';
    }
    return WriteFileAtomically(file, bytes);
}

QStringList Load(const std::filesystem::path& file)
{
    QStringList numbers;
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly))
        return numbers;
    const QByteArray bytes = in.readAll();
    for (const QByteArray& raw : bytes.split('\n')) {
        const QString number = Gbk::toQString(Text(std::string_view(raw.constData(), raw.size()))).trimmed();
        if (!number.isEmpty() && number.size() <= kLongestNumber)
            numbers.push_back(number);
    }
    return numbers;
}

} // namespace lanjie::pending_calls
