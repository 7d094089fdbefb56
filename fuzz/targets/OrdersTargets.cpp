// The day-file reader and the readings of the department web service's replies, each followed
// by what the program does next with what was read.

#include "FuzzInput.h"
#include "FuzzTargets.h"

#include "consumables/Consumables.h"
#include "orders/DayFile.h"
#include "performance/Performance.h"
#include "settlement/Settlement.h"
#include "orders/SyncRecords.h"
#include "orders/Synchronisation.h"
#include "orders/WebService.h"
#include "settlement/WorkSheet.h"
#include "platform/GbkQt.h"
#include "web/Encoding.h"
#include "web/HttpRequest.h"

#include <climits>
#include <filesystem>

namespace lanjie::fuzz {

namespace {

// What a reply fetched with the HTTP engine reads as: the engine's text, then the service's
// UTF-8 decoded.
Text HttpUtf8Reply(std::string_view body)
{
    return web_service::DecodeUtf8Reply(ReplyText(ToByteSet(body)));
}

// What a reply fetched with the form-post engine reads as.
Text InetReply(std::string_view body)
{
    return Utf8ToAnsi(ToByteSet(body));
}

} // namespace

int FuzzDayFile(const std::uint8_t* data, std::size_t size)
{
    const dayfile::ParseResult parsed = dayfile::Parse(AsBytes(data, size));
    LANJIE_FUZZ_RULE(dayfile::OrdersIn(parsed) >= 0);
    for (const OrderRow& row : parsed.rows) {
        for (const OrderCell& cell : row)
            LANJIE_FUZZ_RULE(cell.text.Size() <= dayfile::kMaxCellBytes);
    }
    // What was read is saved again at the next change: it must read back the same and whole.
    const std::string saved = dayfile::Serialise(parsed.rows);
    const dayfile::ParseResult again = dayfile::Parse(saved);
    LANJIE_FUZZ_RULE(!again.damaged);
    LANJIE_FUZZ_RULE(again.rows == parsed.rows);
    LANJIE_FUZZ_RULE(dayfile::Serialise(again.rows) == saved);
    return 0;
}

int FuzzLoginReply(const std::uint8_t* data, std::size_t size)
{
    LoginReply reply;
    reply.text = ReplyText(ToByteSet(AsBytes(data, size)));
    reply.fields = web_service::LoginFields(reply.text);
    if (reply.Complete()) {
        (void)Gbk::toQString(reply.Unit());
        (void)Gbk::toQString(reply.OperatorName());
        (void)reply.PermissionLevel().ToInt();
        (void)Gbk::toQString(reply.Campus());
    }
    LANJIE_FUZZ_RULE(reply.Field(0).Empty() && reply.Field(reply.fields.size() + 1).Empty());
    return 0;
}

int FuzzUnfinishedOrdersReply(const std::uint8_t* data, std::size_t size)
{
    const Text text = HttpUtf8Reply(AsBytes(data, size));
    const std::vector<Record> records = web_service::UnfinishedOrderRecords(text);
    LANJIE_FUZZ_RULE(records.empty() == !text.Contains(Text("-|-")));
    for (const Record& record : records) {
        LANJIE_FUZZ_RULE(!record.empty());
        for (const Text& field : record)
            (void)Gbk::toQString(field);
    }
    return 0;
}

int FuzzSyncReply(const std::uint8_t* data, std::size_t size)
{
    const Text text = HttpUtf8Reply(AsBytes(data, size));
    const std::vector<SyncRecord> records = ParseSyncReply(text);
    // The records land on the grid of a day that already holds orders, and the day is saved.
    OrderStore store;
    PrepareOrderGrid(store);
    store.AppendRow();
    store.SetCellText(1, 1, "2026年12月13日8时0分0秒"_gbk);
    int calls = 0;
    const int n = ApplySyncRecords(store, records, [&calls](int i, int total) {
        ++calls;
        LANJIE_FUZZ_RULE(i == calls && i <= total);
    });
    LANJIE_FUZZ_RULE(n == static_cast<int>(records.size()));
    LANJIE_FUZZ_RULE(store.RowCount() == std::max(2, n + 1));
    for (int r = 1; r <= n; ++r) {
        for (int c = 1; c <= 9; ++c)
            LANJIE_FUZZ_RULE(store.CellText(r, c) == records[static_cast<std::size_t>(r - 1)].Column(c));
    }
    const dayfile::ParseResult saved = dayfile::Parse(dayfile::Serialise(store.Rows()));
    LANJIE_FUZZ_RULE(!saved.damaged || [&] {
        // Only a cell longer than a day file takes is cut.
        for (const SyncRecord& record : records)
            for (const Text& field : record.fields)
                if (field.Size() > dayfile::kMaxCellBytes)
                    return true;
        return false;
    }());
    return 0;
}

int FuzzStatisticsReply(const std::uint8_t* data, std::size_t size)
{
    RecordsReply reply;
    reply.text = HttpUtf8Reply(AsBytes(data, size));
    reply.records = web_service::StatisticsRecords(reply.text);
    const std::vector<performance::StatisticsOrder> orders = performance::OrdersOf(reply);
    LANJIE_FUZZ_RULE(orders.size() <= reply.records.size());
    // The statistics are written as CSV and read back when the period is opened again.
    QString csv;
    for (const auto& order : orders)
        csv += performance::CsvLine({order.first, order.second, order.third});
    const std::vector<QStringList> rows = performance::ParseCsv(csv);
    for (const QStringList& row : rows)
        LANJIE_FUZZ_RULE(row.size() == 3);
    return 0;
}

int FuzzSettlementReply(const std::uint8_t* data, std::size_t size)
{
    // The settlement reply, then the price replies of its material lines in turn.
    const std::vector<std::string_view> pieces = Pieces(AsBytes(data, size), 64);
    const Text replyText = InetReply(pieces[0]);
    const std::optional<Record> record = web_service::SettlementRecordOf(replyText);
    const QString reply = Gbk::toQString(replyText);
    LANJIE_FUZZ_RULE(record.has_value() == KeepSettlementReply(reply));
    const std::optional<SettlementRecord> parsed = ParseSettlementReply(reply);
    LANJIE_FUZZ_RULE(parsed.has_value() == record.has_value());
    if (!parsed)
        return 0;
    std::vector<std::optional<MaterialPrices>> prices;
    std::size_t next = 1;
    for (const QString& line : parsed->MaterialLines()) {
        std::optional<MaterialPrices> price;
        if (SplitMaterialLine(line) && next < pieces.size()) {
            if (auto pair = web_service::PricesOf(InetReply(pieces[next++])))
                price = MaterialPrices{Gbk::toQString(pair->first), Gbk::toQString(pair->second)};
        }
        prices.push_back(price);
    }
    const WorkSheetItems items = FilledWorkSheet(*parsed, prices);
    LANJIE_FUZZ_RULE(items.size() >= BlankWorkSheet().size());
    // A signature coordinate that fits no position on the sheet must not become one (an x86
    // conversion of such a value gives INT_MIN).
    for (const WorkSheetItem& item : SignatureStrokes(parsed->strokes)) {
        LANJIE_FUZZ_RULE(item.from.x() != INT_MIN && item.from.y() != INT_MIN);
        LANJIE_FUZZ_RULE(item.to.x() != INT_MIN && item.to.y() != INT_MIN);
    }
    // The sheet is saved under the order number the service sent: never outside its folder.
    const std::filesystem::path folder("/program");
    if (const auto file = WorkSheetFile(folder, parsed->orderNumber)) {
        LANJIE_FUZZ_RULE(file->parent_path() == WorkSheetFolder(folder));
        LANJIE_FUZZ_RULE(file->filename() != "." && file->filename() != "..");
    }
    return 0;
}

int FuzzConsumablesReply(const std::uint8_t* data, std::size_t size)
{
    RecordsReply reply;
    reply.text = InetReply(AsBytes(data, size));
    reply.records = web_service::ConsumableRecordsOf(reply.text);
    const QStringList names = consumables::ListedNames(reply);
    LANJIE_FUZZ_RULE(names.size() == static_cast<qsizetype>(reply.records.size()));
    const consumables::Form form = consumables::FormOfFirstRecord(reply);
    if (form.name)
        (void)consumables::Initials(*form.name);
    return 0;
}

} // namespace lanjie::fuzz
