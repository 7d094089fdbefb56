#pragma once
// The reference lists of 系统配置.ini: item catalogue, location list, technicians and their
// phone book. Plain routines over ConfigFiles, read afresh on every call; the windows only
// show what these return.
//
// Appends check everything before the first write, so a refused entry leaves the file as it
// was: a count that is present but not a decimal number (appending would overwrite entry 1 of
// a hand-edited list), and names the INI layout cannot hold.

#include "core/ConfigFiles.h"
#include "web/Text.h"

#include <QString>
#include <initializer_list>
#include <vector>

namespace lanjie {

struct ItemCategory
{
    Text name;
    std::vector<Text> items;
};

struct Technician
{
    Text name;
    Text phone;
};

enum class ListWrite {
    Ok,
    BadCount,    // the count key holds something that is not a number
    BadKey,      // the name would have to be a key and cannot be one ("=", line break, leading "[" or ";", blank)
    BadValue,    // the text holds a line break
    NotGbk,      // the typed text has characters the GBK file cannot hold (they would become "?")
    WriteFailed, // the file could not be written
};

struct ListWriteResult
{
    ListWrite code = ListWrite::Ok;
    Text detail; // the damaged count key, or the name/text that was refused

    bool Ok() const { return code == ListWrite::Ok; }
};

// Categories 1 .. C of "项目分类", each with its items in order.
std::vector<ItemCategory> ReadItemCatalogue(const ConfigFiles& config);
// Category names only, for the item add window.
std::vector<Text> ReadItemCategories(const ConfigFiles& config);
std::vector<Text> ReadLocations(const ConfigFiles& config);
// Technicians of "派工师傅" with their "通讯录" number (empty when missing).
std::vector<Technician> ReadTechnicians(const ConfigFiles& config);

// Appends an item under the category's own count key.
ListWriteResult AppendItem(ConfigFiles& config, const Text& category, const Text& item);
ListWriteResult AppendLocation(ConfigFiles& config, const Text& location);
// Appends the technician to "派工师傅" and writes the phone-book entry.
ListWriteResult AddTechnician(ConfigFiles& config, const Text& name, const Text& phone);
// Writes only the phone-book entry.
ListWriteResult SetTechnicianPhone(ConfigFiles& config, const Text& name, const Text& phone);

// Whether typed text survives the trip into the GBK file unchanged.
bool FitsGbk(const QString& text);
// FitsGbk for every text; the first that does not fit is the result's detail.
ListWriteResult CheckTyped(std::initializer_list<QString> texts);

// Whether text can stand as an INI key (mirrors what the INI writer accepts).
bool IsStorableKey(const Text& key);

// The message shown for a refused or failed write (title "提示", warning icon); empty for Ok.
QString ListWriteMessage(const ListWriteResult& result);

} // namespace lanjie
