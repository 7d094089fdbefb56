#pragma once
// Drives the simulator library in process: the same library the program loads, through the
// same commands lanjie-phone sends over the socket.

#include "common/Fakes.h"
#include "common/TempDir.h"
#include "core/AttendantSettings.h"
#include "core/ConfigFiles.h"
#include "platform/Clock.h"
#include "telephony/VoiceBox.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lanjie::test {

inline std::filesystem::path SimulatorLibrary()
{
    return std::filesystem::path(LANJIE_BIN_DIR) / "libqnvsim.so";
}

class Simulator
{
public:
    Simulator()
    {
        // The loader hands out the same instance the program's VoiceBoxLibrary gets later.
        m_handle = dlopen(SimulatorLibrary().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle)
            throw std::runtime_error(std::string("cannot load the simulator: ") + dlerror());
        m_command = reinterpret_cast<CommandFunction>(dlsym(m_handle, "qnvsim_command"));
        if (!m_command)
            throw std::runtime_error("simulator without qnvsim_command");
        Run("reset");
        Run("socket off");
    }
    ~Simulator() { Run("reset"); }

    // The full reply, verdict line included.
    std::string Run(const std::string& line)
    {
        std::string reply(1 << 16, '\0');
        const int n = m_command(line.c_str(), reply.data(), static_cast<int>(reply.size()));
        if (n >= static_cast<int>(reply.size())) {
            reply.assign(static_cast<std::size_t>(n) + 1, '\0');
            m_command(line.c_str(), reply.data(), static_cast<int>(reply.size()));
        }
        reply.resize(static_cast<std::size_t>(n));
        return reply;
    }

    // Runs a command that must succeed; returns its output without the verdict.
    std::string Ok(const std::string& line)
    {
        const std::string reply = Run(line);
        const std::string verdict = "ok\n";
        EXPECT_TRUE(reply.size() >= verdict.size() && reply.compare(reply.size() - 3, 3, verdict) == 0)
            << line << " -> " << reply;
        return reply.size() >= 3 ? reply.substr(0, reply.size() - 3) : reply;
    }

    std::vector<std::string> Log()
    {
        std::vector<std::string> lines;
        std::string out = Ok("log");
        std::size_t start = 0;
        for (auto end = out.find('\n'); end != std::string::npos; end = out.find('\n', start)) {
            lines.push_back(out.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }
    void ClearLog() { Ok("log clear"); }

    // Sends line events and lets the window thread handle them.
    void Line(const std::string& command)
    {
        Ok(command);
        Deliver();
    }
    void Deliver()
    {
        Ok("flush");
        QCoreApplication::sendPostedEvents();
    }

private:
    using CommandFunction = int (*)(const char*, char*, int);
    void* m_handle = nullptr;
    CommandFunction m_command = nullptr;
};

// A sound file the device can play: 8 kHz, 16-bit, mono, every sample `value` (a level no other
// sound on the line has, so a recording shows where it went).
inline void WriteLineWav(const std::filesystem::path& file, int ms, std::int16_t value)
{
    const std::uint32_t samples = static_cast<std::uint32_t>(ms) * 8;
    std::string bytes(44 + samples * 2, '\0');
    auto put = [&bytes](std::size_t at, std::uint32_t v, int size) {
        for (int i = 0; i < size; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    bytes.replace(0, 4, "RIFF");
    put(4, 36 + samples * 2, 4);
    bytes.replace(8, 8, "WAVEfmt ");
    put(16, 16, 4);
    put(20, 1, 2);
    put(22, 1, 2);
    put(24, 8000, 4);
    put(28, 16000, 4);
    put(32, 2, 2);
    put(34, 16, 2);
    bytes.replace(36, 4, "data");
    put(40, samples * 2, 4);
    for (std::uint32_t i = 0; i < samples; ++i)
        put(44 + i * 2, static_cast<std::uint16_t>(value), 2);
    WriteFileBytes(file, bytes);
}

// The samples of a recording the device wrote (empty when it is not one).
inline std::vector<std::int16_t> LineSamples(const std::filesystem::path& file)
{
    const std::string bytes = ReadFileBytes(file);
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(36, 4, "data") != 0)
        return {};
    std::vector<std::int16_t> out((bytes.size() - 44) / 2);
    std::memcpy(out.data(), bytes.data() + 44, out.size() * 2);
    return out;
}

// A program folder with 系统配置.ini naming the simulator, and a voice box over it.
struct VoiceBoxFixture : ::testing::Test
{
    TempDir dir;
    ConfigFiles config{dir.Path()};
    FakeMessageBoxes messages;
    AttendantSettings attendant;
    Simulator sim;
    VoiceBox box{config, messages, attendant};

    VoiceBoxFixture()
    {
        config.Write(ConfigFile::System, "语音盒"_gbk, "库"_gbk, Text::FromUtf8(SimulatorLibrary().string()));
    }
    ~VoiceBoxFixture() override { box.CloseVoiceBox(); }

    void OpenClean()
    {
        ASSERT_TRUE(box.OpenVoiceBox()) << box.NoDeviceReason();
        sim.ClearLog();
    }
};

} // namespace lanjie::test
