#pragma once
// What is dialled for night-duty forwarding and for the side toolbar's 电话 button, and the
// dialling itself through the voice box (which shows the outcome boxes).

#include "web/Text.h"

class QString;
class QWidget;

namespace lanjie {

struct AppContext;
class ConfigFiles;
class MessageBoxes;
class VoiceBox;

// Carrier codes: forward the line to `number` ("0" always follows "*57*"), and cancel.
Text ForwardingCode(const Text& number);
Text CancelForwardingCode();
// A technician's number as the 电话 button dials it: "0" in front when 11 characters or longer.
Text TechnicianDialString(const Text& number);

// "通讯录" / name of 系统配置.ini; empty when absent.
Text PhoneBookNumber(const ConfigFiles& config, const Text& name);

// Dials through the voice box. Without one the dial is refused the same way: "设置失败".
bool DialThroughVoiceBox(VoiceBox* box, MessageBoxes& messages, const Text& number, QWidget* parent = nullptr);
// A dial that is not attempted because something is missing: a warning titled "提示" saying what.
void RefuseDial(MessageBoxes& messages, const QString& why, QWidget* parent = nullptr);

// 电话: the technician in column 6 of the selected order's row (row 0, the header, before any
// order was picked), looked up in the phone book and dialled. An order without a technician
// ("未派工") says "该工单尚未派工", a technician without a number "该师傅没有登记电话"; neither
// dials anything.
void CallTechnician(AppContext& ctx, QWidget* parent = nullptr);

} // namespace lanjie
