#include "telephony/PhoneButtons.h"

#include "core/AppContext.h"
#include "platform/MessageBoxes.h"
#include "telephony/VoiceBox.h"

namespace lanjie {

namespace {
constexpr int kTechnicianColumn = 6; // 派工
constexpr std::size_t kMobileLength = 11;
} // namespace

Text ForwardingCode(const Text& number)
{
    return Text::Ascii("*57*0") + number + Text::Ascii("#");
}

Text CancelForwardingCode()
{
    return Text::Ascii("#57#");
}

Text TechnicianDialString(const Text& number)
{
    // Mobile numbers are reached from the switchboard through the trunk prefix.
    return number.Size() >= kMobileLength ? Text::Ascii("0") + number : number;
}

Text PhoneBookNumber(const ConfigFiles& config, const Text& name)
{
    return config.Read(ConfigFile::System, "通讯录"_gbk, name);
}

bool DialThroughVoiceBox(VoiceBox* box, MessageBoxes& messages, const Text& number, QWidget* parent)
{
    if (box)
        return box->DialNumber(number, parent);
    messages.Show(parent, QStringLiteral("提示"), QStringLiteral("设置失败"), MessageIcon::Warning);
    return false;
}

void CallTechnician(AppContext& ctx, QWidget* parent)
{
    const Text name = ctx.orders.CellText(ctx.mainWindow.selectedOrderRow, kTechnicianColumn);
    const Text number = TechnicianDialString(PhoneBookNumber(ctx.config, name));
    DialThroughVoiceBox(ctx.voiceBox, ctx.messages, number, parent);
}

} // namespace lanjie
