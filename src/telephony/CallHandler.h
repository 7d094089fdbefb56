#pragma once
// What the voice box's events do: the ring tone and the pending-call entry when a caller's
// number arrives, the recording of every answered call, the automatic attendant, and the
// voicemail list after a remote hang-up.
//
// Runs on the window thread (the voice box hands events over there). It never touches a
// window: the main window listens to the signals below, inserts the number below "手动添加" and
// starts its one-shot intake or voicemail timer.
//
// The closing prompt ("结束.wav", played to the line on the next silence) is switched on after
// the attendant's greeting, so a caller who has left a message and falls silent hears it once.
// Attendant calls are recorded too (from the greeting on), so that what the caller leaves shows
// up in the voicemail list.

#include <QObject>
#include <QString>
#include <filesystem>

namespace lanjie {

class Text;
class Clock;
class SoundPlayer;
class SystemVolume;
class VoiceBox;
class CurrentCaller;
struct AttendantSettings;
struct VoiceBoxEvent;

// Event codes the call handling tells apart; every other code is ignored.
enum VoiceBoxEventCode : int {
    kHandsetLifted = 1,
    kHandsetPutDown = 2,
    kRing = 3,
    kCallerNumber = 4,
    kCallerGaveUp = 5,
    kSilence = 14,
    kRemoteHungUp = 17,
};

class CallHandler : public QObject
{
    Q_OBJECT

public:
    static constexpr int kTimerDelayMs = 500;

    CallHandler(VoiceBox& box, SoundPlayer& sound, SystemVolume& volume, const Clock& clock,
                const AttendantSettings& attendant, CurrentCaller& caller, std::filesystem::path programFolder,
                QObject* parent = nullptr);

    void HandleEvent(const VoiceBoxEvent& event);

    // A new recording's path: "message" beside the program, the date-time text of now, the
    // current caller number (made safe for a file name) and ".wav".
    std::filesystem::path NewRecordingPath() const;
    // Only digits, "*", "#" and "+" of a number from the line may become part of a file name.
    static Text FileNameSafeNumber(const Text& number);

    bool ClosingPromptOn() const { return m_closingPrompt; }

signals:
    // The main window inserts the number at position 1 of the pending-call list.
    void CallerNumberArrived(const QString& number);
    // The main window starts its one-shot timers with this interval.
    void StartIntakeTimer(int msec);
    void StartVoicemailTimer(int msec);

private:
    void OnCallerNumber(const Text& number);
    void OnRing(int ringCount);
    void OnHandsetLifted();
    void OnHandsetPutDown();
    void OnCallerGaveUp();
    void OnRemoteHungUp();
    void OnSilence();
    void CheckPhoneState();
    std::filesystem::path ProgramFile(const char8_t* name) const;

    VoiceBox& m_box;
    SoundPlayer& m_sound;
    SystemVolume& m_volume;
    const Clock& m_clock;
    const AttendantSettings& m_attendant;
    CurrentCaller& m_caller;
    std::filesystem::path m_programFolder;
    bool m_closingPrompt = false;
};

} // namespace lanjie
