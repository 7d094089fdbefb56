#include "telephony/AttendantSettings.h"

#include "app/ConfigFiles.h"

#include <algorithm>
#include <climits>

namespace lanjie {
namespace {

int LoadOne(ConfigFiles& config, const Text& key, int fallback)
{
    const Text stored = config.Read(ConfigFile::System, "智能客服"_gbk, key);
    if (stored.Empty()) {
        config.Write(ConfigFile::System, "智能客服"_gbk, key, Text::Number(fallback));
        return fallback;
    }
    // Out-of-range numbers are held at the ends of int; they never equal a ring count anyway.
    return static_cast<int>(std::clamp<long long>(stored.ToInt(), INT_MIN, INT_MAX));
}

} // namespace

void LoadAttendantSettings(ConfigFiles& config, AttendantSettings& settings)
{
    settings.ringCount = LoadOne(config, "响铃"_gbk, 5);
    settings.silenceValue = LoadOne(config, "静音"_gbk, 400);
}

} // namespace lanjie
