#include "telephony/CallHandler.h"

#include "core/AttendantSettings.h"
#include "core/CurrentCaller.h"
#include "core/Log.h"
#include "platform/Clock.h"
#include "platform/GbkQt.h"
#include "platform/SoundPlayer.h"
#include "platform/SystemVolume.h"
#include "telephony/NativePath.h"
#include "telephony/VoiceBox.h"
#include "telephony/WavDuration.h"
#include "web/Text.h"

#include <QTimer>

namespace lanjie {
namespace {

constexpr int kLine = 0; // every call action addresses channel 0

} // namespace

CallHandler::CallHandler(VoiceBox& box, SoundPlayer& sound, SystemVolume& volume, const Clock& clock,
                         const AttendantSettings& attendant, CurrentCaller& caller, std::filesystem::path programFolder,
                         QObject* parent)
    : QObject(parent), m_box(box), m_sound(sound), m_volume(volume), m_clock(clock), m_attendant(attendant),
      m_caller(caller), m_programFolder(std::move(programFolder))
{
    m_greetingTimer = new QTimer(this);
    m_greetingTimer->setSingleShot(true);
    // A coarse timer may fire a little early, and the message would begin with the greeting's end.
    m_greetingTimer->setTimerType(Qt::PreciseTimer);
    connect(m_greetingTimer, &QTimer::timeout, this, &CallHandler::OnGreetingPlayed);
    m_graceTimer = new QTimer(this);
    m_graceTimer->setSingleShot(true);
    m_graceTimer->setInterval(kAttendantGraceMs);
    connect(m_graceTimer, &QTimer::timeout, this, [this] { m_closingPrompt = true; });
    m_limitTimer = new QTimer(this);
    m_limitTimer->setSingleShot(true);
    m_limitTimer->setInterval(kAttendantMessageLimitMs);
    connect(m_limitTimer, &QTimer::timeout, this, &CallHandler::OnMessageLimit);
    connect(&m_box, &VoiceBox::EventArrived, this, &CallHandler::HandleEvent);
    MakeRecordingsFolder();
}

void CallHandler::MakeRecordingsFolder() const
{
    // A fresh install has no folder, and the device cannot record into a missing one. A folder
    // that cannot be made leaves the recording to fail inside the device; the administrator
    // learns why from the log.
    const auto folder = m_programFolder / "message";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder))
        qCWarning(lcTelephony).noquote() << "recordings folder cannot be made:"
                                         << QString::fromStdString(folder.string())
                                         << QString::fromStdString(ec ? ec.message() : "not a folder");
}

void CallHandler::StartRecording()
{
    MakeRecordingsFolder();
    m_box.StartCallRecording(kLine, NewRecordingPath());
}

std::filesystem::path CallHandler::ProgramFile(const char8_t* name) const
{
    return m_programFolder / std::filesystem::path(name);
}

Text CallHandler::FileNameSafeNumber(const Text& number)
{
    std::string kept;
    for (char c : number.Bytes()) {
        if ((c >= '0' && c <= '9') || c == '*' || c == '#' || c == '+')
            kept.push_back(c);
    }
    return Text(kept);
}

std::filesystem::path CallHandler::NewRecordingPath() const
{
    const Text name = m_clock.NowText() + FileNameSafeNumber(m_caller.Get()) + Text::Ascii(".wav");
    return m_programFolder / "message" / PathFromText(name);
}

void CallHandler::HandleEvent(const VoiceBoxEvent& event)
{
    switch (event.code) {
    case kCallerNumber:
        OnCallerNumber(event.text);
        break;
    case kRing:
        OnRing(event.result);
        break;
    case kHandsetLifted:
        OnHandsetLifted();
        break;
    case kHandsetPutDown:
        OnHandsetPutDown();
        break;
    case kCallerGaveUp:
        OnCallerGaveUp();
        break;
    case kRemoteHungUp:
        OnRemoteHungUp();
        break;
    case kSilence:
        OnSilence();
        break;
    default:
        break;
    }
}

void CallHandler::OnCallerNumber(const Text& number)
{
    EndAttendant();
    m_sound.Play(ProgramFile(u8"铃声.MP3"));
    m_caller.Set(number);
    emit CallerNumberArrived(Gbk::toQString(number));
    emit StartIntakeTimer(kTimerDelayMs);
}

void CallHandler::OnRing(int ringCount)
{
    // Only the ring whose count equals the setting answers; a later, higher count does not.
    if (ringCount != m_attendant.ringCount.load())
        return;
    m_box.SetCallControl(kLine, 1);
    m_volume.ToggleMute();
    m_sound.Stop();
    m_box.SetHook(kLine, 1);
    const auto greeting = ProgramFile(u8"智能人工.wav");
    m_box.PlayToLine(kLine, greeting);
    // A greeting whose length cannot be read cannot be waited for: record from now on.
    m_closingPrompt = false;
    m_greetingTimer->start(WavDuration(greeting).value_or(std::chrono::milliseconds(0)));
}

void CallHandler::SetAttendantTimes(int graceMs, int messageLimitMs)
{
    m_graceTimer->setInterval(graceMs);
    m_limitTimer->setInterval(messageLimitMs);
}

void CallHandler::OnGreetingPlayed()
{
    StartRecording();
    // The caller gets a moment to start: a pause right after the greeting is no end of a message.
    m_closingPrompt = false;
    m_graceTimer->start();
    m_limitTimer->start();
}

void CallHandler::OnMessageLimit()
{
    m_graceTimer->stop();
    m_closingPrompt = false;
    m_box.PlayToLine(kLine, ProgramFile(u8"结束.wav"));
}

void CallHandler::EndAttendant()
{
    m_greetingTimer->stop();
    m_graceTimer->stop();
    m_limitTimer->stop();
    m_closingPrompt = false;
}

void CallHandler::OnHandsetLifted()
{
    // The operator takes the call over from the attendant, greeting or not.
    EndAttendant();
    m_box.SetCallControl(kLine, 1);
    m_volume.ToggleMute();
    m_sound.Stop();
    StartRecording();
}

void CallHandler::OnHandsetPutDown()
{
    m_volume.VolumeUp();
    m_box.SetCallControl(kLine, 0);
    m_sound.Stop();
    CheckPhoneState();
    // The device stops whatever it records; the fresh name only fills the call.
    m_box.StopCallRecording(kLine, NewRecordingPath());
}

void CallHandler::OnCallerGaveUp()
{
    m_volume.VolumeUp();
    m_sound.Stop();
    CheckPhoneState();
}

void CallHandler::OnRemoteHungUp()
{
    EndAttendant();
    m_box.SetHook(kLine, 0);
    m_box.StopCallRecording(kLine, NewRecordingPath());
    emit StartVoicemailTimer(kTimerDelayMs);
    m_sound.Stop();
    m_volume.VolumeUp();
    m_box.SetCallControl(kLine, 0);
}

void CallHandler::OnSilence()
{
    // Within the grace period the switch is still off: silence there plays nothing.
    if (m_closingPrompt) {
        m_box.PlayToLine(kLine, ProgramFile(u8"结束.wav"));
        m_limitTimer->stop(); // the goodbye is said once
    }
    m_closingPrompt = false;
}

void CallHandler::CheckPhoneState()
{
    m_box.CheckPhoneState();
    EndAttendant();
}

} // namespace lanjie
