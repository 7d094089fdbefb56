#pragma once
// Sound player port: play one file once, stop. A missing file is silence, not an error.
// Safe to call from any thread.

#include <filesystem>

namespace lanjie {

class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;
    virtual void Play(const std::filesystem::path& file) = 0;
    virtual void Stop() = 0;
};

} // namespace lanjie
