#pragma once
// The program's whole use of the voice box: open and set up the device, answer and hang up,
// dial, record calls, play prompts down the line, read the hook and close the device.
//
// Every operation during a call addresses channel 0. Without a device (library missing, or the
// open refused) the operations still run and the results read as failures: a dial reports
// "设置失败", a hook check reports "电话状态检测失败".
//
// Events come from the device on a thread of its own; OnVoiceBoxEvent copies the record and
// hands it to this object's thread (the window thread) through EventArrived. It never touches
// a widget.

// Qt 6.4's moc cannot parse <compare> when it is the first standard header it meets (web/Text.h
// starts with it); <cstddef> first keeps it happy.
#include <cstddef>

#include "telephony/VoiceBoxLibrary.h"
#include "web/Text.h"

#include <QObject>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>

class QWidget;

namespace lanjie {

class ConfigFiles;
class MessageBoxes;
struct AttendantSettings;

constexpr std::size_t kVoiceBoxRecordSize = 652;

// One event record as the device delivered it, with the three fields the call handling reads.
struct VoiceBoxEvent
{
    std::int32_t code = 0;   // offset 4
    std::int32_t result = 0; // offset 12: ring count of a ring event
    Text text;               // offset 20, up to its first NUL: the caller's number of event 4
    std::array<std::uint8_t, kVoiceBoxRecordSize> record{};

    static VoiceBoxEvent FromRecord(const void* record);
};

class VoiceBox : public QObject
{
    Q_OBJECT

public:
    VoiceBox(ConfigFiles& config, MessageBoxes& messages, const AttendantSettings& attendant,
             QObject* parent = nullptr);
    ~VoiceBox() override;

    // Loads the library ([语音盒] 库), opens the device and prepares every channel it reports.
    // false: no device; the program runs without telephony and nothing is shown.
    bool OpenVoiceBox();
    void InitVoiceChannel(int channel);
    // The callback registered with the device.
    static QnvInt LANJIE_QNV_CALL OnVoiceBoxEvent(void* record, QnvInt userValue);
    void CloseVoiceBox();

    void SetHook(int channel, int state);
    void SetCallControl(int channel, int state);
    // Dials the number as given and reports the outcome in a message box; true when accepted.
    bool DialNumber(const Text& number, QWidget* parent = nullptr);
    void StartCallRecording(int channel, const std::filesystem::path& path);
    void StopCallRecording(int channel, const std::filesystem::path& path);
    void PlayToLine(int channel, const std::filesystem::path& path);
    // Puts a line left seized on hook; false (and PhoneStateCheckFailed) when the hook cannot
    // be read.
    bool CheckPhoneState();

    bool HasLibrary() const { return m_library && m_library->Loaded(); }
    bool IsOpen() const { return m_open; }
    int PlaybackHandle() const { return m_playbackHandle; }
    // Why there is no device (empty when there is one).
    const std::string& NoDeviceReason() const { return m_noDeviceReason; }

signals:
    void EventArrived(const lanjie::VoiceBoxEvent& event);
    // The main window shows "电话状态检测失败" in its clock label until the next clock tick.
    void PhoneStateCheckFailed();

private:
    // The library calls; without a library each reads as -1 (failure).
    QnvInt DevInfo(QnvInt channel, QnvInt query);
    QnvInt SetDevCtrl(QnvInt channel, QnvInt control, QnvInt value);
    QnvInt GetDevCtrl(QnvInt channel, QnvInt control);
    QnvInt SetParam(QnvInt channel, QnvInt parameter, QnvInt value);
    const VoiceBoxFunctions* Functions() const;

    ConfigFiles& m_config;
    MessageBoxes& m_messages;
    const AttendantSettings& m_attendant;
    std::unique_ptr<VoiceBoxLibrary> m_library;
    bool m_open = false;
    int m_playbackHandle = 0;
    std::string m_noDeviceReason;
};

} // namespace lanjie

Q_DECLARE_METATYPE(lanjie::VoiceBoxEvent)
