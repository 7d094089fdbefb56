/*
 * Builds the carrier codes and the technician dial string, then dials through the voice box, or
 * shows a warning when a dial is refused or there is no box.
 */
#include "telephony/PhoneButtons.h"

#include "core/AppContext.h"
#include "core/Settings.h"
#include "platform/MessageBoxes.h"
#include "telephony/VoiceBox.h"

namespace lanjie {

namespace {
constexpr int kTechnicianColumn = 6; // 派工
constexpr std::size_t kMobileLength = 11;
} // namespace

Text ForwardingCode(const Text& number)
{
    // Number 12345 gives "*57*012345#".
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
    return TechnicianPhone(config, name);
}

bool DialThroughVoiceBox(VoiceBox* box, MessageBoxes& messages, const Text& number, QWidget* parent)
{
    // The result is the box's own outcome; without a box the warning is shown here and false is
    // returned.
    if (box)
        return box->DialNumber(number, parent);
    messages.Show(parent, QStringLiteral("提示"), QStringLiteral("设置失败"), MessageIcon::Warning);
    return false;
}

void RefuseDial(MessageBoxes& messages, const QString& why, QWidget* parent)
{
    messages.Show(parent, QStringLiteral("提示"), why, MessageIcon::Warning);
}

void CallTechnician(AppContext& ctx, QWidget* parent)
{
    // Dialling an empty number would still say 设置成功: say what is missing instead.
    const Text name = ctx.orders.CellText(ctx.mainWindow.selectedOrderRow, kTechnicianColumn);
    // Both an empty cell and the 未派工 marker count as no technician.
    if (name.Empty() || name == "未派工"_gbk) {
        RefuseDial(ctx.messages, QStringLiteral("该工单尚未派工"), parent);
        return;
    }
    const Text number = PhoneBookNumber(ctx.config, name);
    if (number.Empty()) {
        RefuseDial(ctx.messages, QStringLiteral("该师傅没有登记电话"), parent);
        return;
    }
    DialThroughVoiceBox(ctx.voiceBox, ctx.messages, TechnicianDialString(number), parent);
}

} // namespace lanjie
