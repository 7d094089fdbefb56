#pragma once
// Test doubles for the ports.

#include "platform/Clock.h"
#include "platform/MessageBoxes.h"
#include "platform/SoundPlayer.h"
#include "platform/SystemVolume.h"

#include <QString>
#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

namespace lanjie::test {

// Settable clock; safe to read from workers while a test changes it.
class FakeClock final : public Clock
{
public:
    explicit FakeClock(LocalTime t = {2024, 3, 9, 8, 5, 7, 0}) : m_now(t) {}
    LocalTime Now() const override
    {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    void Set(const LocalTime& t)
    {
        std::lock_guard lock(m_mutex);
        m_now = t;
    }

private:
    mutable std::mutex m_mutex;
    LocalTime m_now;
};

struct ShownMessage
{
    QString title;
    QString text;
    MessageIcon icon;
    MessageButtons buttons;
};

// Records every box; answers from a queue (Ok / Yes by default).
class FakeMessageBoxes final : public MessageBoxes
{
public:
    MessageAnswer Show(QWidget*, const QString& title, const QString& text, MessageIcon icon,
                       MessageButtons buttons) override
    {
        std::lock_guard lock(m_mutex);
        m_shown.push_back({title, text, icon, buttons});
        if (!m_answers.empty()) {
            auto a = m_answers.front();
            m_answers.pop_front();
            return a;
        }
        return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
    }
    void QueueAnswer(MessageAnswer a)
    {
        std::lock_guard lock(m_mutex);
        m_answers.push_back(a);
    }
    std::vector<ShownMessage> Shown() const
    {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_shown.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<ShownMessage> m_shown;
    std::deque<MessageAnswer> m_answers;
};

class FakeSoundPlayer final : public SoundPlayer
{
public:
    void Play(const std::filesystem::path& file) override
    {
        std::lock_guard lock(m_mutex);
        m_played.push_back(file);
    }
    void Stop() override { ++m_stops; }
    std::vector<std::filesystem::path> Played() const
    {
        std::lock_guard lock(m_mutex);
        return m_played;
    }
    int Stops() const { return m_stops; }

private:
    mutable std::mutex m_mutex;
    std::vector<std::filesystem::path> m_played;
    std::atomic<int> m_stops{0};
};

class FakeSystemVolume final : public SystemVolume
{
public:
    void ToggleMute() override { ++mutes; }
    void VolumeUp() override { ++ups; }
    std::atomic<int> mutes{0};
    std::atomic<int> ups{0};
};

} // namespace lanjie::test
