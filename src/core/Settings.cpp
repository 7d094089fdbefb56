#include "core/Settings.h"

#include "core/AttendantSettings.h"

#include <algorithm>
#include <climits>

namespace lanjie {
namespace {

Text Gbk(std::string_view utf8)
{
    return Text::FromUtf8(utf8);
}

int LoadNumber(ConfigFiles& config, const SettingKey& key)
{
    const Text stored = ReadStoredSetting(config, key);
    if (stored.Empty()) {
        const Text fallback = Gbk(key.fallback);
        WriteSetting(config, key, fallback);
        return static_cast<int>(fallback.ToInt());
    }
    // Out-of-range numbers are held at the ends of int; they never equal a ring count anyway.
    return static_cast<int>(std::clamp<long long>(stored.ToInt(), INT_MIN, INT_MAX));
}

} // namespace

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
    std::filesystem::path path(stored.ToUtf8());
    if (path.is_relative())
        path = config.ProgramFolder() / path;
    return path.string();
}

Text TechnicianPhone(const ConfigFiles& config, const Text& name)
{
    return config.Read(ConfigFile::System, Gbk(setting::kPhoneBookSection), name);
}

bool WriteTechnicianPhone(ConfigFiles& config, const Text& name, const Text& phone)
{
    return config.Write(ConfigFile::System, Gbk(setting::kPhoneBookSection), name, phone);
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
    settings.ringCount = LoadNumber(config, setting::kRingCount);
    settings.silenceValue = LoadNumber(config, setting::kSilenceValue);
}

} // namespace lanjie
