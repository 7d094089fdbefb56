#pragma once
// The recordings the simulated device writes: 8 kHz, 16-bit, mono PCM in a RIFF/WAVE file, as
// a telephone line gives them.

#include <cstdint>
#include <string>

namespace qnvsim {

constexpr std::uint32_t kSampleRate = 8000;

// Writes a valid WAV file with no samples. false when the file cannot be created.
bool CreateEmptyWav(const std::string& path);

// Appends `samples` samples of line sound (a quiet 425 Hz tone, what an open line hums like
// here) and corrects the sizes in the header. false when the file is gone or not ours.
bool AppendLineSound(const std::string& path, std::uint32_t samples);

} // namespace qnvsim
