/*
 * Fetches a settlement record and its material prices, decides whether a reply is worth caching,
 * maps an order number to a sheet image path, saves that image, and cuts it into printable pages.
 * FetchSettlement reuses a cached reply when one is given. Otherwise it asks the service, for the
 * department or for the whole campus. WorkSheetFile filters the order number before it becomes a
 * file name.
 */
#include "settlement/Settlement.h"

#include "core/AtomicFile.h"
#include "core/Log.h"
#include "orders/WebService.h"
#include "platform/GbkQt.h"

#include <QBuffer>
#include <QByteArray>

namespace lanjie {

SettlementFetchResult FetchSettlement(const WebService& service, const QString& cachedReply,
                                      const SettlementQuery& query)
{
    SettlementFetchResult result;
    result.reply = cachedReply;
    // An empty cached reply means a fresh request is sent; asked tells the caller that the reply
    // came from the service.
    if (result.reply.isEmpty()) {
        result.asked = true;
        const Text campus = Gbk::fromQString(query.campus);
        Text reply;
        if (!query.department.isEmpty())
            service.SettlementForDepartment(Gbk::fromQString(query.department), campus, query.unit, &reply,
                                            query.holder);
        else
            service.SettlementForCampus(campus, query.unit, &reply, query.holder);
        result.reply = Gbk::toQString(reply);
    }
    result.record = ParseSettlementReply(result.reply);
    // Without a record, no prices are asked for and prices stays empty.
    if (!result.record)
        return result;
    for (const QString& line : result.record->MaterialLines()) {
        const auto material = SplitMaterialLine(line);
        std::optional<MaterialPrices> prices;
        // An unparsable line or a failed price request still pushes an empty entry, so prices
        // stays index-aligned with MaterialLines.
        if (material) {
            if (auto reply = service.Prices(Gbk::fromQString(material->name), query.unit))
                prices = MaterialPrices{Gbk::toQString(reply->first), Gbk::toQString(reply->second)};
        }
        result.prices.push_back(prices);
    }
    return result;
}

bool KeepSettlementReply(const QString& reply)
{
    return reply.contains(u'~');
}

std::filesystem::path WorkSheetFolder(const std::filesystem::path& programFolder)
{
    return programFolder / "Work order";
}

std::optional<std::filesystem::path> WorkSheetFile(const std::filesystem::path& programFolder,
                                                   const QString& orderNumber)
{
    if (orderNumber.isEmpty() || orderNumber == QStringLiteral(".") || orderNumber == QStringLiteral(".."))
        return std::nullopt;
    for (const QChar c : orderNumber) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == u'/' || c == u'\\' || c == u':')
            return std::nullopt;
    }
    // After the character checks, the built path is checked again, and a name that still has a
    // parent part or is absolute is refused.
    const std::filesystem::path name(orderNumber.toStdString() + ".png");
    if (name.has_parent_path() || name.is_absolute())
        return std::nullopt;
    return WorkSheetFolder(programFolder) / name;
}

bool SaveWorkSheetImage(const QImage& image, const std::filesystem::path& file)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The image is encoded into memory first, so a failed encode never touches the file.
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        qCWarning(lcFiles) << "the work sheet could not be encoded for" << QString::fromStdString(file.string());
        return false;
    }
    return WriteFileAtomically(file, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

PrintJob WorkSheetPrintJob(const QImage& saved, const QString& orderNumber, const std::vector<int>& pageBreaks)
{
    PrintJob job;
    job.name = orderNumber;
    job.paperSize = QSizeF(297, 210);
    if (pageBreaks.empty() || saved.isNull()) {
        job.items.push_back(PrintImage{0, 0, saved});
        return job;
    }
    int top = 0;
    // The loop makes one pass more than there are breaks, and the last pass takes the rest down to
    // the image's bottom. For example, height 1500 with breaks {790} gives the strips 0–790 and
    // 790–1500. Breaks past the height are clamped, and empty strips are skipped.
    for (std::size_t i = 0; i <= pageBreaks.size(); ++i) {
        const int bottom = i < pageBreaks.size() ? std::min(pageBreaks[i], saved.height()) : saved.height();
        if (bottom <= top)
            continue;
        std::vector<PrintItem> page{PrintImage{0, 0, saved.copy(0, top, saved.width(), bottom - top)}};
        if (job.items.empty())
            job.items = std::move(page);
        else
            job.morePages.push_back(std::move(page));
        top = bottom;
    }
    return job;
}

} // namespace lanjie
