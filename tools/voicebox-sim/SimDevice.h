#pragma once
// A single-line voice box in software.
//
// The program drives it through the ten QNV_* entry points, exactly as it drives the USB device;
// a person or a test plays the telephone line through Command() (over the control socket or in
// process). Every entry-point call is written to the call log so the program's side of a call
// can be checked step by step.
//
// The line behaves like one: it is idle, alerting (a caller rings) or connected (a caller talks
// to the handset or to the program, which seized the line). Line commands are refused in states
// where a real line cannot produce their event: no rings while off hook, no remote hang-up while
// nobody is on the line. The ring count starts again with every call. Playing a file to the line
// lasts as long as the file; a second play replaces the first. While a caller is connected and
// nothing is played or said for the silence value (parameter 35) in milliseconds, the device
// reports silence (event 14) by itself, once per quiet stretch. A recording holds what was heard
// on the line: what was played down it and the caller's voice (a 700 Hz tone while the caller
// speaks), silence elsewhere.
//
// The numbers the device understands (ours to choose, the program only relies on the results):
//   QNV_DevInfo  query 2: device count when asked about a working channel, else 0
//                query 7: channels of the given device
//                query 5: channel id of the given channel index (the index itself), -1 past the end
//   QNV_Event    operation 33: register the callback (input pointer) for the channel in `value`
//   QNV_SetDevCtrl / QNV_GetDevCtrl  control 2 is the line hook (1 = off hook); reading it gives
//                1 while the line is seized or the handset is lifted, -1 when the device is closed
//   QNV_SetParam parameter 35: the silence value in milliseconds (default 400)
//   QNV_General  operation 1: dial the text; 1 accepted, 0 refused ("dial refuse", an empty text,
//                or a character other than 0-9, "*" and "#"), -1 closed
//   QNV_RecordFile operation 1: start recording the channel to the path (-1 when the file cannot
//                be made); 10: stop
//   QNV_PlayFile operation 1: start playing a PCM WAV file to the line, returns a handle (> 0) or
//                -1 (missing file, not a WAV); other operations act on the handle given as `value`

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qnvsim {

constexpr std::size_t kRecordSize = 652;
using EventCallback = std::int32_t (*)(void* record, std::int32_t userValue);

class SimControlServer;

class SimDevice
{
public:
    SimDevice();
    ~SimDevice();
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    std::int32_t OpenDevice(std::int32_t type, std::int32_t value, const char* text);
    std::int32_t CloseDevice(std::int32_t type, std::int32_t value);
    std::int32_t DevInfo(std::int32_t channel, std::int32_t query);
    std::int32_t Event(std::int32_t channel, std::int32_t operation, std::int32_t value, void* input, void* output,
                       std::int32_t resultSize);
    std::int32_t SetParam(std::int32_t channel, std::int32_t parameter, std::int32_t value);
    std::int32_t SetDevCtrl(std::int32_t channel, std::int32_t control, std::int32_t value);
    std::int32_t GetDevCtrl(std::int32_t channel, std::int32_t control);
    std::int32_t General(std::int32_t channel, std::int32_t operation, std::int32_t value, const char* text);
    std::int32_t RecordFile(std::int32_t channel, std::int32_t operation, std::int32_t value, std::int32_t extra,
                            const char* path);
    std::int32_t PlayFile(std::int32_t channel, std::int32_t operation, std::int32_t value, std::int32_t extra,
                          const char* path);

    // Runs one control command; the reply ends with "ok" or "error: ...". Commands that would
    // stop the control socket itself are refused when they arrive through it.
    std::string Command(const std::string& line, bool fromSocket = false);

private:
    using Clock = std::chrono::steady_clock;
    using Samples = std::shared_ptr<const std::vector<std::int16_t>>;

    struct Recording
    {
        std::string path;
        Clock::time_point started;
    };
    struct Playback
    {
        int channel = 0;
        std::string path;
        int lastOperation = 1;
        Clock::time_point started;
        Clock::time_point ends;
    };
    // Something heard on the line: a played file (its samples) or the caller's voice (no samples).
    struct LineSound
    {
        Clock::time_point start;
        Clock::time_point end;
        Samples samples;
        int playHandle = 0;
    };
    enum class Caller { None, Alerting, Connected };

    void Log(std::string entry);
    bool ValidChannel(int channel) const;
    int TotalChannels() const { return m_devices * m_channelsPerDevice; }
    void QueueEvent(int channel, int code, int result, const std::string& text);
    void EventLoop();
    void StopEventsAndServer(std::unique_lock<std::mutex>& lock);
    void FinishRecording(int channel);
    void ResetState();
    std::string StateText() const;

    // The line (channel 0).
    bool LineOffHook() const;
    void Connect();
    void CallerGone();
    void LineOnHookChanged();
    void AddLineSound(LineSound sound);
    void CutPlayback(Clock::time_point at);
    void ForgetOldLineSounds();
    std::optional<Clock::time_point> SilenceDeadline() const;
    std::vector<std::int16_t> RenderLine(Clock::time_point from, Clock::time_point to) const;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;

    // Set-up of the simulated hardware.
    int m_devices = 1;
    int m_channelsPerDevice = 1;
    std::set<int> m_deadChannels;
    int m_openResult = 0;
    bool m_dialAccepted = true;
    std::deque<int> m_forcedHookReadings;
    bool m_socketEnabled = true;
    std::string m_socketPath;

    // Device state.
    bool m_open = false;
    bool m_handsetUp = false;
    int m_rings = 0;
    Caller m_caller = Caller::None;
    bool m_callerNumberSent = false;
    Clock::time_point m_connectedAt;
    Clock::time_point m_lastSoundEnd;
    std::optional<Clock::time_point> m_lastSilence;
    bool m_silenceDetect = true;
    long m_silenceEvents = 0;
    std::vector<LineSound> m_lineSounds;
    std::map<int, std::map<int, int>> m_params;
    std::map<int, std::map<int, int>> m_controls;
    std::map<int, EventCallback> m_callbacks;
    std::map<int, Recording> m_recordings;
    std::map<int, Playback> m_playbacks;
    int m_nextPlayHandle = 1;
    std::vector<std::string> m_dialled;
    std::vector<std::string> m_log;

    // Event delivery: a thread of the device's own, running while the device is open.
    std::deque<std::vector<unsigned char>> m_events;
    bool m_delivering = false;
    bool m_stopEvents = false;
    long m_delivered = 0;
    long m_dropped = 0;
    std::thread m_eventThread;

    std::unique_ptr<SimControlServer> m_server;
    std::string m_serverError;
};

// The one device of this library (the exported C functions have no object to carry it).
SimDevice& Device();

} // namespace qnvsim
