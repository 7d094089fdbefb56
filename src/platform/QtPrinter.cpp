/*
 * Prints a PrintJob on the printer named in the stored settings, or on the system default when
 * that name matches none. When there is no printer at all, the job is written as a PDF into the
 * program folder's prints directory. PaintJob does the drawing in both cases: it converts tenths
 * of a millimetre into device units and draws each page's items, starting a new page for each
 * entry of morePages. PrintToPdf writes into a hidden temporary file in the target folder and
 * renames it to a time-stamped name only once the file is complete. Print holds a mutex, so jobs
 * run one at a time.
 */
#include "platform/QtPrinter.h"

#include "core/ConfigFiles.h"
#include "core/Settings.h"
#include "platform/GbkQt.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>
#include <type_traits>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace lanjie {
namespace {

constexpr double kMmPerInch = 25.4;
constexpr int kPdfResolution = 600;

QFont FontOf(const PrintFont& f)
{
    QFont font;
    // The slip names a Windows face; the CJK fallbacks keep Chinese text readable where it is missing.
    QStringList families;
    if (!f.family.isEmpty())
        families << f.family;
    families << QStringLiteral("WenQuanYi Micro Hei") << QStringLiteral("Noto Sans CJK SC");
    font.setFamilies(families);
    // A size of zero or less falls back to 12 points.
    font.setPointSizeF(f.pointSize > 0 ? f.pointSize : 12);
    font.setBold(f.bold);
    return font;
}

// Characters that must not reach a file name: separators, wildcards, control characters.
QString FileNamePart(const QString& name)
{
    QString out;
    for (const QChar c : name) {
        // Each control character below U+0020 and each listed reserved character becomes an
        // underscore.
        if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c))
            out += QLatin1Char('_');
        else
            out += c;
    }
    // Leading dots are dropped so the PDF is not a hidden file; the result is then cut to 60
    // characters.
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    return out.left(60);
}

QPrinterInfo ChosenPrinter(const ConfigFiles& config)
{
    // The stored name is decoded from GBK and trimmed. An empty or unknown name falls back to the
    // default printer, which is null when the system has none.
    const QString wanted = Gbk::toQString(ReadStoredSetting(config, setting::kPrinter)).trimmed();
    if (!wanted.isEmpty()) {
        const QPrinterInfo named = QPrinterInfo::printerInfo(wanted);
        if (!named.isNull())
            return named;
    }
    return QPrinterInfo::defaultPrinter();
}

} // namespace

bool PaintJob(QPaintDevice& device, const PrintJob& job)
{
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    // Example: at 600 dpi, one tenth of a millimetre is 600 / 25.4 / 10 ≈ 2.36 device units. x and
    // y are scaled separately because their resolutions can differ.
    const double unitsPerTenthMm = device.logicalDpiX() / kMmPerInch / 10.0;
    const double unitsPerTenthMmY = device.logicalDpiY() / kMmPerInch / 10.0;
    painter.setFont(FontOf(job.font));
    const QFontMetricsF metrics(painter.font(), &device);
    auto paint = [&](const std::vector<PrintItem>& items) {
        for (const PrintItem& item : items) {
            std::visit(
                [&](const auto& it) {
                    using T = std::decay_t<decltype(it)>;
                    const QPointF topLeft(it.x * unitsPerTenthMm, it.y * unitsPerTenthMmY);
                    if constexpr (std::is_same_v<T, PrintText>) {
                        // drawText puts the baseline at the given point, so adding the ascent
                        // places the top of the text at y.
                        painter.drawText(topLeft + QPointF(0, metrics.ascent()), it.text);
                    } else {
                        if (it.image.isNull())
                            return;
                        // Natural size: the picture's own resolution, 96 dpi when it carries none.
                        const double dpmX = it.image.dotsPerMeterX() > 0 ? it.image.dotsPerMeterX() : 96 / 0.0254;
                        const double dpmY = it.image.dotsPerMeterY() > 0 ? it.image.dotsPerMeterY() : 96 / 0.0254;
                        // Pixels divided by dots per metre gives metres, and times 10000 gives
                        // tenths of a millimetre. Example: 96 pixels at 96 dpi are 0.0254 m, which
                        // is 254 tenths.
                        const QSizeF tenthsMm(it.image.width() / dpmX * 10000, it.image.height() / dpmY * 10000);
                        painter.drawImage(QRectF(topLeft, QSizeF(tenthsMm.width() * unitsPerTenthMm,
                                                                 tenthsMm.height() * unitsPerTenthMmY)),
                                          it.image);
                    }
                },
                item);
        }
    };
    paint(job.items);
    // Only a paged device can start another page. Extra pages on any other device, or a failed
    // newPage, end the job with false.
    auto* paged = dynamic_cast<QPagedPaintDevice*>(&device);
    for (const std::vector<PrintItem>& page : job.morePages) {
        if (!paged || !paged->newPage())
            return false;
        paint(page);
    }
    // end() completes the painting, and its result becomes the job's result.
    return painter.end();
}

QtPrinter::QtPrinter(const ConfigFiles& config) : m_config(config) {}

std::filesystem::path QtPrinter::PdfFolder() const
{
    return m_config.ProgramFolder() / "prints";
}

bool QtPrinter::Print(const PrintJob& job)
{
    std::lock_guard lock(m_mutex);
    const QPrinterInfo info = ChosenPrinter(m_config);
    // With no printer anywhere the job becomes a PDF, and success means a non-empty path came
    // back.
    if (info.isNull())
        return !PrintToPdf(job, PdfFolder()).empty();

    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(job.name);
    // Full-page mode is what makes PrintJob positions land on the paper and not inside the
    // printable area.
    printer.setFullPage(true); // positions count from the paper's corner
    printer.setCopyCount(1);
    return PaintJob(printer, job);
}

std::filesystem::path QtPrinter::PrintToPdf(const PrintJob& job, const std::filesystem::path& folder)
{
    const QString dir = QString::fromStdString(folder.string());
    // mkpath also succeeds when the folder already exists. An empty returned path means the job
    // failed.
    if (!QDir().mkpath(dir))
        return {};

    // The temporary file lives in the target folder so the final rename stays within it. The
    // leading dot keeps the unfinished file out of view.
    QTemporaryFile temp(dir + QStringLiteral("/.print-XXXXXX.part"));
    if (!temp.open())
        return {};
    {
        // The block ends the writer's life before the file is flushed, synced and renamed.
        QPdfWriter writer(&temp);
        writer.setResolution(kPdfResolution);
        writer.setTitle(job.name);
        writer.setCreator(QStringLiteral("岚捷平台"));
        const QSizeF paper =
            job.paperSize.isEmpty() ? QPageSize(QPageSize::A4).size(QPageSize::Millimeter) : job.paperSize;
        // ExactMatch keeps a custom roll size as it is, without snapping it to the nearest
        // standard paper. Zero margins make positions count from the paper corner.
        writer.setPageSize(QPageSize(paper, QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        // On failure the temporary file is still set to auto-remove, so its destructor deletes it.
        if (!PaintJob(writer, job))
            return {};
    }
    if (!temp.flush())
        return {};
#ifdef Q_OS_UNIX
    ::fsync(temp.handle());
#endif
    // A print is an ordinary document, not a private temporary file.
    temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);

    const QString tempName = temp.fileName();
    // Auto-removal is switched off before closing so the finished file survives to be renamed.
    temp.setAutoRemove(false);
    temp.close();

    // Time first, so the files sort in printing order; a number added while the name is taken.
    const QString stem = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString part = FileNamePart(job.name);
    // Example: a job named 小票 becomes yyyyMMdd-HHmmss-小票.pdf, then gets -2, -3 and so on while
    // those names are taken.
    const QString base = part.isEmpty() ? stem : stem + QLatin1Char('-') + part;
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1 ? base : base + QStringLiteral("-%1").arg(n);
        const QString target = dir + QLatin1Char('/') + name + QStringLiteral(".pdf");
        // rename() never replaces an existing file, so two jobs cannot take the same name.
        if (QFile::rename(tempName, target))
            return std::filesystem::path(target.toStdString());
        // If the rename failed while no file holds that name, the cause is not a clash, so trying
        // more numbers would not help.
        if (!QFileInfo::exists(target))
            break;
    }
    // After any failure, or after 999 taken names, the temporary file is deleted and an empty path
    // is returned.
    QFile::remove(tempName);
    return {};
}

} // namespace lanjie
