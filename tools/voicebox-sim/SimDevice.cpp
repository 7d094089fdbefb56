#include "SimDevice.h"

#include "SimControlServer.h"
#include "SimControlSocket.h"
#include "WavFile.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qnvsim {
namespace {

constexpr std::size_t kMaxLogEntries = 20000;
constexpr std::size_t kTextOffset = 20;
constexpr std::size_t kTextSize = 600;
// A recording left running for hours is cut at ten minutes of sound.
constexpr std::uint32_t kMaxRecordedSamples = kSampleRate * 600;

const char* kHelp = "commands:\n"
                    "  call NUMBER          caller number arrives (event 4)\n"
                    "  ring [N]             one ring (event 3); N = ring count, default the next one\n"
                    "  pickup               the operator lifts the handset (event 1)\n"
                    "  hangup               the operator puts the handset down (event 2)\n"
                    "  remote-hangup        the remote party hangs up (event 17)\n"
                    "  giveup               the caller gives up before an answer (event 5)\n"
                    "  silence              silence on the line (event 14)\n"
                    "  event CODE [RESULT [TEXT]]  any event\n"
                    "  log [clear]          every call the program made to the library\n"
                    "  state                hook, parameters, controls, recording, playback\n"
                    "  dial accept|refuse   how the line answers the next dials\n"
                    "  devices N, channels N, dead CHANNEL|none, open-result N\n"
                    "  hook-readings N[,N...]|none  force the next readings of control 2\n"
                    "  flush                wait until every event has reached the program\n"
                    "  ping, help\n";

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

std::string N(long long v)
{
    return std::to_string(v);
}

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

SimDevice& Device()
{
    static SimDevice device;
    return device;
}

SimDevice::SimDevice()
{
    m_socketPath = DefaultSocketPath();
}

SimDevice::~SimDevice()
{
    std::unique_lock lock(m_mutex);
    StopEventsAndServer(lock);
}

void SimDevice::Log(std::string entry)
{
    if (m_log.size() >= kMaxLogEntries)
        m_log.erase(m_log.begin(), m_log.begin() + static_cast<long>(kMaxLogEntries / 10));
    m_log.push_back(std::move(entry));
}

bool SimDevice::ValidChannel(int channel) const
{
    return m_open && channel >= 0 && channel < TotalChannels();
}

// --- entry points ------------------------------------------------------------------------------

std::int32_t SimDevice::OpenDevice(std::int32_t type, std::int32_t value, const char* text)
{
    std::unique_lock lock(m_mutex);
    Log(Call("QNV_OpenDevice", {N(type), N(value), Quote(text)}));
    if (m_openResult < 0 || m_open)
        return m_open ? 0 : m_openResult;
    m_open = true;
    m_stopEvents = false;
    m_eventThread = std::thread([this] { EventLoop(); });
    m_serverError.clear();
    if (m_socketEnabled) {
        auto server = std::make_unique<SimControlServer>(
            m_socketPath, [this](const std::string& line) { return Command(line, true); });
        std::string error;
        if (server->Start(error))
            m_server = std::move(server);
        else
            m_serverError = error;
    }
    return m_openResult;
}

std::int32_t SimDevice::CloseDevice(std::int32_t type, std::int32_t value)
{
    std::unique_lock lock(m_mutex);
    Log(Call("QNV_CloseDevice", {N(type), N(value)}));
    if (!m_open)
        return -1;
    for (auto it = m_recordings.begin(); it != m_recordings.end();)
        FinishRecording((it++)->first);
    StopEventsAndServer(lock);
    m_open = false;
    m_callbacks.clear();
    m_playbacks.clear();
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
    return 1;
}

std::int32_t SimDevice::SetDevCtrl(std::int32_t channel, std::int32_t control, std::int32_t value)
{
    std::unique_lock lock(m_mutex);
    Log(Call("QNV_SetDevCtrl", {N(channel), N(control), N(value)}));
    if (!ValidChannel(channel))
        return -1;
    m_controls[channel][control] = value;
    return 1;
}

std::int32_t SimDevice::GetDevCtrl(std::int32_t channel, std::int32_t control)
{
    std::unique_lock lock(m_mutex);
    Log(Call("QNV_GetDevCtrl", {N(channel), N(control)}));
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
    if (!m_dialAccepted || !text)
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
    if (operation == 1) {
        if (!path || !std::ifstream(path, std::ios::binary))
            return -1;
        const int handle = m_nextPlayHandle++;
        m_playbacks[handle] = {channel, path, 1};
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
    const auto elapsed = std::chrono::steady_clock::now() - it->second.started;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    const auto samples = static_cast<std::uint32_t>(
        std::min<long long>(static_cast<long long>(kMaxRecordedSamples), ms * kSampleRate / 1000));
    AppendLineSound(it->second.path, samples);
    m_recordings.erase(it);
}

// --- events ------------------------------------------------------------------------------------

void SimDevice::QueueEvent(int channel, int code, int result, const std::string& text)
{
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
    std::memcpy(&record[kTextOffset], text.data(), std::min(text.size(), kTextSize - 1));
    m_events.push_back(std::move(record));
    m_wake.notify_all();
}

void SimDevice::EventLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopEvents || !m_events.empty(); });
        if (m_stopEvents)
            break;
        std::vector<unsigned char> record = std::move(m_events.front());
        m_events.pop_front();
        std::int32_t channel = 0;
        std::memcpy(&channel, &record[8], 4);
        const auto it = m_callbacks.find(channel);
        if (it == m_callbacks.end()) {
            ++m_dropped;
        } else {
            const EventCallback callback = it->second;
            m_delivering = true;
            lock.unlock(); // the program may call back into the device from its handler
            callback(record.data(), channel);
            lock.lock();
            m_delivering = false;
            ++m_delivered;
        }
        m_idle.notify_all();
    }
    m_events.clear();
    m_idle.notify_all();
}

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
    out << "rings " << m_rings << "\n";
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
    for (const auto& [handle, play] : m_playbacks)
        out << "playback " << handle << ' ' << play.channel << ' ' << play.lastOperation << ' ' << play.path << "\n";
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
                m_socketPath = RestAfter(line, 1);
            }
            return ok();
        }
        for (auto it = m_recordings.begin(); it != m_recordings.end();)
            FinishRecording((it++)->first);
        StopEventsAndServer(lock);
        ResetState();
        return ok();
    }

    // The line itself: these become events for the program.
    if (cmd == "call") {
        const std::string number = RestAfter(line, 1);
        if (number.empty())
            return error("usage: call NUMBER");
        if (needOpen())
            return error("the device is not open");
        m_rings = 0;
        QueueEvent(0, 4, 0, number);
        return ok();
    }
    if (cmd == "ring") {
        if (words.size() > 2 || (words.size() == 2 && !ParseInt(words[1], n)))
            return error("usage: ring [N]");
        if (needOpen())
            return error("the device is not open");
        m_rings = words.size() == 2 ? n : m_rings + 1;
        QueueEvent(0, 3, m_rings, {});
        return ok("ring " + std::to_string(m_rings) + "\n");
    }
    struct Simple
    {
        const char* name;
        int code;
    };
    static const Simple simple[] = {
        {"pickup", 1}, {"hangup", 2}, {"giveup", 5}, {"remote-hangup", 17}, {"silence", 14}};
    for (const auto& s : simple) {
        if (cmd != s.name)
            continue;
        if (needOpen())
            return error("the device is not open");
        if (s.code == 1)
            m_handsetUp = true;
        if (s.code == 2)
            m_handsetUp = false;
        if (s.code == 2 || s.code == 5)
            m_rings = 0;
        QueueEvent(0, s.code, 0, {});
        return ok();
    }
    if (cmd == "event") {
        int result = 0;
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
