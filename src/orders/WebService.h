#pragma once
// Every request the client makes to the department web service, in one place: path, keys in
// their order, which request engine, and the reading of each reply.
//
// The base address is the [服务器] 地址 setting (default http://127.0.0.1:8080) and the extra CA
// bundle for https is [服务器] 证书; both are read afresh on each call.
//
// Every value put into a query string or form body is percent-encoded byte by byte: GBK bytes
// for the values the service takes as GBK, UTF-8 bytes for those it takes as UTF-8. A typed "&",
// "=", "#", "%" or space therefore reaches the service as data and can't change the request.
//
// Calls block. Made on the GUI thread they run on a worker while a local event loop keeps the
// windows responsive (RunBlocking); callers there must tolerate re-entry. A failed request is an
// empty reply, which every reading below treats as "no data".
//
// Every request's outcome goes to the NetworkStatus given at construction (if any), which is
// what the main window shows as the state of the network database.

#include "web/Text.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lanjie {

struct HttpRequestArgs;

class ConfigFiles;
class NetworkStatus;
class OrderStore;

using Record = std::vector<Text>;

// How a request to the service went.
enum class RequestOutcome {
    Answered,   // a response with a success status
    Refused,    // a response with an error status (400 and above)
    Unreachable // no response: no connection, time-out, bad address
};

// The login reply: at least six "~" fields; field 6 carries ";<br></html>" behind the unit.
struct LoginReply
{
    Text text; // as received; the login window looks for the account in it
    std::vector<Text> fields;
    RequestOutcome outcome = RequestOutcome::Unreachable;

    bool Complete() const { return fields.size() >= 6; }
    Text Field(std::size_t oneBased) const;
    Text OperatorName() const { return Field(2); }
    Text Password() const { return Field(3); }
    Text PermissionLevel() const { return Field(4); }
    Text Campus() const { return Field(5); }
    Text Unit() const; // field 6 without every ";<br></html>"
};

// A reply of several records, decoded to GBK text, with its records when it holds any (the
// synchronisation's reply is left to ParseSyncReply).
struct RecordsReply
{
    Text text;
    std::vector<Record> records;
    RequestOutcome outcome = RequestOutcome::Unreachable;
};

// The values of a new order as the upload sends them.
struct OrderUpload
{
    Text callTime;     // q
    Text department;   // w
    Text callerNumber; // e
    Text location;     // r: location number followed by the location name
    Text content;      // t
    Text campus;       // yq
    Text unit;         // ks
};

// An order's own fields, sent behind the keys of a dispatch or completion report (call time q for
// the completion, then e, w, r, t as the upload names them): the service tells apart by them the
// orders of a unit that share a call time, or a number given on two workstations.
struct ReportedOrder
{
    Text callTime;     // q (completion only: the dispatch names the order by it in d)
    Text callerNumber; // e
    Text department;   // w
    Text location;     // r
    Text content;      // t
};

// The reported fields of an order row of the grid (columns 1 to 5).
ReportedOrder ReportedOrderOfRow(const OrderStore& store, int row);

// Order numbers handed out by the service: the sequences (the workstation puts the campus
// initial and the day in front), empty when none came.
struct NumbersReply
{
    std::vector<long long> sequences;
    RequestOutcome outcome = RequestOutcome::Unreachable;
    long long status = 0;
};

struct ConsumableSubmit
{
    Text name;        // name
    Text unitPrice;   // oid
    Text labourPrice; // rid
    Text stock;       // sid
    Text initials;    // did
    Text unit;        // dw
};

// How a request kept in the outbox went: the outcome and the response's status code (0: none).
struct KeptRequestReply
{
    RequestOutcome outcome = RequestOutcome::Unreachable;
    long long status = 0;
};

class WebService
{
public:
    // `status` (optional) is told the outcome of every request.
    explicit WebService(const ConfigFiles& config, NetworkStatus* status = nullptr);

    // Login check: GET /dtzx/yzkh.php?index=account, account and password as Basic credentials.
    LoginReply Login(const Text& account, const Text& password) const;
    // Unfinished orders of a caller: POST /dtzx/Vorna.php, body test=a&ks=number. UTF-8 reply,
    // records "-||-", fields "-|-"; no "-|-" means none.
    RecordsReply UnfinishedOrders(const Text& callerNumber) const;
    // Order upload: GET /dtzx/scjc.php?q&w&e&r&t&yq&ks. The reply is not read; true when one came.
    bool UploadOrder(const OrderUpload& order) const;
    // Dispatch report: GET /dtzx/pgsj.php?a&s&d&f&ks, then the order's e&w&r&t.
    bool ReportDispatch(const Text& technician, const Text& dispatchTime, const Text& callTime, const Text& orderNumber,
                        const Text& unit, const ReportedOrder& order) const;
    // Completion report: GET /dtzx/wcsj.php?s&d&yw, then the order's q&e&w&r&t.
    bool ReportCompletion(const Text& completionTime, const Text& orderNumber, const Text& unit,
                          const ReportedOrder& order) const;
    // Sends an upload or report as the outbox kept it: GET with the path and query it was built
    // with (web_service::UploadOrderRequest and the like).
    KeptRequestReply SendKept(const Text& pathAndQuery) const;
    // Synchronisation: GET /dtzx/sjtb.php?index=<date part>日%&yq&yw. UTF-8 reply, records "<br>",
    // fields "~"; a reply without "年" holds no records.
    RecordsReply Synchronise(const Text& datePart, const Text& campus, const Text& unit) const;
    // Order numbers: GET /dtzx/gdbh.php?yq=campus&rq=yyyymmdd&n=count, with &by=1 for spare
    // numbers (a range of their own). Reply: the sequences, "~" between them.
    NumbersReply OrderNumbers(const Text& campus, const Text& day, int count, bool spare = false) const;
    // Statistics: GET /dtzx/jxtj.php?index=technician&sj=period. UTF-8, records "<br>", fields "~".
    RecordsReply Statistics(const Text& technician, const Text& period) const;

    // Settlement (POST /peijian/qiandanapi.php): test=j with yq, dw for the campus, or test=k with
    // ks, yq, dw for one department. One record of six "~" fields; a reply without "~" means none.
    // replyText receives the decoded reply either way.
    // `holder` (hold): the asking program's token; the repair handed out is reserved for it.
    std::optional<Record> SettlementForCampus(const Text& campus, const Text& unit, Text* replyText = nullptr,
                                              const Text& holder = {}) const;
    std::optional<Record> SettlementForDepartment(const Text& department, const Text& campus, const Text& unit,
                                                  Text* replyText = nullptr, const Text& holder = {}) const;
    // Keeps (test=r) or gives back (test=u) the reservation of the repair with this number.
    RequestOutcome HoldRepair(const Text& orderNumber, const Text& unit, const Text& holder, bool keep) const;
    // Unit prices of a material: test=d with id, dw. Material price "~" labour price.
    std::optional<std::pair<Text, Text>> Prices(const Text& material, const Text& unit) const;
    // A saved settlement: test=s with id (the order number), dw and the settlement's key (made
    // once for the sheet, so a try after a lost reply counts once). Settled on the reply "1" (the
    // service then hands out the repair no more); AlreadySettled when the service says no such
    // repair waits (settled at another desk or on the phone); NotTaken when it could not be asked.
    enum class Settle { Settled, AlreadySettled, NotTaken };
    Settle MarkSettled(const Text& orderNumber, const Text& unit, const Text& key = {}) const;
    // Consumables: test=h with dw (the whole catalogue) or test=c with name, dw. Records each
    // followed by "<>", fields "~"; a reply without "<>" holds none.
    RecordsReply ConsumablesCatalogue(const Text& unit) const;
    RecordsReply ConsumablesByName(const Text& name, const Text& unit) const;
    // Consumable submit: test=v with name, oid, rid, sid, did, dw. True on the reply "1".
    bool SubmitConsumable(const ConsumableSubmit& item) const;

    // Every later request (of any client made with the same NetworkStatus) carries this account's
    // HTTP Basic credentials: after a login with the service. Kept in memory only.
    void UseAccount(const Text& account, const Text& password) const;

    // The base address and CA bundle in force now (settings).
    Text BaseUrl() const;
    std::string CaBundle() const;

private:
    struct Exchange
    {
        Text text;
        RequestOutcome outcome = RequestOutcome::Unreachable;
        long long status = 0;
    };
    Exchange Get(const Text& pathAndQuery, const Text& user = {}, const Text& password = {}) const;
    Exchange PostHttp(const Text& path, const Text& body) const;
    Exchange PostInet(const Text& path, const Text& body) const;
    Exchange SendHttp(HttpRequestArgs& args, const Text& pathAndQuery) const;
    void Report(RequestOutcome outcome, const Text& pathAndQuery, const Text& status) const;
    std::optional<Record> Settlement(const Text& body, Text* replyText) const;
    RecordsReply ConsumableRecords(const Text& body) const;

    const ConfigFiles& m_config;
    NetworkStatus* m_status;
};

// Pieces of the request building and reply reading, for tests and callers.
namespace web_service {
// Percent-encodes a value as the service receives it: its GBK bytes ...
Text GbkValue(const Text& value);
// ... or its UTF-8 bytes, every byte as %XX.
Text Utf8Value(const Text& value);
// key1=value1&key2=value2 with the values as given (already encoded).
Text Join(std::initializer_list<std::pair<const char*, Text>> pairs);
std::vector<Record> SplitRecords(const Text& text, const Text& recordSep, const Text& fieldSep);
// The path and query of an order upload, a dispatch report and a completion report, as the
// methods above send them and the outbox keeps them.
Text UploadOrderRequest(const OrderUpload& order);
Text DispatchReportRequest(const Text& technician, const Text& dispatchTime, const Text& callTime,
                           const Text& orderNumber, const Text& unit, const ReportedOrder& order);
Text CompletionReportRequest(const Text& completionTime, const Text& orderNumber, const Text& unit,
                             const ReportedOrder& order);
// The outcome of a request from its response's status code (0: no response).
RequestOutcome OutcomeOfStatus(long long statusCode);

// The readings of the replies, as the calls above make them. `decodedReply` is a UTF-8 reply
// already turned into GBK text (DecodeUtf8Reply); the others are read as the engine gives them.
Text DecodeUtf8Reply(const Text& reply);
std::vector<Text> LoginFields(const Text& reply);
std::vector<Record> UnfinishedOrderRecords(const Text& decodedReply);
std::vector<Record> StatisticsRecords(const Text& decodedReply);
std::optional<Record> SettlementRecordOf(const Text& reply);
std::optional<std::pair<Text, Text>> PricesOf(const Text& reply);
std::vector<Record> ConsumableRecordsOf(const Text& reply);
} // namespace web_service

} // namespace lanjie
