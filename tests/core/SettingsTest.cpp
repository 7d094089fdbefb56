// Every value of the configuration files lands where an administrator (and an older copy of the
// program) looks for it: this table is written from the files' documented layout, not from the
// code, so a typo in a section or key shows here.
#include "core/Settings.h"
#include "common/TempDir.h"
#include "core/AttendantSettings.h"

#include <gtest/gtest.h>

using namespace lanjie;
using namespace lanjie::test;

namespace {

// One row of the table: a setting object and the file, section, key and default an administrator
// expects for it.
struct Expected
{
    const char* name;
    const SettingKey* key;
    ConfigFile file;
    const char* section;
    const char* keyName;
    const char* fallback;
};

const Expected kTable[] = {
    {"server address", &setting::kServerAddress, ConfigFile::System, "服务器", "地址", "http://127.0.0.1:8080"},
    {"CA bundle", &setting::kServerCaBundle, ConfigFile::System, "服务器", "证书", ""},
    {"login user", &setting::kLoginUser, ConfigFile::System, "系统配置", "用户", ""},
    {"login password", &setting::kLoginPassword, ConfigFile::System, "系统配置", "密码", ""},
    {"automatic login", &setting::kLoginAuto, ConfigFile::System, "系统配置", "自动", ""},
    {"ring count", &setting::kRingCount, ConfigFile::System, "智能客服", "响铃", "5"},
    {"silence value", &setting::kSilenceValue, ConfigFile::System, "智能客服", "静音", "400"},
    {"printer", &setting::kPrinter, ConfigFile::System, "打印", "打印机", ""},
    {"voice box library", &setting::kVoiceBoxLibrary, ConfigFile::System, "语音盒", "库", ""},
    {"messaging login host", &setting::kMessagingLoginHost, ConfigFile::System, "微信", "登录主机", "login.wx.qq.com"},
    {"messaging QR host", &setting::kMessagingQrHost, ConfigFile::System, "微信", "二维码主机", "login.weixin.qq.com"},
    {"messaging push prefix", &setting::kMessagingPushPrefix, ConfigFile::System, "微信", "推送前缀", "webpush."},
    {"messaging scheme", &setting::kMessagingScheme, ConfigFile::System, "微信", "协议", "https"},
    {"notice URLs", &setting::kNoticeUrls, ConfigFile::System, "通知", "网址", ""},
    {"notice format", &setting::kNoticeFormat, ConfigFile::System, "通知", "格式", "text"},
    {"display address", &setting::kDisplayAddress, ConfigFile::System, "显示屏", "地址", "0.0.0.0"},
    {"display port", &setting::kDisplayPort, ConfigFile::System, "显示屏", "端口", "6688"},
    {"display allowed", &setting::kDisplayAllowed, ConfigFile::System, "显示屏", "允许", "127.0.0.1"},
};

// Maps each file to its name on disk. The empty string after the switch covers values outside the
// enum.
const char* FileName(ConfigFile file)
{
    switch (file) {
    case ConfigFile::System:
        return "系统配置.ini";
    case ConfigFile::Phone:
        return "电话管理.ini";
    case ConfigFile::Performance:
        return "绩效统计.ini";
    }
    return "";
}

} // namespace

TEST(Settings, EachValueHasItsFileSectionKeyAndDefault)
{
    for (const Expected& e : kTable) {
        SCOPED_TRACE(e.name);
        // Each row gets its own folder, so the default is read with no earlier row's writes
        // present.
        TempDir dir;
        ConfigFiles config(dir.Path());
        // Missing: the default.
        EXPECT_EQ(ReadSetting(config, *e.key), Text::FromUtf8(e.fallback));
        // Written by hand into the named file, section and key: read back through the setting.
        ASSERT_TRUE(
            IniWrite(dir / FileName(e.file), Text::FromUtf8(e.section), Text::FromUtf8(e.keyName), "手写的值"_gbk));
        EXPECT_EQ(ReadSetting(config, *e.key), "手写的值"_gbk);
        // Written through the setting: lands in the same place.
        ASSERT_TRUE(WriteSetting(config, *e.key, "程序写的值"_gbk));
        EXPECT_EQ(IniRead(dir / FileName(e.file), Text::FromUtf8(e.section), Text::FromUtf8(e.keyName)),
                  "程序写的值"_gbk);
    }
}

TEST(Settings, ListsAndDataSectionsLiveWhereTheFilesKeepThem)
{
    TempDir dir;
    const auto system = dir / "系统配置.ini";
    const auto phone = dir / "电话管理.ini";
    // Lists use a count key plus numbered keys. Category items use the category's name as their
    // count key, with the name plus a number as entry keys. Technician phones live in 通讯录 keyed by
    // the technician's name, and ward departments live in the phone file keyed by the phone
    // number.
    IniWrite(system, "位置"_gbk, "位置"_gbk, "1"_gbk);
    IniWrite(system, "位置"_gbk, "位置1"_gbk, "门诊楼"_gbk);
    IniWrite(system, "派工师傅"_gbk, "派工人数"_gbk, "1"_gbk);
    IniWrite(system, "派工师傅"_gbk, "派工1"_gbk, "张师傅"_gbk);
    IniWrite(system, "通讯录"_gbk, "张师傅"_gbk, "13800000001"_gbk);
    IniWrite(system, "项目分类"_gbk, "分类"_gbk, "1"_gbk);
    IniWrite(system, "项目分类"_gbk, "分类1"_gbk, "水电"_gbk);
    IniWrite(system, "项目分类"_gbk, "水电"_gbk, "1"_gbk);
    IniWrite(system, "项目分类"_gbk, "水电1"_gbk, "水龙头"_gbk);
    IniWrite(phone, "病区电话"_gbk, "61234"_gbk, "内科病区"_gbk);

    ConfigFiles config(dir.Path());
    EXPECT_EQ(ReadSettingList(config, setting::kLocations), std::vector<Text>{"门诊楼"_gbk});
    EXPECT_EQ(ReadSettingList(config, setting::kTechnicians), std::vector<Text>{"张师傅"_gbk});
    EXPECT_EQ(TechnicianPhone(config, "张师傅"_gbk), "13800000001"_gbk);
    EXPECT_EQ(ReadSettingList(config, setting::kItemCategories), std::vector<Text>{"水电"_gbk});
    EXPECT_EQ(ReadCategoryItems(config, "水电"_gbk), std::vector<Text>{"水龙头"_gbk});
    EXPECT_EQ(WardDepartment(config, "61234"_gbk), "内科病区"_gbk);

    // Appending raises the count from 1 to 2 and writes entry 2, and category items follow the
    // same numbering within their section.
    ASSERT_TRUE(AppendSettingList(config, setting::kLocations, "住院楼"_gbk));
    EXPECT_EQ(IniRead(system, "位置"_gbk, "位置"_gbk), "2"_gbk);
    EXPECT_EQ(IniRead(system, "位置"_gbk, "位置2"_gbk), "住院楼"_gbk);
    ASSERT_TRUE(AppendCategoryItem(config, "水电"_gbk, "灯管"_gbk));
    EXPECT_EQ(IniRead(system, "项目分类"_gbk, "水电2"_gbk), "灯管"_gbk);
    ASSERT_TRUE(WriteTechnicianPhone(config, "李师傅"_gbk, "13900000002"_gbk));
    EXPECT_EQ(IniRead(system, "通讯录"_gbk, "李师傅"_gbk), "13900000002"_gbk);
    ASSERT_TRUE(LearnWardDepartment(config, "61300"_gbk, "外科病区"_gbk));
    EXPECT_EQ(IniRead(phone, "病区电话"_gbk, "61300"_gbk), "外科病区"_gbk);
}

TEST(Settings, PerformanceCountersGoUnderTheTechniciansSection)
{
    TempDir dir;
    const auto file = dir / "绩效统计.ini";
    IniWrite(file, "李师傅"_gbk, "总任务量"_gbk, "7"_gbk);
    ConfigFiles config(dir.Path());
    // The three counters go, in order, to 总任务量, 合 格 量 and 不合格量 under a section named after the
    // technician. The other technician's section keeps its value.
    ASSERT_TRUE(WritePerformanceCounters(config, "张师傅"_gbk, {"12"_gbk, "10"_gbk, "2"_gbk}));
    EXPECT_EQ(IniRead(file, "张师傅"_gbk, "总任务量"_gbk), "12"_gbk);
    EXPECT_EQ(IniRead(file, "张师傅"_gbk, "合 格 量"_gbk), "10"_gbk); // two inner spaces
    EXPECT_EQ(IniRead(file, "张师傅"_gbk, "不合格量"_gbk), "2"_gbk);
    EXPECT_EQ(IniRead(file, "李师傅"_gbk, "总任务量"_gbk), "7"_gbk);
}

TEST(Settings, AttendantNumbersFallBackAndAreWrittenBack)
{
    TempDir dir;
    const auto system = dir / "系统配置.ini";
    IniWrite(system, "智能客服"_gbk, "静音"_gbk, "1000"_gbk);
    ConfigFiles config(dir.Path());
    AttendantSettings settings;
    // The 9 set before loading must be overwritten by the default 5, because the file has no ring
    // count, while the silence value 1000 comes from the file.
    settings.ringCount = 9;
    LoadAttendantSettings(config, settings);
    EXPECT_EQ(settings.ringCount.load(), 5);
    EXPECT_EQ(settings.silenceValue.load(), 1000);
    // The missing ring count is now in the file for the administrator to see and change.
    EXPECT_EQ(IniRead(system, "智能客服"_gbk, "响铃"_gbk), "5"_gbk);
}
