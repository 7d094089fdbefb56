/*
 * Simulates the voice box library in-process: the QNV_* entry points log each call and change one
 * shared SimDevice, and text commands, from the program itself or from the control socket, play
 * the part of the phone line and its caller. Every entry point and command takes m_mutex. Line
 * changes become fixed-layout event records that QueueEvent puts on a queue. A thread started by
 * OpenDevice hands these to the callbacks the program registered and raises silence events by
 * itself when the line stays quiet. Recordings of channel 0 are rendered from the kept line sounds
 * (played files and caller speech) when they stop.
 */
#include "SimDevice.h"

#include "SimControlServer.h"
#include "SimControlSocket.h"
#include "WavFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace qnvsim {
namespace {

constexpr std::size_t kMaxLogEntries = 20000;
constexpr std::size_t kTextOffset = 20;
constexpr std::size_t kTextSize = 600;
// A recording left running for hours is cut at ten minutes of sound.
constexpr std::uint32_t kMaxRecordedSamples = kSampleRate * 600;
constexpr int kDefaultSilenceMs = 400;
constexpr int kDefaultSpeechMs = 1000;
// The caller's voice in a recording.
constexpr double kVoiceHz = 700.0;
constexpr double kVoiceLevel = 6000.0;

const char* kHelp = "commands:\n"
                    "  call NUMBER          a caller's number arrives (event 4); starts a call\n"
                    "  ring [N]             one ring (event 3); N = ring count, default the next one\n"
                    "                       (the count starts again with every call)\n"
                    "  pickup               the operator lifts the handset (event 1)\n"
                    "  hangup               the operator puts the handset down (event 2)\n"
                    "  remote-hangup        the connected caller hangs up (event 17)\n"
                    "  giveup               the caller gives up before an answer (event 5)\n"
                    "  say [MS]             the connected caller speaks for MS ms (default 1000)\n"
                    "  silence              silence on the line now (event 14); the device also\n"
                    "                       reports it by itself after parameter 35 ms of quiet\n"
                    "  silence-detect on|off  whether the device reports silence by itself\n"
                    "  event CODE [RESULT [TEXT]]  any event, whatever the line's state\n"
                    "  log [clear]          every call the program made to the library\n"
                    "  state                hook, parameters, controls, recording, playback\n"
                    "  dial accept|refuse   how the line answers the next dials\n"
                    "  devices N, channels N, dead CHANNEL|none, open-result N\n"
                    "  hook-readings N[,N...]|none  force the next readings of control 2\n"
                    "  flush                wait until every event has reached the program\n"
                    "  ping, help\n";

// Renders a C string for the call log: null prints as null, quote and backslash get a backslash,
// control bytes become \xNN, so a"b logs as "a\"b" and a newline as "\x0A".
std::string Quote(const char* text)
{
    if (!text)
        return "null";
    std::string out = "\"";
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Builds one log entry, e.g. Call("QNV_CloseDevice", {"0","1"}) gives QNV_CloseDevice(0,1).
std::string Call(const char* name, std::initializer_list<std::string> args)
{
    std::string out = name;
    out += '(';
    bool first = true;
    for (const auto& a : args) {
        if (!first)
            out += ',';
        out += a;
        first = false;
    }
    return out + ')';
}

// Whole line samples in a span of time; negative spans give negative counts.
long long SamplesIn(std::chrono::steady_clock::duration span)
{
    // Integer division truncates toward zero, so a partial sample is dropped, and -1.5 samples
    // reads as -1; only the upper end is clamped.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(span).count();
    const long long samples = us * static_cast<long long>(kSampleRate) / 1000000;
    return std::min<long long>(samples, kMaxRecordedSamples);
}

std::string N(long long v)
{
    return std::to_string(v);
}

// The whole string must be a number: "12x", "" and values out of int range fail, and so does a
// leading '+', which from_chars does not accept.
bool ParseInt(const std::string& s, int& out)
{
    if (s.empty())
        return false;
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, out);
    return ec == std::errc() && p == end;
}

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// The text after the first `count` words, without surrounding blanks.
std::string RestAfter(const std::string& line, int count)
{
    std::size_t i = 0;
    for (int k = 0; k < count; ++k) {
        i = line.find_first_not_of(" \t", i);
        if (i == std::string::npos)
            return {};
        i = line.find_first_of(" \t", i);
        if (i == std::string::npos)
            return {};
    }
    const auto b = line.find_first_not_of(" \t", i);
    if (b == std::string::npos)
        return {};
    const auto e = line.find_last_not_of(" \t");
    return line.substr(b, e - b + 1);
}

} // namespace

// One device per process, built on the first call; the entry points and the control server all
// reach the same instance through here.
SimDevice& Device()
{
    static SimDevice device;
    return device;
}

SimDevice::SimDevice()
{
    // Only the path is chosen here; the server is created by OpenDevice, so a later socket command
    // still takes effect.
    m_socketPath = DefaultSocketPath();
}

SimDevice::~SimDevice()
{
    std::unique_lock lock(m_mutex);
    StopEventsAndServer(lock);
}

// When full, the oldest tenth is dropped at once: 20000 entries become 18000 before the new one is
// added, so trimming does not run on every call.
void SimDevice::Log(std::string entry)
{
    if (m_log.size() >= kMaxLogEntries)
        m_log.erase(m_log.begin(), m_log.begin() + static_cast<long>(kMaxLogEntries / 10));
    m_log.push_back(std::move(entry));
}

bool SimDevice::ValidChannel(int channel) const
{
    // Channels count from 0 across all devices; every channel is invalid while the device is
    // closed.
    return m_open && channel >= 0 && channel < TotalChannels();
}

// --- entry points ------------------------------------------------------------------------------

std::int32_t SimDevice::OpenDevice(std::int32_t type, std::int32_t value, const char* text)
{
    std::unique_lock lock(m_mutex);
    Log(Call("QNV_OpenDevice", {N(type), N(value), Quote(text)}));
    // A negative open-result makes every open fail with that value and start nothing; a second
    // open while already open answers 0 and changes nothing.
    if (m_openResult < 0 || m_open)
        return m_open ? 0 : m_openResult;
    m_open = true;
    m_stopEvents = false;
    // The new thread blocks on m_mutex until this call returns, so it never sees a half-opened
    // device.
    m_eventThread = std::thread([this] { EventLoop(); });
    m_serverError.clear();
    if (m_socketEnabled) {
        // Commands over the socket pass fromSocket = true, which refuses reset and socket.
        auto server = std::make_unique<SimControlServer>(
            m_socketPath, [this](const std::string& line) { return Command(line, true); });
        std::string error;
        if (server->Start(error)) {
            m_server = std::move(server);
        } else {
            m_serverError = error;
            // Whoever started the program looks here when lanjie-phone finds nobody listening.
            std::fprintf(stderr, "voice box simulator: control socket not available: %s\n", error.c_str());
        }
    }
    return m_openResult;
}

std::int32_t SimDevice::CloseDevice(std::int32_t type, std::int32_t value)
{
    std::unique_lock lock(m_mutex);
    Log(Call("QNV_CloseDevice", {N(type), N(value)}));
    if (!m_open)
        return -1;
    // The key is copied before FinishRecording erases the element, and the iterator has already
    // moved on. Recordings are finished before the line sounds are cleared below, because channel
    // 0 is rendered from them.
    for (auto it = m_recordings.begin(); it != m_recordings.end();)
        FinishRecording((it++)->first);
    StopEventsAndServer(lock);
    m_open = false;
    m_callbacks.clear();
    CutPlayback(Clock::now());
    m_playbacks.clear();
    m_lineSounds.clear();
    if (m_caller != Caller::None)
        CallerGone();
    return 1;
}

std::int32_t SimDevice::DevInfo(std::int32_t channel, std::int32_t query)
{
    std::unique_lock lock(m_mutex);
    Log(Call("QNV_DevInfo", {N(channel), N(query)}));
    if (!m_open)
        return -1;
    switch (query) {
    case 2:
        // Query 2 answers the device count only for a valid channel not marked dead; query 7 takes
        // the channel as a device index; query 5 echoes a channel in range, else -1.
        return ValidChannel(channel) && !m_deadChannels.count(channel) ? m_devices : 0;
    case 7:
        return channel >= 0 && channel < m_devices ? m_channelsPerDevice : 0;
    case 5:
        return channel >= 0 && channel < TotalChannels() ? channel : -1;
    default:
        return 0;
    }
}

std::int32_t SimDevice::Event(std::int32_t channel, std::int32_t operation, std::int32_t value, void* input,
                              void* output, std::int32_t resultSize)
{
    std::unique_lock lock(m_mutex);
    Log(Call("QNV_Event", {N(channel), N(operation), N(value), input ? "callback" : "null", output ? "buffer" : "null",
                           N(resultSize)}));
    if (!m_open)
        return -1;
    // Callbacks are keyed by value, not by channel; EventLoop matches this key against the channel
    // written into each event. A null input removes the entry.
    if (operation == 33) {
        if (input)
            m_callbacks[value] = reinterpret_cast<EventCallback>(input);
        else
            m_callbacks.erase(value);
        return 1;
    }
    return 0;
}

std::int32_t SimDevice::SetParam(std::int32_t channel, std::int32_t parameter, std::int32_t value)
{
    std::unique_lock lock(m_mutex);
    Log(Call("QNV_SetParam", {N(channel), N(parameter), N(value)}));
    if (!ValidChannel(channel))
        return -1;
    m_params[channel][parameter] = value;
    // EventLoop may be sleeping until a deadline computed from parameter 35 of channel 0.
    m_wake.notify_all(); // the silence value may have changed
    return 1;
}

std::int32_t SimDevice::SetDevCtrl(std::int32_t channel, std::int32_t control, std::int32_t value)
{
    std::unique_lock lock(m_mutex);
    Log(Call("QNV_SetDevCtrl", {N(channel), N(control), N(value)}));
    if (!ValidChannel(channel))
        return -1;
    m_controls[channel][control] = value;
    // Control 2 of channel 0 is the line's hook as LineOffHook reads it, so setting it to 1
    // answers a ringing caller and clearing it can hang up a connected one.
    if (channel == 0 && control == 2)
        LineOnHookChanged();
    return 1;
}

std::int32_t SimDevice::GetDevCtrl(std::int32_t channel, std::int32_t control)
{
    std::unique_lock lock(m_mutex);
    Log(Call("QNV_GetDevCtrl", {N(channel), N(control)}));
    // Forced readings are taken first, in order, one per call, whatever the channel and even while
    // the device is closed.
    if (control == 2 && !m_forcedHookReadings.empty()) {
        const int reading = m_forcedHookReadings.front();
        m_forcedHookReadings.pop_front();
        return reading;
    }
    if (!ValidChannel(channel))
        return -1;
    const auto& controls = m_controls[channel];
    const auto it = controls.find(control);
    const int value = it == controls.end() ? 0 : it->second;
    if (control == 2)
        return (value == 1 || (channel == 0 && m_handsetUp)) ? 1 : 0;
    return value;
}

std::int32_t SimDevice::General(std::int32_t channel, std::int32_t operation, std::int32_t value, const char* text)
{
    std::unique_lock lock(m_mutex);
    Log(Call("QNV_General", {N(channel), N(operation), N(value), Quote(text)}));
    if (!ValidChannel(channel))
        return -1;
    if (operation != 1)
        return 0;
    // Only operation 1 dials; with dial refuse, an empty or null text, or any character other than
    // digits, * and #, the call returns 0 and nothing is recorded.
    if (!m_dialAccepted || !text || !*text)
        return 0;
    // A line dials digits, "*" and "#"; anything else cannot reach it.
    if (std::strspn(text, "0123456789*#") != std::strlen(text))
        return 0;
    m_dialled.emplace_back(text);
    return 1;
}

std::int32_t SimDevice::RecordFile(std::int32_t channel, std::int32_t operation, std::int32_t value, std::int32_t extra,
                                   const char* path)
{
    std::unique_lock lock(m_mutex);
    Log(Call("QNV_RecordFile", {N(channel), N(operation), N(value), N(extra), Quote(path)}));
    if (!ValidChannel(channel))
        return -1;
    if (operation == 1) {
        // Starting again on a channel first writes out the recording already running there, then
        // truncates the file to an empty WAV.
        FinishRecording(channel);
        if (!path || !CreateEmptyWav(path))
            return -1;
        m_recordings[channel] = {path, std::chrono::steady_clock::now()};
        return 1;
    }
    if (operation == 10) {
        // Stops whatever the channel records; the path of the stop call is not looked at.
        if (!m_recordings.count(channel))
            return 0;
        FinishRecording(channel);
        return 1;
    }
    return 0;
}

std::int32_t SimDevice::PlayFile(std::int32_t channel, std::int32_t operation, std::int32_t value, std::int32_t extra,
                                 const char* path)
{
    std::unique_lock lock(m_mutex);
    Log(Call("QNV_PlayFile", {N(channel), N(operation), N(value), N(extra), Quote(path)}));
    if (!ValidChannel(channel))
        return -1;
    // Operation 1 starts a file and answers a new handle, counting up from 1; any other operation
    // only records itself on the playback whose handle is in value, or fails with -1 for an
    // unknown handle.
    if (operation == 1) {
        auto sound = path ? ReadWav(path, kMaxRecordedSamples) : std::nullopt;
        if (!sound)
            return -1;
        const auto now = Clock::now();
        const auto ends = now + std::chrono::microseconds(sound->durationUs);
        const int handle = m_nextPlayHandle++;
        if (channel == 0) {
            // One thing plays to the line at a time: the new file replaces the one playing.
            CutPlayback(now);
            AddLineSound(
                {now, ends, std::make_shared<const std::vector<std::int16_t>>(std::move(sound->lineSamples)), handle});
        }
        m_playbacks[handle] = {channel, path, 1, now, ends};
        return handle;
    }
    auto it = m_playbacks.find(value);
    if (it == m_playbacks.end())
        return -1;
    it->second.lastOperation = operation;
    return 1;
}

void SimDevice::FinishRecording(int channel)
{
    auto it = m_recordings.find(channel);
    if (it == m_recordings.end())
        return;
    // The recording is copied before the erase, since the path and start time are needed after it.
    const Recording recording = it->second;
    m_recordings.erase(it);
    const auto now = Clock::now();
    if (channel == 0)
        WriteLineWav(recording.path, RenderLine(recording.started, now));
    else
        WriteLineWav(recording.path,
                     std::vector<std::int16_t>(static_cast<std::size_t>(SamplesIn(now - recording.started))));
    // With the recording gone, sounds kept only for it can now go.
    ForgetOldLineSounds();
}

// --- the line ----------------------------------------------------------------------------------

bool SimDevice::LineOffHook() const
{
    bool seized = false;
    if (const auto ch = m_controls.find(0); ch != m_controls.end()) {
        const auto hook = ch->second.find(2);
        seized = hook != ch->second.end() && hook->second == 1;
    }
    // The line is off hook when control 2 of channel 0 is 1 or the handset is up; either one
    // answers a caller.
    return seized || m_handsetUp;
}

void SimDevice::Connect()
{
    m_caller = Caller::Connected;
    m_connectedAt = Clock::now();
    // A fresh connection gets its own silence report even if the last stretch was already
    // reported.
    m_lastSilence.reset();
    m_wake.notify_all();
}

void SimDevice::CallerGone()
{
    m_caller = Caller::None;
    m_callerNumberSent = false;
    // The next caller's ring count starts from 0 and needs its number again.
    m_rings = 0;
    m_wake.notify_all();
}

void SimDevice::LineOnHookChanged()
{
    if (LineOffHook()) {
        // A caller still ringing stays ringing when the line goes back on hook; only a connected
        // caller is dropped.
        if (m_caller == Caller::Alerting)
            Connect();
        return;
    }
    // Back on hook: the caller is cut off, and so is whatever played to the line.
    CutPlayback(Clock::now());
    if (m_caller == Caller::Connected)
        CallerGone();
}

void SimDevice::AddLineSound(LineSound sound)
{
    // SilenceDeadline counts quiet from m_lastSoundEnd, so a longer sound pushes the silence
    // report back.
    m_lastSoundEnd = std::max(m_lastSoundEnd, sound.end);
    m_lineSounds.push_back(std::move(sound));
    ForgetOldLineSounds();
    m_wake.notify_all();
}

void SimDevice::CutPlayback(Clock::time_point at)
{
    // Only channel 0 playbacks are cut; sounds with handle 0 are caller speech and keep playing. A
    // sound that had not started yet ends at its start, so it renders nothing.
    for (auto& [handle, play] : m_playbacks)
        if (play.channel == 0 && play.ends > at)
            play.ends = at;
    for (auto& sound : m_lineSounds)
        if (sound.playHandle != 0 && sound.end > at)
            sound.end = std::max(sound.start, at);
    // Quiet is counted from the cut: a file meant to end at t+5s cut at t puts m_lastSoundEnd at
    // t, unless caller speech runs later.
    if (m_lastSoundEnd > at) {
        m_lastSoundEnd = at;
        for (const auto& sound : m_lineSounds)
            m_lastSoundEnd = std::max(m_lastSoundEnd, sound.end);
    }
    m_wake.notify_all();
}

void SimDevice::ForgetOldLineSounds()
{
    // Sounds are kept only while a recording of the line may still need them.
    auto keepFrom = Clock::now();
    if (const auto rec = m_recordings.find(0); rec != m_recordings.end())
        keepFrom = rec->second.started;
    // While channel 0 records, every sound still ending after the recording began is kept;
    // otherwise only sounds not yet over are kept.
    std::erase_if(m_lineSounds, [keepFrom](const LineSound& s) { return s.end < keepFrom; });
}

std::optional<SimDevice::Clock::time_point> SimDevice::SilenceDeadline() const
{
    // No report unless the device is open, detection is on, a caller is connected and the line is
    // off hook.
    if (!m_open || !m_silenceDetect || m_caller != Caller::Connected || !LineOffHook())
        return std::nullopt;
    int ms = kDefaultSilenceMs;
    if (const auto ch = m_params.find(0); ch != m_params.end())
        if (const auto p = ch->second.find(35); p != ch->second.end())
            ms = p->second;
    // Parameter 35 of channel 0 sets the quiet time in ms, default 400; zero or less turns the
    // report off.
    if (ms <= 0)
        return std::nullopt;
    // Example: connected at T, caller speaks 1000 ms from T+0.2s; quiet starts at T+1.2s and with
    // the default the report is due at T+1.6s.
    const auto quietFrom = std::max(m_connectedAt, m_lastSoundEnd);
    if (m_lastSilence && *m_lastSilence >= quietFrom)
        return std::nullopt; // reported once for this quiet stretch
    return quietFrom + std::chrono::milliseconds(ms);
}

std::vector<std::int16_t> SimDevice::RenderLine(Clock::time_point from, Clock::time_point to) const
{
    std::vector<std::int16_t> out(SamplesIn(to - from));
    const auto total = static_cast<long long>(out.size());
    for (const auto& sound : m_lineSounds) {
        // Where the sound lies in the recording, and how far into the sound the recording starts.
        const long long begin = std::max(0LL, SamplesIn(sound.start - from));
        const long long end = std::min(total, SamplesIn(sound.end - from));
        const long long skip = sound.start >= from ? -begin : SamplesIn(from - sound.start);
        for (long long i = begin; i < end; ++i) {
            const long long at = i + skip;
            std::int16_t value = 0;
            // File samples past the end of the file stay 0; overlapping sounds do not mix, a later
            // entry in m_lineSounds overwrites an earlier one.
            if (sound.samples) {
                if (at >= 0 && at < static_cast<long long>(sound.samples->size()))
                    value = (*sound.samples)[static_cast<std::size_t>(at)];
            } else {
                // Caller speech has no samples: a sine at kVoiceHz and level kVoiceLevel, whose
                // phase counts from the start of the sound.
                value = static_cast<std::int16_t>(
                    std::lround(kVoiceLevel * std::sin(2.0 * 3.14159265358979323846 * kVoiceHz *
                                                       static_cast<double>(at) / kSampleRate)));
            }
            out[static_cast<std::size_t>(i)] = value;
        }
    }
    return out;
}

// --- events ------------------------------------------------------------------------------------

void SimDevice::QueueEvent(int channel, int code, int result, const std::string& text)
{
    // Record layout: byte 0 the channel, then little-endian 32-bit code at 4, channel at 8 and
    // result at 12, text from byte 20; the rest stays zero.
    std::vector<unsigned char> record(kRecordSize, 0);
    record[0] = static_cast<unsigned char>(channel);
    auto put32 = [&](std::size_t offset, std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            record[offset + static_cast<std::size_t>(i)] = static_cast<unsigned char>((u >> (8 * i)) & 0xFF);
    };
    put32(4, code);
    put32(8, channel);
    put32(12, result);
    // Text longer than 599 bytes is cut; the bytes after it keep their zero fill.
    std::memcpy(&record[kTextOffset], text.data(), std::min(text.size(), kTextSize - 1));
    m_events.push_back(std::move(record));
    m_wake.notify_all();
}

void SimDevice::EventLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Sleeps only when nothing is queued; with a silence deadline pending, it wakes at that
        // time, and the loop copes with early wake-ups.
        if (!m_stopEvents && m_events.empty()) {
            if (const auto deadline = SilenceDeadline())
                m_wake.wait_until(lock, *deadline);
            else
                m_wake.wait(lock);
        }
        if (m_stopEvents)
            break;
        // The device hears the quiet itself.
        if (const auto deadline = SilenceDeadline(); deadline && Clock::now() >= *deadline) {
            m_lastSilence = Clock::now();
            ++m_silenceEvents;
            QueueEvent(0, 14, 0, {});
        }
        if (m_events.empty())
            continue;
        std::vector<unsigned char> record = std::move(m_events.front());
        m_events.pop_front();
        std::int32_t channel = 0;
        // The channel is read back from the offset QueueEvent wrote it to, and chooses the
        // callback; events for a channel without one are counted as dropped.
        std::memcpy(&channel, &record[8], 4);
        const auto it = m_callbacks.find(channel);
        if (it == m_callbacks.end()) {
            ++m_dropped;
        } else {
            const EventCallback callback = it->second;
            m_delivering = true;
            // m_mutex is not recursive, so holding it through the callback would deadlock a
            // handler that calls any entry point.
            lock.unlock(); // the program may call back into the device from its handler
            callback(record.data(), channel);
            lock.lock();
            // m_delivering lets flush wait until a handler has returned, not just until the queue
            // is empty.
            m_delivering = false;
            ++m_delivered;
        }
        m_idle.notify_all();
    }
    // Events still queued when the loop stops are discarded, not delivered.
    m_events.clear();
    m_idle.notify_all();
}

// The caller must hold the lock and gets it back. The thread and the server are taken out under
// the lock, so nobody else sees them while they shut down.
void SimDevice::StopEventsAndServer(std::unique_lock<std::mutex>& lock)
{
    m_stopEvents = true;
    m_wake.notify_all();
    std::thread events = std::move(m_eventThread);
    std::unique_ptr<SimControlServer> server = std::move(m_server);
    // Both threads take the device lock; they must be able to finish.
    lock.unlock();
    if (events.joinable())
        events.join();
    server.reset();
    lock.lock();
}

// Called only after the threads have stopped. m_socketEnabled and m_socketPath are left as they
// are, so socket settings outlive a reset.
void SimDevice::ResetState()
{
    m_devices = 1;
    m_channelsPerDevice = 1;
    m_deadChannels.clear();
    m_openResult = 0;
    m_dialAccepted = true;
    m_forcedHookReadings.clear();
    m_handsetUp = false;
    m_rings = 0;
    m_caller = Caller::None;
    m_callerNumberSent = false;
    m_connectedAt = {};
    m_lastSoundEnd = {};
    m_lastSilence.reset();
    m_silenceDetect = true;
    m_silenceEvents = 0;
    m_lineSounds.clear();
    m_params.clear();
    m_controls.clear();
    m_callbacks.clear();
    m_recordings.clear();
    m_playbacks.clear();
    m_nextPlayHandle = 1;
    m_dialled.clear();
    m_log.clear();
    m_events.clear();
    m_delivered = 0;
    m_dropped = 0;
    m_open = false;
}

std::string SimDevice::StateText() const
{
    std::ostringstream out;
    out << "open " << (m_open ? 1 : 0) << "\n";
    out << "devices " << m_devices << "\nchannels " << m_channelsPerDevice << "\n";
    out << "handset " << (m_handsetUp ? "up" : "down") << "\n";
    out << "line "
        << (m_caller == Caller::Connected  ? "connected"
            : m_caller == Caller::Alerting ? "alerting"
                                           : "idle")
        << "\n";
    out << "rings " << m_rings << "\n";
    out << "silence-detect " << (m_silenceDetect ? "on" : "off") << "\n";
    out << "silence events " << m_silenceEvents << "\n";
    out << "dial " << (m_dialAccepted ? "accept" : "refuse") << "\n";
    for (const auto& number : m_dialled)
        out << "dialled " << number << "\n";
    for (const auto& [channel, params] : m_params) {
        out << "params " << channel;
        for (const auto& [k, v] : params)
            out << ' ' << k << '=' << v;
        out << "\n";
    }
    for (const auto& [channel, controls] : m_controls) {
        out << "controls " << channel;
        for (const auto& [k, v] : controls)
            out << ' ' << k << '=' << v;
        out << "\n";
    }
    for (const auto& [channel, cb] : m_callbacks)
        out << "callback " << channel << "\n";
    for (const auto& [channel, rec] : m_recordings)
        out << "recording " << channel << ' ' << rec.path << "\n";
    const auto now = Clock::now();
    // Each playback prints as "playback HANDLE CHANNEL LASTOP PATH", then "playing N ms left" or
    // "done".
    for (const auto& [handle, play] : m_playbacks) {
        // "done" only once the line has carried the whole file: the time left is rounded up, or
        // the last fraction of a millisecond would read as over while it still plays.
        const bool playing = play.ends > now;
        // Example: 0.3 ms left prints as 1 ms left, not 0.
        const auto left = playing ? std::chrono::ceil<std::chrono::milliseconds>(play.ends - now)
                                  : std::chrono::milliseconds(0);
        out << "playback " << handle << ' ' << play.channel << ' ' << play.lastOperation << ' ' << play.path
            << (playing ? " playing " + std::to_string(left.count()) + " ms left" : std::string(" done")) << "\n";
    }
    out << "events delivered " << m_delivered << " dropped " << m_dropped << " queued " << m_events.size() << "\n";
    if (m_server)
        out << "socket " << m_server->Path() << "\n";
    else if (!m_serverError.empty())
        out << "socket failed: " << m_serverError << "\n";
    return out.str();
}

// --- control -----------------------------------------------------------------------------------

std::string SimDevice::Command(const std::string& line, bool fromSocket)
{
    // Parsing happens before the lock; every reply ends in "ok\n" or an "error: " line, as the
    // socket protocol expects.
    const auto words = Words(line);
    if (words.empty())
        return "error: empty command\n";
    const std::string& cmd = words[0];
    auto ok = [](std::string out = {}) { return out + "ok\n"; };
    auto error = [](const std::string& why) { return "error: " + why + "\n"; };
    int n = 0;

    std::unique_lock lock(m_mutex);
    auto needOpen = [&]() { return !m_open; };

    if (cmd == "ping")
        return ok();
    if (cmd == "help")
        return ok(kHelp);
    if (cmd == "log") {
        if (words.size() > 1 && words[1] == "clear") {
            m_log.clear();
            return ok();
        }
        std::string out;
        for (const auto& entry : m_log)
            out += entry + "\n";
        return ok(out);
    }
    if (cmd == "state")
        return ok(StateText());
    if (cmd == "dial") {
        if (words.size() != 2 || (words[1] != "accept" && words[1] != "refuse"))
            return error("usage: dial accept|refuse");
        m_dialAccepted = words[1] == "accept";
        return ok();
    }
    if (cmd == "devices" || cmd == "channels") {
        // Counts from 0 to 64 are accepted, so a test can make the device report no devices or no
        // channels.
        if (words.size() != 2 || !ParseInt(words[1], n) || n < 0 || n > 64)
            return error("usage: " + cmd + " N (0 to 64)");
        (cmd == "devices" ? m_devices : m_channelsPerDevice) = n;
        return ok();
    }
    if (cmd == "dead") {
        if (words.size() == 2 && words[1] == "none") {
            m_deadChannels.clear();
            return ok();
        }
        if (words.size() != 2 || !ParseInt(words[1], n))
            return error("usage: dead CHANNEL|none");
        m_deadChannels.insert(n);
        return ok();
    }
    if (cmd == "open-result") {
        if (words.size() != 2 || !ParseInt(words[1], n))
            return error("usage: open-result N");
        m_openResult = n;
        return ok();
    }
    if (cmd == "hook-readings") {
        // Any earlier forced readings are dropped first, and a bad number clears the whole list
        // rather than keeping part of it.
        m_forcedHookReadings.clear();
        if (words.size() == 2 && words[1] == "none")
            return ok();
        if (words.size() != 2)
            return error("usage: hook-readings N[,N...]|none");
        std::istringstream in(words[1]);
        for (std::string part; std::getline(in, part, ',');) {
            if (!ParseInt(part, n)) {
                m_forcedHookReadings.clear();
                return error("not a number: " + part);
            }
            m_forcedHookReadings.push_back(n);
        }
        return ok();
    }
    if (cmd == "flush") {
        // The lock is released while waiting, so the event thread can deliver; after 5 s the
        // command gives up.
        const bool idle =
            m_idle.wait_for(lock, std::chrono::seconds(5), [this] { return m_events.empty() && !m_delivering; });
        return idle ? ok() : error("events still queued after 5 s");
    }
    if (cmd == "reset" || cmd == "socket") {
        if (fromSocket)
            return error(cmd + " is only for the program's own process");
        if (cmd == "socket") {
            if (words.size() != 2)
                return error("usage: socket on|off|PATH");
            if (words[1] == "off")
                m_socketEnabled = false;
            else if (words[1] == "on")
                m_socketEnabled = true;
            else {
                m_socketEnabled = true;
                // The path is the rest of the line, so it may contain blanks; it is used at the
                // next OpenDevice.
                m_socketPath = RestAfter(line, 1);
            }
            return ok();
        }
        // Recordings are written out before the threads stop and the state is cleared, so their
        // files are complete.
        for (auto it = m_recordings.begin(); it != m_recordings.end();)
            FinishRecording((it++)->first);
        StopEventsAndServer(lock);
        ResetState();
        return ok();
    }

    // The line itself: these become events for the program, in the states where a real line
    // produces them.
    if ((cmd == "call" || cmd == "ring" || cmd == "pickup" || cmd == "hangup" || cmd == "remote-hangup" ||
         cmd == "giveup" || cmd == "silence" || cmd == "say") &&
        needOpen())
        return error("the device is not open");
    if (cmd == "call") {
        const std::string number = RestAfter(line, 1);
        if (number.empty())
            return error("usage: call NUMBER");
        if (LineOffHook())
            return error("the line is off hook: a caller would hear the busy tone");
        // A second number while the first caller still rings is refused, but a number after rings
        // with no number is accepted: ring, ring, call 123 keeps the count at 2.
        if (m_caller == Caller::Alerting && m_callerNumberSent)
            return error("a caller is already ringing (giveup first)");
        if (m_caller == Caller::None) {
            m_caller = Caller::Alerting;
            m_rings = 0;
        }
        m_callerNumberSent = true;
        QueueEvent(0, 4, 0, number);
        return ok();
    }
    if (cmd == "ring") {
        if (words.size() > 2 || (words.size() == 2 && !ParseInt(words[1], n)))
            return error("usage: ring [N]");
        if (LineOffHook())
            return error("the line is off hook: it does not ring");
        // A ring with nobody calling starts a caller, so the first ring of a call is 1; ring N
        // sets the count instead of adding one.
        if (m_caller == Caller::None) {
            m_caller = Caller::Alerting;
            m_rings = 0;
        }
        m_rings = words.size() == 2 ? n : m_rings + 1;
        QueueEvent(0, 3, m_rings, {});
        return ok("ring " + std::to_string(m_rings) + "\n");
    }
    if (cmd == "pickup" || cmd == "hangup") {
        const bool up = cmd == "pickup";
        if (m_handsetUp == up)
            return error(up ? "the handset is already lifted" : "the handset is already down");
        // The hook changes before the event is queued, so a handler reading control 2 sees the new
        // state and a ringing caller is already connected on pickup.
        m_handsetUp = up;
        LineOnHookChanged();
        QueueEvent(0, up ? 1 : 2, 0, {});
        return ok();
    }
    if (cmd == "giveup") {
        if (m_caller != Caller::Alerting)
            return error("nobody is ringing");
        CallerGone();
        QueueEvent(0, 5, 0, {});
        return ok();
    }
    if (cmd == "remote-hangup") {
        if (m_caller != Caller::Connected)
            return error(m_caller == Caller::Alerting ? "the caller has not been answered (giveup)"
                                                      : "no caller is on the line");
        CallerGone();
        QueueEvent(0, 17, 0, {});
        return ok();
    }
    if (cmd == "silence" || cmd == "say") {
        if (m_caller != Caller::Connected || !LineOffHook())
            return error("no caller is on the line");
        if (cmd == "silence") {
            m_lastSilence = Clock::now();
            ++m_silenceEvents;
            QueueEvent(0, 14, 0, {});
            return ok();
        }
        // Speech defaults to 1000 ms and takes 1 to 600000 ms; it becomes a line sound with no
        // samples and handle 0, so CutPlayback leaves it alone.
        n = kDefaultSpeechMs;
        if (words.size() > 2 || (words.size() == 2 && (!ParseInt(words[1], n) || n <= 0 || n > 600000)))
            return error("usage: say [MS] (1 to 600000)");
        const auto now = Clock::now();
        AddLineSound({now, now + std::chrono::milliseconds(n), nullptr, 0});
        return ok();
    }
    if (cmd == "silence-detect") {
        if (words.size() != 2 || (words[1] != "on" && words[1] != "off"))
            return error("usage: silence-detect on|off");
        m_silenceDetect = words[1] == "on";
        m_wake.notify_all();
        return ok();
    }
    if (cmd == "event") {
        int result = 0;
        // Any code and result are sent as they are, whatever the line's state; the text is
        // everything after the third word.
        if (words.size() < 2 || !ParseInt(words[1], n) || (words.size() > 2 && !ParseInt(words[2], result)))
            return error("usage: event CODE [RESULT [TEXT]]");
        if (needOpen())
            return error("the device is not open");
        QueueEvent(0, n, result, RestAfter(line, 3));
        return ok();
    }
    return error("unknown command '" + cmd + "' (try help)");
}

} // namespace qnvsim
