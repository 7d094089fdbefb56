#pragma once
// Adding to the reference lists of 系统配置.ini: item catalogue, location list, technicians and
// their phone book, with the checks and messages the windows show.
//
// Appends check everything before the first write, so a refused entry leaves the file as it
// was: a count that is present but not a decimal number (appending would overwrite entry 1 of
// a hand-edited list), and names the INI layout cannot hold.

#include "core/ConfigFiles.h"
#include "core/Settings.h"
#include "web/Text.h"

#include <QString>
#include <initializer_list>
#include <vector>

namespace lanjie {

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

// The readers (ReadItemCatalogue, ReadLocations, ReadTechnicians, ...) are in core/Settings.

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

// The message shown for a refused or failed write (title "提示", warning icon); empty for Ok.
QString ListWriteMessage(const ListWriteResult& result);

} // namespace lanjie
