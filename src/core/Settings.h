#pragma once
// Every value the program keeps in its configuration files, each named once: its file, section,
// key and the value it has when the file holds none. Windows and routines read and write through
// the functions below and never spell a section or key themselves, so a renamed key is one edit
// and a typo cannot hide in a window.
//
// Names are UTF-8 here and GBK on disk; the files are read on every call, never cached.

#include "core/ConfigFiles.h"
#include "web/Text.h"

#include <optional>
#include <string_view>
#include <vector>

namespace lanjie {

struct AttendantSettings;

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

// One value: where it lives and what it is when missing or empty.
struct SettingKey
{
    ConfigFile file;
    std::string_view section;
    std::string_view key;
    std::string_view fallback;
};

// A numbered list: a count key and the entries prefix1, prefix2, ...
struct SettingList
{
    ConfigFile file;
    std::string_view section;
    std::string_view countKey;
    std::string_view prefix;
};

namespace setting {

// Department web service.
inline constexpr SettingKey kServerAddress{ConfigFile::System, "服务器", "地址", "http://127.0.0.1:8080"};
inline constexpr SettingKey kServerCaBundle{ConfigFile::System, "服务器", "证书", ""};
// Login window: remembered account, protected password, automatic login ("真"/"假").
inline constexpr SettingKey kLoginUser{ConfigFile::System, "系统配置", "用户", ""};
inline constexpr SettingKey kLoginPassword{ConfigFile::System, "系统配置", "密码", ""};
inline constexpr SettingKey kLoginAuto{ConfigFile::System, "系统配置", "自动", ""};
// Automatic attendant.
inline constexpr SettingKey kRingCount{ConfigFile::System, "智能客服", "响铃", "5"};
inline constexpr SettingKey kSilenceValue{ConfigFile::System, "智能客服", "静音", "400"};
// Devices.
inline constexpr SettingKey kPrinter{ConfigFile::System, "打印", "打印机", ""};
inline constexpr SettingKey kVoiceBoxLibrary{ConfigFile::System, "语音盒", "库", ""};
// Messaging service hosts (a local simulator sets them to its own address and "http").
inline constexpr SettingKey kMessagingLoginHost{ConfigFile::System, "微信", "登录主机", "login.wx.qq.com"};
inline constexpr SettingKey kMessagingQrHost{ConfigFile::System, "微信", "二维码主机", "login.weixin.qq.com"};
inline constexpr SettingKey kMessagingPushPrefix{ConfigFile::System, "微信", "推送前缀", "webpush."};
inline constexpr SettingKey kMessagingScheme{ConfigFile::System, "微信", "协议", "https"};
// Group-bot webhooks that also receive each dispatch message.
inline constexpr SettingKey kNoticeUrls{ConfigFile::System, "通知", "网址", ""};
inline constexpr SettingKey kNoticeFormat{ConfigFile::System, "通知", "格式", "text"};
// LED display link.
inline constexpr SettingKey kDisplayAddress{ConfigFile::System, "显示屏", "地址", "0.0.0.0"};
inline constexpr SettingKey kDisplayPort{ConfigFile::System, "显示屏", "端口", "6688"};
inline constexpr SettingKey kDisplayAllowed{ConfigFile::System, "显示屏", "允许", "127.0.0.1"};

// Reference lists.
inline constexpr SettingList kLocations{ConfigFile::System, "位置", "位置", "位置"};
inline constexpr SettingList kTechnicians{ConfigFile::System, "派工师傅", "派工人数", "派工"};
inline constexpr SettingList kItemCategories{ConfigFile::System, "项目分类", "分类", "分类"};
// Sections whose keys are data: the items of each category (a list named after the category),
// the technicians' phone book (name = number) and the ward phone directory (number = department).
inline constexpr std::string_view kItemSection = "项目分类";
inline constexpr std::string_view kPhoneBookSection = "通讯录";
inline constexpr std::string_view kWardDirectorySection = "病区电话";
// The operator's order-grid column widths on this workstation, keyed by the column's header text.
inline constexpr std::string_view kColumnWidthSection = "列宽";
// Performance file: a section per technician holding the counters of the last rating saved.
inline constexpr std::string_view kPerformanceTotalKey = "总任务量";
inline constexpr std::string_view kPerformanceQualifiedKey = "合 格 量";
inline constexpr std::string_view kPerformanceUnqualifiedKey = "不合格量";

} // namespace setting

// The stored value, or the key's fallback when the file holds none (or an empty one).
Text ReadSetting(const ConfigFiles& config, const SettingKey& key);
// The stored value as it is (empty when missing): for values whose emptiness means something.
Text ReadStoredSetting(const ConfigFiles& config, const SettingKey& key);
bool WriteSetting(ConfigFiles& config, const SettingKey& key, const Text& value);

std::vector<Text> ReadSettingList(const ConfigFiles& config, const SettingList& list);
// Refuses (false) like ConfigFiles::AppendToList.
bool AppendSettingList(ConfigFiles& config, const SettingList& list, const Text& entry);
// The stored count of a list, as text (for checking it before appending).
Text SettingListCount(const ConfigFiles& config, const SettingList& list);
// The items of one category: a list in the item section whose count key and entry prefix are the
// category's own name.
std::vector<Text> ReadCategoryItems(const ConfigFiles& config, const Text& category);
bool AppendCategoryItem(ConfigFiles& config, const Text& category, const Text& item);
Text CategoryItemCount(const ConfigFiles& config, const Text& category);

// The extra CA bundle for https: empty when unset; a relative path counts from the program
// folder. Both outside services trust it besides the system store.
std::string ExtraCaBundle(const ConfigFiles& config);

// Whether text can stand as an INI key (mirrors what the INI writer accepts).
bool IsStorableKey(const Text& key);
// Whether a stored list count can take one more entry: missing, or decimal digits (blanks around
// them are what the reader ignores too). Anything else would make an append overwrite entry 1.
bool IsUsableCount(const Text& count);

// Reference lists, read afresh on every call. Empty entries stay, so lists keep the numbering of
// the file.
std::vector<Text> ReadLocations(const ConfigFiles& config);
// Category names only, for the item add window.
std::vector<Text> ReadItemCategories(const ConfigFiles& config);
// Categories 1 .. C, each with its items in order.
std::vector<ItemCategory> ReadItemCatalogue(const ConfigFiles& config);
// Technicians with their phone-book number (empty when missing).
std::vector<Technician> ReadTechnicians(const ConfigFiles& config);
std::vector<Text> ReadTechnicianNames(const ConfigFiles& config);

// Remembered width of the order-grid column with that header text (empty when none).
Text ReadColumnWidth(const ConfigFiles& config, const Text& header);
bool WriteColumnWidth(ConfigFiles& config, const Text& header, const Text& width);

// Technicians' phone book.
Text TechnicianPhone(const ConfigFiles& config, const Text& name);
bool WriteTechnicianPhone(ConfigFiles& config, const Text& name, const Text& phone);

// Ward phone directory (电话管理.ini): the department a caller number belongs to, and learning
// a new pair after an order.
Text WardDepartment(const ConfigFiles& config, const Text& number);
bool LearnWardDepartment(ConfigFiles& config, const Text& number, const Text& department);

// The performance counters of a technician, as decimal texts, written in the file's key order.
struct PerformanceCounters
{
    Text total;
    Text qualified;
    Text unqualified;
};
bool WritePerformanceCounters(ConfigFiles& config, const Text& technician, const PerformanceCounters& counters);

// Where the operator last left a window on this workstation: section "窗口" of the system
// configuration file, one key per window (its name), "x,y,width,height" and ",max" when it was
// maximised. A value that does not read so is no place.
inline constexpr std::string_view kWindowPlaceSection = "窗口";
struct WindowPlace
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool maximised = false;
    friend bool operator==(const WindowPlace&, const WindowPlace&) = default;
};
std::optional<WindowPlace> ReadWindowPlace(const ConfigFiles& config, std::string_view window);
bool WriteWindowPlace(ConfigFiles& config, std::string_view window, const WindowPlace& place);

// The attendant's two numbers. A missing or empty value is replaced by its default, written back
// to the file and used. The ring count must be 1 to 9, the silence value 200 to 2000 in steps of
// 200; any other value gives the default (the file keeps its text).
void LoadAttendantSettings(ConfigFiles& config, AttendantSettings& settings);

// Key texts as they are on disk (GBK).
Text SectionText(const SettingKey& key);
Text KeyText(const SettingKey& key);

} // namespace lanjie
