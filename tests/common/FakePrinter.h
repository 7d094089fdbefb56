#pragma once
// Printer double: keeps every job it is given.

#include "platform/Printer.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace lanjie::test {

class FakePrinter final : public Printer
{
public:
    bool Print(const PrintJob& job) override
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(job);
        return succeed;
    }
    std::vector<PrintJob> Jobs() const
    {
        std::lock_guard lock(m_mutex);
        return m_jobs;
    }
    // The text items of one job, in drawing order.
    std::vector<PrintText> Texts(std::size_t job = 0) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<PrintText> texts;
        if (job < m_jobs.size()) {
            for (const PrintItem& item : m_jobs[job].items) {
                if (const auto* t = std::get_if<PrintText>(&item))
                    texts.push_back(*t);
            }
        }
        return texts;
    }
    std::atomic<bool> succeed{true};

private:
    mutable std::mutex m_mutex;
    std::vector<PrintJob> m_jobs;
};

} // namespace lanjie::test
