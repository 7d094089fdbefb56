/*
 * Builds the web service's requests, sends them and reads their replies. The web_service helpers
 * assemble paths and queries, URL-encoding each value either as GBK or as UTF-8. WebService sends
 * them through one of two blocking channels: SendHttp for GET and the /dtzx POST, and PostInet for
 * the /peijian POST path. Both channels prefix the configured base address and the account held by
 * the network status. Each status code becomes an outcome of unreachable, refused or answered.
 * That outcome is reported to the network status and, when not answered, logged by path only; the
 * per-request methods then split the reply into fields or records.
 */
#include "orders/WebService.h"

#include "core/ConfigFiles.h"
#include "core/Log.h"
#include "core/OrderStore.h"
#include "core/Settings.h"
#include "platform/BlockingCall.h"
#include "platform/GbkQt.h"
#include "platform/NetworkStatus.h"
#include "web/Encoding.h"
#include "web/HttpRequest.h"
#include "web/InetRequest.h"

#include <algorithm>

#include <filesystem>
#include <tuple>

namespace lanjie {

namespace {

// The status code of a status line ("HTTP/1.1 200 OK") or a status text ("200 OK"); 0 when none.
long long StatusCode(const Text& statusLineOrText)
{
    Text rest = statusLineOrText;
    if (rest.StartsWith(Text("HTTP/"))) {
        // Find counts from 1, Mid from 0: the 1-based position of the space is where the code starts.
        const long long space = rest.Find(Text(" "));
        rest = space < 0 ? Text() : rest.Mid(static_cast<std::size_t>(space));
    }
    // For example, in "HTTP/1.1 200 OK" the first space is at 1-based position 9, so Mid(9) gives
    // "200 OK" and Left(3) reads 200.
    return rest.Left(3).ToInt();
}

} // namespace

namespace web_service {

// Both helpers call UrlEncode with opposite flags; the /dtzx builders use GbkValue, and the
// /peijian bodies mostly use Utf8Value.
Text GbkValue(const Text& value)
{
    return UrlEncode(value, true, false);
}

Text Utf8Value(const Text& value)
{
    return UrlEncode(value, false, true);
}

// Joins the pairs with "&" in the given order; keys and values are copied as they are, so values
// must already be encoded. An empty list gives empty text.
Text Join(std::initializer_list<std::pair<const char*, Text>> pairs)
{
    Text out;
    bool first = true;
    for (const auto& [key, value] : pairs) {
        if (!first)
            out += Text("&");
        out += Text(key) + Text("=") + value;
        first = false;
    }
    return out;
}

// Every piece of the split becomes a record; nothing is filtered by its field count.
std::vector<Record> SplitRecords(const Text& text, const Text& recordSep, const Text& fieldSep)
{
    std::vector<Record> records;
    for (const auto& piece : text.Split(recordSep))
        records.push_back(piece.Split(fieldSep));
    return records;
}

// The text before the first `end` (all of it when there is none).
Text UpTo(const Text& text, const Text& end)
{
    // Find counts from 1, so a match at position at leaves at - 1 bytes before it; for
    // "/dtzx/a.php?x=1" and "?" that is the path alone. A match at 1 gives empty text, and a
    // result below 1 returns the whole text.
    const long long at = text.Find(end);
    return at >= 1 ? text.Left(static_cast<std::size_t>(at - 1)) : text;
}

Text DecodeUtf8Reply(const Text& reply)
{
    return Utf8ToAnsi(reply.ToByteSet());
}

std::vector<Text> LoginFields(const Text& reply)
{
    // An empty reply gives no fields rather than one empty field, so LoginReply::Field returns
    // empty text for every position.
    return reply.Empty() ? std::vector<Text>() : reply.Split(Text("~"));
}

std::vector<Record> UnfinishedOrderRecords(const Text& decodedReply)
{
    // A reply without the field separator holds no records, so an error page is not split into
    // one-field records.
    if (!decodedReply.Contains(Text("-|-")))
        return {};
    return SplitRecords(decodedReply, Text("-||-"), Text("-|-"));
}

std::vector<Record> StatisticsRecords(const Text& decodedReply)
{
    if (decodedReply.Empty())
        return {};
    return SplitRecords(decodedReply, Text("<br>"), Text("~"));
}

std::optional<Record> SettlementRecordOf(const Text& reply)
{
    // Without any "~" there is no settlement record; otherwise all fields are returned, however
    // many there are.
    if (!reply.Contains(Text("~")))
        return std::nullopt;
    return reply.Split(Text("~"));
}

std::optional<std::pair<Text, Text>> PricesOf(const Text& reply)
{
    // Only the first two fields are used; a reply with fewer than two yields nothing.
    auto fields = reply.Split(Text("~"));
    if (fields.size() < 2)
        return std::nullopt;
    return std::make_pair(fields[0], fields[1]);
}

std::vector<Record> ConsumableRecordsOf(const Text& reply)
{
    std::vector<Record> records;
    if (!reply.Contains(Text("<>")))
        return records;
    auto pieces = reply.Split(Text("<>"));
    // The reply contains "<>", so the split has at least two pieces and the vector is not empty
    // when its last piece is dropped.
    pieces.pop_back(); // the text behind the last "<>" is no record
    for (const auto& piece : pieces)
        records.push_back(piece.Split(Text("~")));
    return records;
}

Text UploadOrderRequest(const OrderUpload& order)
{
    return Text("/dtzx/scjc.php?") + Join({{"q", GbkValue(order.callTime)},
                                           {"w", GbkValue(order.department)},
                                           {"e", GbkValue(order.callerNumber)},
                                           {"r", GbkValue(order.location)},
                                           {"t", GbkValue(order.content)},
                                           {"yq", GbkValue(order.campus)},
                                           {"ks", GbkValue(order.unit)}});
}

Text DispatchReportRequest(const Text& technician, const Text& dispatchTime, const Text& callTime,
                           const Text& orderNumber, const Text& unit, const ReportedOrder& order)
{
    return Text("/dtzx/pgsj.php?") + Join({{"a", GbkValue(technician)},
                                           {"s", GbkValue(dispatchTime)},
                                           {"d", GbkValue(callTime)},
                                           {"f", GbkValue(orderNumber)},
                                           {"ks", GbkValue(unit)},
                                           {"e", GbkValue(order.callerNumber)},
                                           {"w", GbkValue(order.department)},
                                           {"r", GbkValue(order.location)},
                                           {"t", GbkValue(order.content)}});
}

// Built like the dispatch report, but the unit travels under "yw" instead of "ks". The outbox
// keeps and resends these texts as they are, so a change of key changes what is stored there.
Text CompletionReportRequest(const Text& completionTime, const Text& orderNumber, const Text& unit,
                             const ReportedOrder& order)
{
    return Text("/dtzx/wcsj.php?") + Join({{"s", GbkValue(completionTime)},
                                           {"d", GbkValue(orderNumber)},
                                           {"yw", GbkValue(unit)},
                                           {"q", GbkValue(order.callTime)},
                                           {"e", GbkValue(order.callerNumber)},
                                           {"w", GbkValue(order.department)},
                                           {"r", GbkValue(order.location)},
                                           {"t", GbkValue(order.content)}});
}

// For example, 0 (no headers) is Unreachable, 404 and 503 are Refused, and 200 or 302 are
// Answered; every code below 400 counts as answered.
RequestOutcome OutcomeOfStatus(long long statusCode)
{
    if (statusCode <= 0)
        return RequestOutcome::Unreachable;
    return statusCode >= 400 ? RequestOutcome::Refused : RequestOutcome::Answered;
}

} // namespace web_service

using namespace web_service;

Text LoginReply::Field(std::size_t oneBased) const
{
    // Fields are numbered from 1; position 0 or one past the end returns empty text instead of
    // throwing.
    return (oneBased >= 1 && oneBased <= fields.size()) ? fields[oneBased - 1] : Text();
}

Text LoginReply::Unit() const
{
    // The sixth field arrives with the text ";<br></html>" attached, and it is removed wherever it
    // occurs.
    return Field(6).Replaced(Text(";<br></html>"), Text());
}

WebService::WebService(const ConfigFiles& config, NetworkStatus* status) : m_config(config), m_status(status) {}

void WebService::Report(RequestOutcome outcome, const Text& pathAndQuery, const Text& status) const
{
    // Every request, answered or not, updates the network state; only the requests that were not
    // answered are logged.
    if (m_status)
        m_status->RequestEnded(outcome == RequestOutcome::Answered);
    if (outcome == RequestOutcome::Answered)
        return;
    // The path only: query values are the operator's data (and the login's account).
    const Text path = UpTo(pathAndQuery, Text("?"));
    qCWarning(lcWeb).noquote() << "request" << Gbk::toQString(path) << "to the web service failed:"
                               << (status.Empty() ? QStringLiteral("no answer") : Gbk::toQString(status).trimmed());
}

void WebService::UseAccount(const Text& account, const Text& password) const
{
    if (m_status)
        m_status->SetAccount(account, password);
}

Text WebService::BaseUrl() const
{
    // Trailing slashes are removed so that appending a path starting with "/" never gives "//"; an
    // address made only of slashes becomes empty.
    Text base = ReadSetting(m_config, setting::kServerAddress);
    while (base.EndsWith(Text("/")))
        base = base.Left(base.Size() - 1);
    return base;
}

std::string WebService::CaBundle() const
{
    return ExtraCaBundle(m_config);
}

WebService::Exchange WebService::Get(const Text& pathAndQuery, const Text& user, const Text& password) const
{
    HttpRequestArgs args;
    args.user = user;
    args.password = password;
    return SendHttp(args, pathAndQuery);
}

WebService::Exchange WebService::PostHttp(const Text& path, const Text& body) const
{
    HttpRequestArgs args;
    args.method = 1;
    args.postText = body;
    return SendHttp(args, path);
}

WebService::Exchange WebService::SendHttp(HttpRequestArgs& args, const Text& pathAndQuery) const
{
    // Every request proves who sends it; the login names its own account.
    if (m_status && args.user.Empty())
        std::tie(args.user, args.password) = m_status->Account();
    args.url = BaseUrl() + pathAndQuery;
    args.extraCaBundle = CaBundle();
    // A silent service must not hold an order routine (and the order store lock) past the time-out.
    args.timeoutBoundsWholeRequest = true;
    Text headers;
    Text status;
    args.responseHeaders = &headers;
    args.statusText = &status;
    Exchange exchange;
    exchange.text = RunBlockingFor([&] { return HttpRequest(args); });
    // A failed call writes only its numbered message (700..713), never headers.
    exchange.status = headers.Empty() ? 0 : StatusCode(status);
    exchange.outcome = OutcomeOfStatus(exchange.status);
    Report(exchange.outcome, pathAndQuery, status);
    return exchange;
}

WebService::Exchange WebService::PostInet(const Text& path, const Text& body) const
{
    InetRequestArgs args;
    args.url = BaseUrl() + path;
    args.method = 1;
    args.postText = body;
    args.extraCaBundle = CaBundle();
    if (m_status)
        std::tie(args.user, args.password) = m_status->Account();
    Text headers;
    args.responseHeaders = &headers;
    ByteSet reply = RunBlockingFor([&] { return InetRequest(args); });
    Exchange exchange;
    // This channel decodes UTF-8 itself, while SendHttp returns the raw text and its callers
    // decode it. The status code is read from the raw headers, whose first line is the status
    // line.
    exchange.text = Utf8ToAnsi(reply);
    exchange.status = StatusCode(headers);
    exchange.outcome = OutcomeOfStatus(exchange.status);
    Report(exchange.outcome, path, UpTo(headers, Text("\r"))); // the status line
    return exchange;
}

LoginReply WebService::Login(const Text& account, const Text& password) const
{
    LoginReply reply;
    const Exchange exchange = Get(Text("/dtzx/yzkh.php?") + Join({{"index", GbkValue(account)}}), account, password);
    reply.text = exchange.text;
    reply.outcome = exchange.outcome;
    reply.fields = LoginFields(reply.text);
    return reply;
}

RecordsReply WebService::UnfinishedOrders(const Text& callerNumber) const
{
    RecordsReply reply;
    const Exchange exchange =
        PostHttp(Text("/dtzx/Vorna.php"), Join({{"test", Text("a")}, {"ks", GbkValue(callerNumber)}}));
    reply.text = DecodeUtf8Reply(exchange.text);
    reply.outcome = exchange.outcome;
    reply.records = UnfinishedOrderRecords(reply.text);
    return reply;
}

bool WebService::UploadOrder(const OrderUpload& order) const
{
    // The result is true whenever the service answered at all, even with a refusal; only a missing
    // answer returns false.
    return Get(UploadOrderRequest(order)).outcome != RequestOutcome::Unreachable;
}

ReportedOrder ReportedOrderOfRow(const OrderStore& store, int row)
{
    // The fields follow ReportedOrder's member order: the grid's column 1, then 3, 2, 4 and 5, so
    // columns 2 and 3 change places.
    return {store.CellText(row, 1), store.CellText(row, 3), store.CellText(row, 2), store.CellText(row, 4),
            store.CellText(row, 5)};
}

bool WebService::ReportDispatch(const Text& technician, const Text& dispatchTime, const Text& callTime,
                                const Text& orderNumber, const Text& unit, const ReportedOrder& order) const
{
    // As with UploadOrder, a refused report still returns true.
    return Get(DispatchReportRequest(technician, dispatchTime, callTime, orderNumber, unit, order)).outcome !=
           RequestOutcome::Unreachable;
}

bool WebService::ReportCompletion(const Text& completionTime, const Text& orderNumber, const Text& unit,
                                  const ReportedOrder& order) const
{
    return Get(CompletionReportRequest(completionTime, orderNumber, unit, order)).outcome !=
           RequestOutcome::Unreachable;
}

KeptRequestReply WebService::SendKept(const Text& pathAndQuery) const
{
    const Exchange exchange = Get(pathAndQuery);
    // Both the outcome and the numeric status are returned, because JudgeReply tells 404, 429 and
    // the other refusals apart.
    return {exchange.outcome, exchange.status};
}

RecordsReply WebService::Synchronise(const Text& datePart, const Text& campus, const Text& unit) const
{
    RecordsReply reply;
    // The "%" is the service's own wildcard over call times; encoded it still arrives as "%".
    const Exchange exchange =
        Get(Text("/dtzx/sjtb.php?") +
            Join({{"index", GbkValue(datePart + "日%"_gbk)}, {"yq", GbkValue(campus)}, {"yw", GbkValue(unit)}}));
    // The records are the synchronisation's to read (ParseSyncReply): it splits on character
    // boundaries only and keeps to records of nine fields.
    reply.text = DecodeUtf8Reply(exchange.text);
    reply.outcome = exchange.outcome;
    return reply;
}

NumbersReply WebService::OrderNumbers(const Text& campus, const Text& day, int count, bool spare) const
{
    NumbersReply reply;
    // For a count of 2 with spare set, the query ends in "n=2&by=1".
    Text query = Join({{"yq", GbkValue(campus)}, {"rq", GbkValue(day)}, {"n", Text(std::to_string(count))}});
    if (spare)
        query += Text("&by=1");
    const Exchange exchange = Get(Text("/dtzx/gdbh.php?") + query);
    reply.outcome = exchange.outcome;
    reply.status = exchange.status;
    if (exchange.outcome != RequestOutcome::Answered)
        return reply;
    // Decimal sequences only, as many as asked for; anything else is no answer of this request.
    std::vector<long long> sequences;
    // Any piece that is not 1 to 15 decimal digits rejects the whole reply and leaves sequences
    // empty. A count other than the one asked for does the same: asking for 3 and receiving
    // "9001~9002" yields no numbers.
    for (const Text& piece : exchange.text.Split(Text("~"))) {
        const std::string& digits = piece.Bytes();
        if (digits.empty() || digits.size() > 15 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return reply;
        sequences.push_back(std::stoll(digits));
    }
    if (static_cast<int>(sequences.size()) == count)
        reply.sequences = std::move(sequences);
    return reply;
}

RecordsReply WebService::Statistics(const Text& technician, const Text& period) const
{
    RecordsReply reply;
    const Exchange exchange =
        Get(Text("/dtzx/jxtj.php?") + Join({{"index", GbkValue(technician)}, {"sj", GbkValue(period)}}));
    reply.text = DecodeUtf8Reply(exchange.text);
    reply.outcome = exchange.outcome;
    reply.records = StatisticsRecords(reply.text);
    return reply;
}

namespace {

Text WithHolder(Text body, const Text& holder)
{
    // An empty holder adds nothing, so the body is exactly what the caller joined.
    if (!holder.Empty())
        body += Text("&hold=") + web_service::Utf8Value(holder);
    return body;
}

} // namespace

std::optional<Record> WebService::SettlementForCampus(const Text& campus, const Text& unit, Text* replyText,
                                                      const Text& holder) const
{
    // Campus and unit go as UTF-8 under yq and dw; the reply is copied out through replyText when
    // the caller passes one.
    return Settlement(
        WithHolder(Join({{"test", Text("j")}, {"yq", Utf8Value(campus)}, {"dw", Utf8Value(unit)}}), holder),
        replyText);
}

std::optional<Record> WebService::SettlementForDepartment(const Text& department, const Text& campus, const Text& unit,
                                                          Text* replyText, const Text& holder) const
{
    return Settlement(WithHolder(Join({{"test", Text("k")},
                                       {"ks", Utf8Value(department)},
                                       {"yq", Utf8Value(campus)},
                                       {"dw", Utf8Value(unit)}}),
                                 holder),
                      replyText);
}

RequestOutcome WebService::HoldRepair(const Text& orderNumber, const Text& unit, const Text& holder, bool keep) const
{
    const Exchange exchange =
        PostInet(Text("/peijian/qiandanapi.php"),
                 WithHolder(Join({{"test", Text(keep ? "r" : "u")}, {"id", Utf8Value(orderNumber)}, {"dw", Utf8Value(unit)}}),
                            holder));
    return exchange.outcome;
}

std::optional<Record> WebService::Settlement(const Text& body, Text* replyText) const
{
    Text reply = PostInet(Text("/peijian/qiandanapi.php"), body).text;
    // replyText may be null; when it is given, it receives the decoded reply even if that reply
    // holds no record.
    if (replyText)
        *replyText = reply;
    return SettlementRecordOf(reply);
}

std::optional<std::pair<Text, Text>> WebService::Prices(const Text& material, const Text& unit) const
{
    Text reply = PostInet(Text("/peijian/qiandanapi.php"),
                          Join({{"test", Text("d")}, {"id", Utf8Value(material)}, {"dw", Utf8Value(unit)}}))
                     .text;
    return PricesOf(reply);
}

WebService::Settle WebService::MarkSettled(const Text& orderNumber, const Text& unit, const Text& key) const
{
    Text body = Join({{"test", Text("s")}, {"id", Utf8Value(orderNumber)}, {"dw", Utf8Value(unit)}});
    if (!key.Empty())
        body += Text("&key=") + Utf8Value(key);
    const Exchange exchange = PostInet(Text("/peijian/qiandanapi.php"), body);
    // Settled needs both a success status and a reply of exactly "1".
    if (exchange.outcome == RequestOutcome::Answered && exchange.text == Text("1"))
        return Settle::Settled;
    // "0" with 404 (or, from a service of the older kind, with a success status): no such repair
    // waits, so another desk or the phone settled it.
    if (exchange.text == Text("0") && (exchange.outcome == RequestOutcome::Answered || exchange.status == 404))
        return Settle::AlreadySettled;
    // Anything else, including no answer or "0" with any refusal other than 404, is NotTaken.
    return Settle::NotTaken;
}

RecordsReply WebService::ConsumablesCatalogue(const Text& unit) const
{
    return ConsumableRecords(Join({{"test", Text("h")}, {"dw", Utf8Value(unit)}}));
}

RecordsReply WebService::ConsumablesByName(const Text& name, const Text& unit) const
{
    return ConsumableRecords(Join({{"test", Text("c")}, {"name", Utf8Value(name)}, {"dw", Utf8Value(unit)}}));
}

RecordsReply WebService::ConsumableRecords(const Text& body) const
{
    RecordsReply reply;
    // PostInet has already decoded the text, so unlike the /dtzx replies it is used as it is.
    const Exchange exchange = PostInet(Text("/peijian/qiandanapi.php"), body);
    reply.text = exchange.text;
    reply.outcome = exchange.outcome;
    reply.records = ConsumableRecordsOf(reply.text);
    return reply;
}

bool WebService::SubmitConsumable(const ConsumableSubmit& item) const
{
    // dw travels as the GBK bytes of the unit, unlike the other values of this path.
    Text reply = PostInet(Text("/peijian/qiandanapi.php"), Join({{"test", Text("v")},
                                                                 {"name", Utf8Value(item.name)},
                                                                 {"oid", Utf8Value(item.unitPrice)},
                                                                 {"rid", Utf8Value(item.labourPrice)},
                                                                 {"sid", Utf8Value(item.stock)},
                                                                 {"did", Utf8Value(item.initials)},
                                                                 {"dw", GbkValue(item.unit)}}))
                     .text;
    // Success is a reply body of exactly "1", whatever the status.
    return reply == Text("1");
}

} // namespace lanjie
