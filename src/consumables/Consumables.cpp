/*
 * Turns a records reply into what the consumables window shows: the listed names and the first
 * record's form fields. Also converts full-width characters to half-width and names to pinyin
 * initials.
 */
#include "consumables/Consumables.h"

#include "platform/GbkQt.h"
#include "web/Pinyin.h"

namespace lanjie::consumables {

bool HasRecords(const RecordsReply& reply)
{
    // The reply counts as holding records only when its text contains "<>"; the parsed records are
    // not consulted.
    return reply.text.Contains(Text("<>"));
}

QStringList ListedNames(const RecordsReply& reply)
{
    QStringList names;
    if (!HasRecords(reply))
        return names;
    for (const Record& record : reply.records)
        names.append(record.empty() ? QString() : Gbk::toQString(record.front()));
    return names;
}

Form FormOfFirstRecord(const RecordsReply& reply)
{
    Form form;
    if (!HasRecords(reply) || reply.records.empty())
        return form;
    const Record& record = reply.records.front();
    // A record with fewer than two fields leaves the whole form empty; with exactly two, name and
    // price are filled while labour, stock and initials stay unset.
    if (record.size() < 2)
        return form;
    auto field = [&record](std::size_t oneBased) -> std::optional<QString> {
        if (oneBased > record.size())
            return std::nullopt;
        return Gbk::toQString(record[oneBased - 1]);
    };
    form.name = HalfWidth(*field(1));
    form.price = field(2);
    form.labour = field(3);
    form.stock = field(4);
    form.initials = field(5);
    return form;
}

QString HalfWidth(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        // Full-width ASCII sits exactly 0xFEE0 above its half-width form: Ａ (U+FF21) becomes A
        // (U+0041).
        if (u >= 0xFF01 && u <= 0xFF5E)
            c = QChar(static_cast<char16_t>(u - 0xFEE0));
        else if (u == 0x3000)
            c = QChar(u' ');
    }
    return out;
}

QString Initials(const QString& name)
{
    return Gbk::toQString(PinyinInitials(Gbk::fromQString(name)));
}

} // namespace lanjie::consumables
