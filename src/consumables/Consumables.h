#pragma once
// The consumables catalogue as the consumables window reads and writes it: the names a search
// lists, the form a record fills, and the short spelling (简拼) that follows the name.

#ifndef Q_MOC_RUN
#include "orders/WebService.h"
#endif

#include <QString>
#include <QStringList>
#include <optional>

namespace lanjie::consumables {

// The search box's prompt; while it shows, a search lists the whole catalogue.
inline constexpr char16_t kSearchPrompt[] = u"请输入关键字,如：水";

// The names a search lists: the first "~" field of every record (the whole piece when it has
// none), in the reply's order. A reply without "<>" holds no records.
QStringList ListedNames(const RecordsReply& reply);
// Whether the reply holds any record at all (an empty or failed reply does not).
bool HasRecords(const RecordsReply& reply);

// The boxes a record fills; a field the record lacks leaves its box untouched.
struct Form
{
    std::optional<QString> name;
    std::optional<QString> initials;
    std::optional<QString> stock;
    std::optional<QString> price;
    std::optional<QString> labour;
};
// The first record of a name request's reply, as the form shows it: name (half-width), price,
// labour, stock, initials. A record without "~" fills nothing.
Form FormOfFirstRecord(const RecordsReply& reply);

// Full-width ASCII forms (and the ideographic space) as their half-width characters.
QString HalfWidth(const QString& text);
// The 简拼 of a name: ASCII (full-width letters as half-width) kept, every Chinese character its
// lower-case pinyin initial, characters without a reading nothing. 水龙头 -> slt, PPR管 -> PPRg.
QString Initials(const QString& name);

} // namespace lanjie::consumables
