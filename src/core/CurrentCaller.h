#pragma once
// The current caller number: the latest caller's number from the line, or the entry the
// operator chose in the pending-call list. The intake window puts it into its number box.
// Not cleared when a call ends.

#include "web/Text.h"

#include <mutex>

namespace lanjie {

class CurrentCaller
{
public:
    Text Get() const
    {
        std::lock_guard lock(m_mutex);
        return m_number;
    }
    void Set(const Text& number)
    {
        std::lock_guard lock(m_mutex);
        m_number = number;
    }

private:
    mutable std::mutex m_mutex;
    Text m_number;
};

} // namespace lanjie
