/*
 * Wraps the voice box library, which VoiceBoxLibrary loads from the configured file. Opening loads
 * the library, opens the device, makes this box the process-wide receiver of device events and
 * sets up each reported channel. The device calls OnVoiceBoxEvent on its own thread with a raw
 * record, which is decoded into a VoiceBoxEvent and posted to the box's thread, where EventArrived
 * is emitted. Every device call goes through Functions(), so without a loaded library each wrapper
 * returns -1 or does nothing.
 */
#include "telephony/VoiceBox.h"

#include "core/Log.h"

#include "core/AttendantSettings.h"
#include "core/ConfigFiles.h"
#include "platform/MessageBoxes.h"
#include "telephony/NativePath.h"

#include <QMetaObject>
#include <cstring>
#include <mutex>

namespace lanjie {
namespace {

// The device's callback carries no pointer of ours, only the channel, so the box that receives
// events has to be found through this one process-wide slot. The mutex keeps a box from being
// destroyed while the device's thread is handing it an event.
std::mutex& CallbackMutex()
{
    static std::mutex mutex;
    return mutex;
}

VoiceBox*& ActiveBox()
{
    static VoiceBox* box = nullptr;
    return box;
}

// Assembles the bytes little-endian, whatever the host's byte order, and reinterprets the result
// as signed.
std::int32_t ReadInt32(const std::uint8_t* p)
{
    const std::uint32_t u = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                            (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    return static_cast<std::int32_t>(u);
}

// Byte offsets into the device's event record; the text field runs kTextSize bytes from
// kTextOffset.
constexpr std::size_t kCodeOffset = 4;
constexpr std::size_t kResultOffset = 12;
constexpr std::size_t kTextOffset = 20;
constexpr std::size_t kTextSize = 600;

} // namespace

VoiceBoxEvent VoiceBoxEvent::FromRecord(const void* record)
{
    VoiceBoxEvent event;
    // The record is copied whole, so the event outlives the device's buffer; the caller must pass
    // at least kVoiceBoxRecordSize bytes.
    std::memcpy(event.record.data(), record, kVoiceBoxRecordSize);
    event.code = ReadInt32(&event.record[kCodeOffset]);
    event.result = ReadInt32(&event.record[kResultOffset]);
    // The text ends at its NUL; a record without one stops at the end of the field.
    const char* text = reinterpret_cast<const char*>(&event.record[kTextOffset]);
    event.text = Text(std::string_view(text, strnlen(text, kTextSize)));
    return event;
}

VoiceBox::VoiceBox(ConfigFiles& config, MessageBoxes& messages, const AttendantSettings& attendant, QObject* parent)
    : QObject(parent), m_config(config), m_messages(messages), m_attendant(attendant)
{
    // Registered so that VoiceBoxEvent can travel in queued signals across threads.
    qRegisterMetaType<VoiceBoxEvent>();
}

VoiceBox::~VoiceBox()
{
    // The device's thread must stop calling back before the library can be left behind.
    if (m_open)
        CloseVoiceBox();
    // Closing first stops new callbacks. Clearing the slot under the mutex waits for a callback
    // that is posting to this box. The slot is left alone when another box has taken it.
    std::lock_guard lock(CallbackMutex());
    if (ActiveBox() == this)
        ActiveBox() = nullptr;
}

const VoiceBoxFunctions* VoiceBox::Functions() const
{
    return HasLibrary() ? &m_library->Functions() : nullptr;
}

QnvInt VoiceBox::DevInfo(QnvInt channel, QnvInt query)
{
    auto* f = Functions();
    return f ? f->DevInfo(channel, query) : -1;
}

QnvInt VoiceBox::SetDevCtrl(QnvInt channel, QnvInt control, QnvInt value)
{
    auto* f = Functions();
    return f ? f->SetDevCtrl(channel, control, value) : -1;
}

QnvInt VoiceBox::GetDevCtrl(QnvInt channel, QnvInt control)
{
    auto* f = Functions();
    return f ? f->GetDevCtrl(channel, control) : -1;
}

QnvInt VoiceBox::SetParam(QnvInt channel, QnvInt parameter, QnvInt value)
{
    auto* f = Functions();
    return f ? f->SetParam(channel, parameter, value) : -1;
}

bool VoiceBox::OpenVoiceBox()
{
    // Made on the first open and kept for later ones.
    if (!m_library)
        m_library = std::make_unique<VoiceBoxLibrary>(VoiceBoxLibrary::ConfiguredFile(m_config));
    if (!m_library->Loaded()) {
        m_noDeviceReason = m_library->Error();
        qCWarning(lcTelephony).noquote() << "the voice box library cannot be used:"
                                         << QString::fromStdString(m_noDeviceReason);
        return false;
    }
    if (m_library->Functions().OpenDevice(0, 0, nullptr) < 0) {
        m_noDeviceReason = "the voice box library found no device";
        qCWarning(lcTelephony) << "the voice box did not open: the library found no device";
        return false;
    }
    // The box becomes the event receiver only after the device has opened; a later box that opens
    // replaces it.
    m_open = true;
    m_noDeviceReason.clear();
    {
        std::lock_guard lock(CallbackMutex());
        ActiveBox() = this;
    }
    // When this count is zero or negative, no channel is set up and the device stays open.
    const QnvInt devices = DevInfo(0, 2);
    for (QnvInt d = 0; d < devices; ++d) {
        const QnvInt channels = DevInfo(d, 7);
        // The inner index starts at 0 for every device; the device maps it to its channel.
        for (QnvInt c = 0; c < channels; ++c) {
            const QnvInt channel = DevInfo(c, 5);
            if (channel >= 0)
                InitVoiceChannel(channel);
        }
    }
    return true;
}

void VoiceBox::InitVoiceChannel(int channel)
{
    // Channels for which this query is not positive get no settings and no event callback.
    if (DevInfo(channel, 2) <= 0)
        return;
    SetParam(channel, 52, 6);
    SetParam(channel, 2, 5);
    SetParam(channel, 50, 7);
    SetParam(channel, 51, 15);
    SetParam(channel, 60, 731);
    SetDevCtrl(channel, 4, 1);
    SetDevCtrl(channel, 5, 0);
    SetDevCtrl(channel, 6, 1);
    SetDevCtrl(channel, 14, 1);
    // The silence value is read only at set-up, so a changed setting reaches the channels on the
    // next open.
    SetParam(channel, 35, m_attendant.silenceValue.load());
    SetParam(channel, 11, 5);
    if (auto* f = Functions())
        f->Event(0, 33, channel, reinterpret_cast<void*>(&VoiceBox::OnVoiceBoxEvent), nullptr, 0);
}

QnvInt LANJIE_QNV_CALL VoiceBox::OnVoiceBoxEvent(void* record, QnvInt /*userValue*/)
{
    if (!record)
        return 0;
    VoiceBoxEvent event = VoiceBoxEvent::FromRecord(record);
    // The record is decoded before the lock is taken. The lookup and the post both happen under
    // the lock, so the destructor cannot finish in between.
    std::lock_guard lock(CallbackMutex());
    VoiceBox* box = ActiveBox();
    if (!box)
        return 0;
    // Posted to the box's own thread; a box deleted before then drops the event with it.
    QMetaObject::invokeMethod(
        box, [box, event = std::move(event)] { emit box->EventArrived(event); }, Qt::QueuedConnection);
    return 0;
}

void VoiceBox::CloseVoiceBox()
{
    if (auto* f = Functions())
        f->CloseDevice(0, 0);
    m_open = false;
}

void VoiceBox::SetHook(int channel, int state)
{
    SetDevCtrl(channel, 2, state);
}

void VoiceBox::SetCallControl(int channel, int state)
{
    SetDevCtrl(channel, 5, state);
}

bool VoiceBox::DialNumber(const Text& number, QWidget* parent)
{
    SetDevCtrl(0, 5, 1);
    auto* f = Functions();
    // Only a positive result counts as success; the -1 returned without a library lands in the
    // failure branch.
    const QnvInt result = f ? f->General(0, 1, 0, number.CStr()) : -1;
    if (result > 0) {
        m_messages.Show(parent, QStringLiteral("提示"),
                        QStringLiteral("设置成功！请在通话完成后！\r\n点击确认关闭本窗口！"), MessageIcon::Information,
                        MessageButtons::Ok);
        // After the success box, channel 0's hook is set to 0 and call control is switched off.
        SetHook(0, 0);
        SetDevCtrl(0, 5, 0);
        return true;
    }
    // Call control stays on until the next call ends.
    m_messages.Show(parent, QStringLiteral("提示"), QStringLiteral("设置失败"), MessageIcon::Warning,
                    MessageButtons::Ok);
    return false;
}

void VoiceBox::StartCallRecording(int channel, const std::filesystem::path& path)
{
    if (auto* f = Functions())
        f->RecordFile(channel, 1, 5, 1, DevicePathText(path).c_str());
}

void VoiceBox::StopCallRecording(int channel, const std::filesystem::path& path)
{
    if (auto* f = Functions())
        f->RecordFile(channel, 10, 0, 0, DevicePathText(path).c_str());
}

void VoiceBox::PlayToLine(int channel, const std::filesystem::path& path)
{
    SetDevCtrl(channel, 4, 1);
    auto* f = Functions();
    const std::string file = DevicePathText(path);
    // Without functions the handle becomes -1 and no play call is made; the second call uses the
    // handle returned by the first.
    m_playbackHandle = f ? f->PlayFile(channel, 1, 0, 1, file.c_str()) : -1;
    if (f)
        f->PlayFile(channel, 8, m_playbackHandle, 0, file.c_str());
}

bool VoiceBox::CheckPhoneState()
{
    // Reads the hook control twice: a value of 0 writes 0 to it again, a negative value emits
    // PhoneStateCheckFailed and returns false, and any positive value returns true untouched.
    if (GetDevCtrl(0, 2) == 0)
        SetHook(0, 0);
    if (GetDevCtrl(0, 2) < 0) {
        emit PhoneStateCheckFailed();
        return false;
    }
    return true;
}

} // namespace lanjie
