/*
 * Makes checked appends to the reference lists in the configuration. Each writer checks its keys
 * and values first and writes only when every check passes, so a refused entry changes nothing.
 * Append runs the shared checks in a fixed order and reports the first failure along with the key
 * or text that caused it. ListWriteMessage turns any result into the message shown to the
 * operator.
 */
#include "orders/ReferenceLists.h"

#include "platform/GbkQt.h"

namespace lanjie {

namespace {

bool HasLineBreak(const Text& t)
{
    // Checks the raw bytes for a carriage return or a line feed, either of which would split an
    // INI line.
    return t.Bytes().find_first_of("\r\n") != std::string::npos;
}

// `countKey` names the list's count key in messages; the checks run before the first write.
template <typename CountFn, typename AppendFn>
ListWriteResult Append(const Text& countKey, const Text& entryKey, const Text& entry, CountFn count, AppendFn append)
{
    // Checks run in order and stop at the first failure: the keys, then the entry, then the
    // existing count, and only then the write, so count() is never called for a bad key.
    if (!IsStorableKey(countKey) || !IsStorableKey(entryKey))
        return {ListWrite::BadKey, countKey};
    if (HasLineBreak(entry))
        return {ListWrite::BadValue, entry};
    if (!IsUsableCount(count()))
        return {ListWrite::BadCount, countKey};
    // A failed write carries no detail, since its message names none.
    if (!append())
        return {ListWrite::WriteFailed, {}};
    return {};
}

ListWriteResult AppendToList(ConfigFiles& config, const SettingList& list, const Text& entry)
{
    const Text countKey = Text::FromUtf8(list.countKey);
    return Append(
        countKey, Text::FromUtf8(list.prefix) + Text::Ascii("1"), entry, [&] { return SettingListCount(config, list); },
        [&] { return AppendSettingList(config, list, entry); });
}

} // namespace

bool FitsGbk(const QString& text)
{
    // A character GBK cannot hold does not come back the same after the round trip, so the
    // comparison fails for it.
    return Gbk::toQString(Gbk::fromQString(text)) == text;
}

ListWriteResult CheckTyped(std::initializer_list<QString> texts)
{
    for (const auto& text : texts) {
        if (!FitsGbk(text))
            return {ListWrite::NotGbk, Gbk::fromQString(text)};
    }
    return {};
}

ListWriteResult AppendItem(ConfigFiles& config, const Text& category, const Text& item)
{
    return Append(
        category, category + Text::Ascii("1"), item, [&] { return CategoryItemCount(config, category); },
        [&] { return AppendCategoryItem(config, category, item); });
}

ListWriteResult AppendLocation(ConfigFiles& config, const Text& location)
{
    return AppendToList(config, setting::kLocations, location);
}

ListWriteResult AddTechnician(ConfigFiles& config, const Text& name, const Text& phone)
{
    // Both writes are checked first: a technician without a storable phone-book key would be
    // listed but never get a number.
    if (!IsStorableKey(name))
        return {ListWrite::BadKey, name};
    if (HasLineBreak(phone))
        return {ListWrite::BadValue, phone};
    auto appended = AppendToList(config, setting::kTechnicians, name);
    if (!appended.Ok())
        return appended;
    // The phone is written only after the name has been listed.
    return SetTechnicianPhone(config, name, phone);
}

ListWriteResult SetTechnicianPhone(ConfigFiles& config, const Text& name, const Text& phone)
{
    if (!IsStorableKey(name))
        return {ListWrite::BadKey, name};
    if (HasLineBreak(phone))
        return {ListWrite::BadValue, phone};
    if (!WriteTechnicianPhone(config, name, phone))
        return {ListWrite::WriteFailed, {}};
    return {};
}

QString ListWriteMessage(const ListWriteResult& result)
{
    const QString detail = Gbk::toQString(result.detail);
    switch (result.code) {
    case ListWrite::Ok:
        return {};
    case ListWrite::BadCount:
        return QStringLiteral("系统配置.ini 中“%1”的数量不是数字，为免覆盖已有条目，本次未写入。请先改正该文件。")
            .arg(detail);
    case ListWrite::BadKey:
        return QStringLiteral("“%1”不能作为名称保存：名称不能为空白，不能包含“=”或换行，"
                              "也不能以“[”或“;”开头。本次未写入。")
            .arg(detail);
    case ListWrite::BadValue:
        return QStringLiteral("输入的内容含有换行，无法保存。本次未写入。");
    case ListWrite::NotGbk:
        return QStringLiteral("输入的内容含有系统配置.ini 无法保存的字符（例如表情符号或生僻字），"
                              "请改用其他写法。本次未写入。");
    case ListWrite::WriteFailed:
        return QStringLiteral("写入系统配置.ini 失败，请检查该文件是否只读或磁盘是否已满。");
    }
    // Reached only for a code that matches none of the enumerators.
    return {};
}

} // namespace lanjie
