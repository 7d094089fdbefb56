#pragma once
// The real printer: the printer named by [打印] 打印机 in the system configuration file when that
// printer exists, otherwise the machine's default printer, without a dialog. A machine without
// any printer still gets its slips: each job becomes one PDF file in "prints" beside the program.

#include "platform/Printer.h"

#include <filesystem>
#include <mutex>

class QPaintDevice;

namespace lanjie {

class ConfigFiles;

class QtPrinter final : public Printer
{
public:
    explicit QtPrinter(const ConfigFiles& config);

    bool Print(const PrintJob& job) override;

    // The folder that receives a job as PDF when there is no printer.
    std::filesystem::path PdfFolder() const;
    // Writes the job as a PDF file into folder under a new, unique name; the file appears only
    // when complete. Returns its path, empty on failure.
    static std::filesystem::path PrintToPdf(const PrintJob& job, const std::filesystem::path& folder);

private:
    const ConfigFiles& m_config;
    std::mutex m_mutex; // one job at a time
};

// Paints the job's items on a device whose origin is the paper's top-left corner.
bool PaintJob(QPaintDevice& device, const PrintJob& job);

} // namespace lanjie
