#pragma once
// What the voice box's events do: the ring tone and the pending-call entry when a caller's
// number arrives, the recording of every answered call, the automatic attendant, and the
// voicemail list after a remote hang-up.
//
// Runs on the window thread (the voice box hands events over there). It never touches a
// window: the main window listens to the signals below, inserts the number below "手动添加" and
// starts its one-shot intake or voicemail timer.
//
// The automatic attendant answers, plays the greeting down the line and waits for it to end (its
// length from the WAV header). Only then does it start recording the caller's message. The closing
// prompt ("结束.wav", played to the line at the next silence) is switched on only after a grace
// period (kAttendantGraceMs) in which silence plays nothing: the caller needs a moment to start
// speaking, and a recording never begins with the goodbye. A message that runs past
// kAttendantMessageLimitMs is ended with the goodbye all the same. A hang-up during the greeting
// cancels the wait. The switch goes off at every event that ends or hands
// over the attendant's call (remote hang-up, handset lifted or put down, caller gave up, a new
// caller's number, a silence), so the goodbye never reaches the next caller.
//
// The recordings folder ("message" beside the program) is made when the call handling is made
// at start-up, and again before a recording if it has gone since.

#include <QObject>
#include <QString>
#include <filesystem>

class QTimer;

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
    // From the greeting's end: silence plays no goodbye before this, and the goodbye ends a
    // message that runs longer than the limit.
    static constexpr int kAttendantGraceMs = 5000;
    static constexpr int kAttendantMessageLimitMs = 60000;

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
    // Running from the attendant's answer until its greeting has played.
    const QTimer* GreetingTimer() const { return m_greetingTimer; }
    // Running from the greeting's end until the closing prompt is switched on.
    const QTimer* GraceTimer() const { return m_graceTimer; }
    // Running from the greeting's end until the message's maximum length.
    const QTimer* MessageLimitTimer() const { return m_limitTimer; }
    // Other lengths for the grace period and the message limit (tests).
    void SetAttendantTimes(int graceMs, int messageLimitMs);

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
    void OnGreetingPlayed();
    void OnMessageLimit();
    // The attendant's call is over or taken over: no message to wait for, no goodbye to play.
    void EndAttendant();
    void CheckPhoneState();
    void StartRecording();
    void MakeRecordingsFolder() const;
    std::filesystem::path ProgramFile(const char8_t* name) const;

    VoiceBox& m_box;
    SoundPlayer& m_sound;
    SystemVolume& m_volume;
    const Clock& m_clock;
    const AttendantSettings& m_attendant;
    CurrentCaller& m_caller;
    std::filesystem::path m_programFolder;
    bool m_closingPrompt = false;
    QTimer* m_greetingTimer = nullptr;
    QTimer* m_graceTimer = nullptr;
    QTimer* m_limitTimer = nullptr;
};

} // namespace lanjie
