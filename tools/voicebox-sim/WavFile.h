#pragma once
// The sound files of the simulated device. Recordings are 8 kHz, 16-bit, mono PCM in a RIFF/WAVE
// file, as a telephone line gives them; files played down the line are read from their header
// (how long they last) and brought to the line's rate so that a recording can hold them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qnvsim {

constexpr std::uint32_t kSampleRate = 8000;

struct WavSound
{
    // How long the file plays, from its header: data bytes over bytes per second.
    std::int64_t durationUs = 0;
    // The first channel at the line's rate (16- or 8-bit PCM; at most `maxLineSamples`).
    std::vector<std::int16_t> lineSamples;
};

// Reads a PCM WAV file. nullopt when the file is missing or is not a PCM WAV the device can play.
std::optional<WavSound> ReadWav(const std::string& path, std::size_t maxLineSamples);

// Writes a valid WAV file with no samples. false when the file cannot be created.
bool CreateEmptyWav(const std::string& path);

// Replaces the file's content with these line samples. false when the file cannot be written.
bool WriteLineWav(const std::string& path, const std::vector<std::int16_t>& samples);

} // namespace qnvsim
