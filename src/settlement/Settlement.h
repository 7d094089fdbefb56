#pragma once
// What the settlement window does besides drawing: the fetch of the next order awaiting
// settlement with its prices (on an order worker), the reply kept between fetches, the sheet
// file and its print job.

#include "settlement/WorkSheet.h"
#include "platform/Printer.h"

// moc cannot parse the standard library's concepts that Text pulls in; it needs none of it.
#ifndef Q_MOC_RUN
#include "web/Text.h"
#endif

#include <QImage>
#include <QString>
#include <filesystem>
#include <future>
#include <optional>
#include <vector>

namespace lanjie {

class WebService;

// What the settlement windows of one program share, on the window thread only: the reply of
// the last settlement request while its repair is on the board (清除, closing the window and a
// saved settlement empty it, since the repair is then given back or settled), and the program's
// token as the holder of the repair it was handed (the service reserves a repair for its holder,
// so another program asking gets another one).
struct SettlementCache
{
    QString reply;
    Text holder; // made at the first fetch
    // The report of the last saved settlement to the service, while it runs: the next fetch
    // waits for it, or the service would hand out the order just settled once more.
    std::shared_future<bool> marking;
};

// What the fetch asks for: the campus, and the department when one was typed (empty: the whole
// campus).
struct SettlementQuery
{
    QString campus;
    QString department;
    Text unit;   // the login unit
    Text holder; // the program's token (SettlementCache::holder)
};

struct SettlementFetchResult
{
    QString reply;      // the reply drawn, cached or fresh
    bool asked = false; // a request was sent
    std::optional<SettlementRecord> record;
    std::vector<std::optional<MaterialPrices>> prices; // one per material line
};

// Runs on an order worker: sends the department or campus request unless `cachedReply` holds
// one, reads the record, and asks the prices of each material line.
SettlementFetchResult FetchSettlement(const WebService& service, const QString& cachedReply,
                                      const SettlementQuery& query);

// Whether a reply belongs in the cache. A reply without "~" says no order was waiting; keeping
// it would answer every later 读取 from the cache although a repair may have been recorded since.
bool KeepSettlementReply(const QString& reply);

// The folder of the sheet images, and a sheet's file for an order number. An order number that
// is not a plain file name (a separator, a drive, "." or "..", a control character) has none:
// it comes from the web service and must not place a file anywhere else.
std::filesystem::path WorkSheetFolder(const std::filesystem::path& programFolder);
std::optional<std::filesystem::path> WorkSheetFile(const std::filesystem::path& programFolder,
                                                   const QString& orderNumber);

// Writes the image as PNG, all or nothing; the folder is made when missing. False when the
// image could not be written.
bool SaveWorkSheetImage(const QImage& image, const std::filesystem::path& file);

// The sheet as it goes to the printer: the saved picture at the paper's corner in its natural
// size. A job saved as PDF gets landscape A4, where the 1024-pixel sheet (271 mm at 96 dpi) fits.
// A sheet taller than the page (a long list of materials) continues on further pages, cut at
// `pageBreaks` (WorkSheetPageBreaks with kWorkSheetPageHeight).
inline constexpr int kWorkSheetPageHeight = 790; // pixels at 96 dpi of the 210 mm page
PrintJob WorkSheetPrintJob(const QImage& saved, const QString& orderNumber, const std::vector<int>& pageBreaks = {});

} // namespace lanjie
