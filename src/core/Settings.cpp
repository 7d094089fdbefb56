/*
 * Implements the setting functions over ConfigFiles. Each one turns the UTF-8 section, key,
 * count-key or prefix names of a SettingKey or SettingList into Text and passes them to Read,
 * Write, ReadList or AppendToList, so nothing is cached here. Around that it checks values. The
 * attendant's numbers are range-checked and fall back to defaults. Names are tested with
 * IsStorableKey before they serve as keys for item or phone lookups. Window places are parsed
 * strictly and written in the same form they are read.
 */
#include "core/Settings.h"

#include "core/AttendantSettings.h"
#include "core/Log.h"

namespace lanjie {
namespace {

// Every section, key and fallback constant passes through here, so the Text handed to ConfigFiles
// always comes from the UTF-8 constants.
Text Gbk(std::string_view utf8)
{
    return Text::FromUtf8(utf8);
}

// A number outside what the setting allows (a typo, a damaged file) gives the default, so the
// attendant never stops answering over it; the text in the file stays for the administrator.
int LoadNumber(ConfigFiles& config, const SettingKey& key, int lowest, int highest, int step)
{
    // Empty counts as missing here: the fallback is written back to the file, so the administrator
    // sees the value in use.
    const Text stored = ReadStoredSetting(config, key);
    // The fallback is itself text, such as "5" for the ring count, and is parsed the same way as a
    // stored value.
    const int fallback = static_cast<int>(Gbk(key.fallback).ToInt());
    if (stored.Empty()) {
        WriteSetting(config, key, Gbk(key.fallback));
        return fallback;
    }
    const long long value = stored.ToInt();
    // With the silence limits 200..2000 step 200, "600" passes because (600-200)%200 is 0. "500"
    // fails because 300%200 is 100, so it gives 400. "2200" fails the upper bound.
    if (value < lowest || value > highest || (value - lowest) % step != 0) {
        qCWarning(lcFiles).noquote() << "setting"
                                     << QString::fromUtf8(key.section.data(), qsizetype(key.section.size()))
                                     << QString::fromUtf8(key.key.data(), qsizetype(key.key.size())) << "="
                                     << QString::fromStdString(stored.ToUtf8()) << "is out of range; using" << fallback;
        return fallback;
    }
    return static_cast<int>(value);
}

// Only spaces and tabs are trimmed; line breaks are left for the callers to reject.
std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

} // namespace

bool IsStorableKey(const Text& key)
{
    const auto t = TrimBlanks(key.Bytes());
    // A line break is refused anywhere in the key, not only inside the trimmed part, since it
    // would split the INI line.
    if (t.empty() || key.Bytes().find_first_of("\r\n") != std::string::npos)
        return false;
    // A leading '[' would read back as a section header and a leading ';' as a comment line.
    if (t.front() == '[' || t.front() == ';')
        return false;
    // An '=' would end the key early, so the rest would read back as the value.
    return t.find('=') == std::string_view::npos;
}

bool IsUsableCount(const Text& count)
{
    // An empty or all-blank count passes as missing. " 12 " passes, while "1a" and "-1" fail.
    for (char c : TrimBlanks(count.Bytes())) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

std::vector<Text> ReadLocations(const ConfigFiles& config)
{
    return ReadSettingList(config, setting::kLocations);
}

std::vector<Text> ReadItemCategories(const ConfigFiles& config)
{
    return ReadSettingList(config, setting::kItemCategories);
}

std::vector<ItemCategory> ReadItemCatalogue(const ConfigFiles& config)
{
    std::vector<ItemCategory> catalogue;
    // Categories whose names cannot be keys still take their place with no items, so the catalogue
    // keeps the file's numbering.
    for (auto& name : ReadItemCategories(config)) {
        ItemCategory category{name, {}};
        // A missing category name would read the section's unrelated keys; it has no items.
        if (IsStorableKey(name))
            category.items = ReadCategoryItems(config, name);
        catalogue.push_back(std::move(category));
    }
    return catalogue;
}

std::vector<Text> ReadTechnicianNames(const ConfigFiles& config)
{
    return ReadSettingList(config, setting::kTechnicians);
}

std::vector<Technician> ReadTechnicians(const ConfigFiles& config)
{
    std::vector<Technician> people;
    // As with categories, a technician whose name cannot be a key stays in the list with an empty
    // phone.
    for (auto& name : ReadTechnicianNames(config)) {
        Technician person{name, {}};
        if (IsStorableKey(name))
            person.phone = TechnicianPhone(config, name);
        people.push_back(std::move(person));
    }
    return people;
}

Text SectionText(const SettingKey& key)
{
    return Gbk(key.section);
}

Text KeyText(const SettingKey& key)
{
    return Gbk(key.key);
}

Text ReadStoredSetting(const ConfigFiles& config, const SettingKey& key)
{
    return config.Read(key.file, Gbk(key.section), Gbk(key.key));
}

Text ReadSetting(const ConfigFiles& config, const SettingKey& key)
{
    Text value = ReadStoredSetting(config, key);
    return value.Empty() ? Gbk(key.fallback) : value;
}

bool WriteSetting(ConfigFiles& config, const SettingKey& key, const Text& value)
{
    return config.Write(key.file, Gbk(key.section), Gbk(key.key), value);
}

std::vector<Text> ReadSettingList(const ConfigFiles& config, const SettingList& list)
{
    return config.ReadList(list.file, Gbk(list.section), Gbk(list.countKey), Gbk(list.prefix));
}

bool AppendSettingList(ConfigFiles& config, const SettingList& list, const Text& entry)
{
    return config.AppendToList(list.file, Gbk(list.section), Gbk(list.countKey), Gbk(list.prefix), entry);
}

Text SettingListCount(const ConfigFiles& config, const SettingList& list)
{
    return config.Read(list.file, Gbk(list.section), Gbk(list.countKey));
}

std::vector<Text> ReadCategoryItems(const ConfigFiles& config, const Text& category)
{
    // The category name is both the count key and the entry prefix, so category X's items are X1,
    // X2, ... under X in the item section.
    return config.ReadList(ConfigFile::System, Gbk(setting::kItemSection), category, category);
}

bool AppendCategoryItem(ConfigFiles& config, const Text& category, const Text& item)
{
    return config.AppendToList(ConfigFile::System, Gbk(setting::kItemSection), category, category, item);
}

Text CategoryItemCount(const ConfigFiles& config, const Text& category)
{
    return config.Read(ConfigFile::System, Gbk(setting::kItemSection), category);
}

std::string ExtraCaBundle(const ConfigFiles& config)
{
    const Text stored = ReadStoredSetting(config, setting::kServerCaBundle);
    if (stored.Empty())
        return {};
    // A relative value such as "certs/ca.pem" becomes programFolder/certs/ca.pem; an absolute one
    // is used as stored.
    std::filesystem::path path(stored.ToUtf8());
    if (path.is_relative())
        path = config.ProgramFolder() / path;
    return path.string();
}

Text ReadColumnWidth(const ConfigFiles& config, const Text& header)
{
    return config.Read(ConfigFile::System, Gbk(setting::kColumnWidthSection), header);
}

bool WriteColumnWidth(ConfigFiles& config, const Text& header, const Text& width)
{
    return config.Write(ConfigFile::System, Gbk(setting::kColumnWidthSection), header, width);
}

Text TechnicianPhone(const ConfigFiles& config, const Text& name)
{
    return config.Read(ConfigFile::System, Gbk(setting::kPhoneBookSection), name);
}

bool WriteTechnicianPhone(ConfigFiles& config, const Text& name, const Text& phone)
{
    return config.Write(ConfigFile::System, Gbk(setting::kPhoneBookSection), name, phone);
}

bool WritePerformanceCounters(ConfigFiles& config, const Text& technician, const PerformanceCounters& counters)
{
    // The && stops at the first write that fails, leaving the later counters as the file had them.
    return config.Write(ConfigFile::Performance, technician, Gbk(setting::kPerformanceTotalKey), counters.total) &&
           config.Write(ConfigFile::Performance, technician, Gbk(setting::kPerformanceQualifiedKey),
                        counters.qualified) &&
           config.Write(ConfigFile::Performance, technician, Gbk(setting::kPerformanceUnqualifiedKey),
                        counters.unqualified);
}

Text WardDepartment(const ConfigFiles& config, const Text& number)
{
    return config.Read(ConfigFile::Phone, Gbk(setting::kWardDirectorySection), number);
}

bool LearnWardDepartment(ConfigFiles& config, const Text& number, const Text& department)
{
    return config.Write(ConfigFile::Phone, Gbk(setting::kWardDirectorySection), number, department);
}

void LoadAttendantSettings(ConfigFiles& config, AttendantSettings& settings)
{
    // The ring count takes 1..9 in steps of 1, and the silence value 200..2000 in steps of 200.
    settings.ringCount = LoadNumber(config, setting::kRingCount, 1, 9, 1);
    settings.silenceValue = LoadNumber(config, setting::kSilenceValue, 200, 2000, 200);
}

std::optional<WindowPlace> ReadWindowPlace(const ConfigFiles& config, std::string_view window)
{
    const std::string value = config.Read(ConfigFile::System, Gbk(kWindowPlaceSection), Gbk(window)).Bytes();
    WindowPlace place;
    int numbers[4] = {};
    std::size_t at = 0;
    // Exactly four numbers must come first. "10,20,800" ends at the third number, so no place is
    // read.
    for (int i = 0; i < 4; ++i) {
        const std::size_t end = value.find(',', at);
        const std::string part = value.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Each number is 1 to 6 characters of digits, with a minus only in front, so stoi always
        // gets a plain decimal within int range.
        if (part.empty() || part.size() > 6 || part.find_first_not_of("-0123456789") != std::string::npos ||
            part.find('-', 1) != std::string::npos || part == "-")
            return std::nullopt;
        numbers[i] = std::stoi(part);
        if (end == std::string::npos) {
            if (i != 3)
                return std::nullopt;
            // After the fourth number with no comma there is nothing left, so rest below is empty.
            at = value.size();
        } else {
            at = end + 1;
        }
    }
    // Whatever follows the fourth comma must be nothing or "max". "10,20,800,600,max" gives a
    // maximised place, and "10,20,800,600," gives a normal one.
    const std::string rest = at >= value.size() ? std::string() : value.substr(at);
    if (!rest.empty() && rest != "max")
        return std::nullopt;
    place.x = numbers[0];
    place.y = numbers[1];
    place.width = numbers[2];
    place.height = numbers[3];
    place.maximised = rest == "max";
    // A zero or negative size is no place, though negative x and y are kept, such as -8 for a
    // window maximised over the screen edge.
    if (place.width <= 0 || place.height <= 0)
        return std::nullopt;
    return place;
}

bool WriteWindowPlace(ConfigFiles& config, std::string_view window, const WindowPlace& place)
{
    // Written in the form ReadWindowPlace parses, with ",max" only for a maximised window.
    std::string value = std::to_string(place.x) + "," + std::to_string(place.y) + "," + std::to_string(place.width) +
                        "," + std::to_string(place.height);
    if (place.maximised)
        value += ",max";
    return config.Write(ConfigFile::System, Gbk(kWindowPlaceSection), Gbk(window), Text::Ascii(value));
}

} // namespace lanjie
