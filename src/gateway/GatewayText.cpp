/*
 * Builds and reads the texts of the messaging gateway: clock values, request bodies for init,
 * receive and send, the sync key and its sync-check form, and the verdicts read from receive and
 * send replies. Reply JSON passes through LenientJsonText before JsonObject parses it, so one bad
 * string does not spoil the whole reply. ReadReceiveReply turns a receive reply into chat lines
 * and, when new messages came, a fresh sync key built by SyncKeyFromReply. Every function depends
 * only on its arguments, apart from the clock and the random engine.
 */
#include "gateway/GatewayText.h"

#include "web/Encoding.h"
#include "web/JsonObject.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <random>
#include <string>
#include <string_view>

namespace lanjie {

Text Timestamp(bool secondsOnly)
{
    return Timestamp(secondsOnly, std::chrono::system_clock::now());
}

Text Timestamp(bool secondsOnly, std::chrono::system_clock::time_point now)
{
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(sinceEpoch / 1000);
    // localtime_r fills a caller-owned struct, so threads calling this at the same time do not
    // share one buffer.
    std::tm local{};
    localtime_r(&seconds, &local);
    // The local date and time read as UTC+8 time.
    const long long shifted = static_cast<long long>(timegm(&local)) - 8 * 3600;
    char millis[8];
    std::snprintf(millis, sizeof millis, "%03d", static_cast<int>(sinceEpoch % 1000));
    // For example, 1700000000 seconds and 123 ms give "1700000000123", which is 13 characters.
    std::string text = std::to_string(shifted) + millis;
    const std::size_t width = secondsOnly ? 10 : 13;
    if (secondsOnly)
        text = text.substr(0, 10);
    // A shorter result is padded with leading zeros up to 10 or 13 characters.
    if (text.size() < width)
        text.insert(0, width - text.size(), '0');
    return Text(text);
}

Text TimeComplement(const Text& timestamp)
{
    const auto value = static_cast<std::uint64_t>(timestamp.ToInt());
    // Only the low 32 bits count, read as a signed value. For example, a timestamp of 5 gives ~5 =
    // -6, and a low half of 0 gives -1.
    const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(value & 0xFFFFFFFFu));
    return Text::Number(~low);
}

Text RandomDigits(int count)
{
    // One engine per thread, seeded once, so callers on different threads never share generator
    // state. A count of zero or less gives an empty text.
    thread_local std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<int> digit(0, 9);
    std::string text;
    for (int i = 0; i < count; ++i)
        text += static_cast<char>('0' + digit(engine));
    return Text(text);
}

Text GatewayStatusText(const Text& text)
{
    // The port marker goes first, then each CR LF becomes "-", so a two-line status reads as one
    // line.
    return text.Replaced(Text("127.0.0.1:"), Text()).Replaced(Text("\r\n"), Text("-"));
}

Text SyncKeyFromReply(const Text& reply)
{
    JsonObject json;
    json.Parse(reply);
    return SyncKeyFromReply(json);
}

Text SyncKeyFromReply(const JsonObject& json)
{
    const Text count = json.GetValue(Text("SyncKey.Count"));
    const long long n = count.ToInt();
    Text key = Text("{\"Count\":") + count + Text(",\"List\":[");
    const JsonObject list = json.GetObject(Text("SyncKey.List"));
    // The count is the reply's word; the elements are what it holds. A count beyond them would
    // make up empty elements (two billion of them stall the receive loop).
    const long long listed = std::min<long long>(n, list.Count());
    // For example, Count 4 with a List of three elements gives "Count":4 followed by three
    // elements. A negative count runs no loop and gives an empty list.
    for (long long i = 0; i < listed; ++i) {
        const JsonObject element = list.GetItemObject(static_cast<int>(i));
        // Every element after the first is preceded by a comma, so the list has no trailing comma.
        if (i > 0)
            key += Text(",");
        key += Text("{\"Key\":") + element.GetValue(Text("Key")) + Text(",\"Val\":") + element.GetValue(Text("Val")) +
               Text("}");
    }
    return key + Text("]}");
}

Text SyncCheckKey(const Text& syncKey)
{
    JsonObject json;
    json.Parse(syncKey);
    const JsonObject list = json.GetObject(Text("List"));
    Text joined;
    // For example, a List holding Key 1 Val 10 and Key 2 Val 20 gives "1_10|2_20".
    for (int i = 0; i < list.Count(); ++i) {
        const JsonObject element = list.GetItemObject(i);
        if (i > 0)
            joined += Text("|");
        joined += element.GetValue(Text("Key")) + Text("_") + element.GetValue(Text("Val"));
    }
    return joined;
}

Text InitBody(const SessionValues& session, const Text& deviceDigits)
{
    // Each placeholder is replaced in turn. Uin, Sid and Skey stay inside quotes here, unlike in
    // the receive body.
    return Text(R"({"BaseRequest":{"Uin":"UUIINN","Sid":"SSIIDD","Skey":"SSKKEEYY","DeviceID":"DDID"}})")
        .Replaced(Text("UUIINN"), session.uin)
        .Replaced(Text("SSIIDD"), session.sid)
        .Replaced(Text("SSKKEEYY"), session.skey)
        .Replaced(Text("DDID"), Text("e") + deviceDigits);
}

Text ReceiveBody(const SessionValues& session, const Text& deviceDigits, const Text& syncKey, const Text& rr)
{
    // The Uin and the sync key go in without quotes, so the sync key must already be JSON text
    // such as the output of SyncKeyFromReply.
    return Text(
               R"({"BaseRequest":{"Uin":UUIN,"Sid":"SSID","Skey":"SSKEY","DeviceID":"DDID"},"SyncKey":SSYN,"rr":RRRR})")
        .Replaced(Text("UUIN"), session.uin)
        .Replaced(Text("SSID"), session.sid)
        .Replaced(Text("SSKEY"), session.skey)
        .Replaced(Text("DDID"), deviceDigits)
        .Replaced(Text("SSYN"), syncKey)
        .Replaced(Text("RRRR"), rr);
}

Text SendBody(const SessionValues& session, const Text& deviceDigits, const Text& self, const Text& peer,
              const Text& text, const Text& localId, const Text& clientMsgId)
{
    using Json = nlohmann::ordered_json;
    const std::string uin = session.uin.Bytes();
    // Eighteen digits at most always fit in a long long, so stoll cannot overflow. Any other Uin
    // is sent as a string.
    const bool numeric = !uin.empty() && uin.size() <= 18 && uin.find_first_not_of("0123456789") == std::string::npos;
    // ordered_json writes the keys in the order they are set here, so BaseRequest comes before Msg
    // and Msg before Scene.
    Json body;
    body["BaseRequest"]["Uin"] = numeric ? Json(std::stoll(uin)) : Json(session.uin.ToUtf8());
    body["BaseRequest"]["Sid"] = session.sid.ToUtf8();
    body["BaseRequest"]["Skey"] = session.skey.ToUtf8();
    body["BaseRequest"]["DeviceID"] = deviceDigits.ToUtf8();
    body["Msg"]["Type"] = 1;
    body["Msg"]["Content"] = text.ToUtf8();
    body["Msg"]["FromUserName"] = self.ToUtf8();
    body["Msg"]["ToUserName"] = peer.ToUtf8();
    body["Msg"]["LocalID"] = localId.ToUtf8();
    body["Msg"]["ClientMsgId"] = clientMsgId.ToUtf8();
    body["Scene"] = 0;
    // The UTF-8 bytes travel in a Text as they are: the engine sends them unchanged.
    return Text(body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

ByteSet Base64Decode(const Text& text)
{
    ByteSet out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : text.Bytes()) {
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else if (c == '\r' || c == '\n')
            continue;
        else
            break;
        // At most 13 bits are pending after a shift, so the bits lost off the top of the 32-bit
        // buffer are never needed.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // For example, "TQ==": T (19) then Q (16) give 1232 with 12 bits; after taking 8,
            // (1232 >> 4) & 0xFF = 77. The "=" then ends decoding, and the 4 leftover bits are
            // dropped.
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

namespace {

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The code unit of "\uXXXX" at text[i], or -1.
int EscapedUnit(const std::string& text, std::size_t i)
{
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u')
        return -1;
    for (std::size_t k = i + 2; k < i + 6; ++k)
        if (!IsHex(text[k]))
            return -1;
    return std::stoi(text.substr(i + 2, 4), nullptr, 16);
}

} // namespace

Text LenientJsonText(const Text& json)
{
    const std::string& in = json.Bytes();
    std::string out;
    out.reserve(in.size() + 16);
    bool inString = false;
    for (std::size_t i = 0; i < in.size();) {
        const auto b = static_cast<unsigned char>(in[i]);
        // The lead-byte check runs both inside and outside strings, so a trail byte is never taken
        // for a quote or a backslash. A lead byte at the very end passes through as a single byte.
        if (b >= 0x81 && b <= 0xFE && i + 1 < in.size()) {
            out.append(in, i, 2); // one GBK character: its second byte may look like '\\' or '"'
            i += 2;
            continue;
        }
        // Outside a string, only an opening quote matters. Everything else is copied unchanged.
        if (!inString) {
            inString = b == '"';
            out.push_back(in[i++]);
            continue;
        }
        if (b == '"') {
            inString = false;
            out.push_back(in[i++]);
        } else if (b < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", b);
            out += escape;
            ++i;
        } else if (b == '\\') {
            const int unit = EscapedUnit(in, i);
            // A high surrogate is kept only with a low surrogate right after it, and the two are
            // copied as 12 characters. A high surrogate alone becomes U+FFFD, and the text after
            // it is read again from there.
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                const int low = EscapedUnit(in, i + 6);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    out.append(in, i, 12);
                    i += 12;
                } else {
                    out += "\\ufffd";
                    i += 6;
                }
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                out += "\\ufffd";
                i += 6;
            } else if (unit >= 0) {
                out.append(in, i, 6);
                i += 6;
            } else if (i + 1 < in.size() && std::string_view("\"\\/bfnrt").find(in[i + 1]) != std::string_view::npos) {
                out.append(in, i, 2);
                i += 2;
            } else {
                out += "\\ufffd"; // a backslash JSON cannot read; what follows stays
                ++i;
            }
        } else {
            out.push_back(in[i++]);
        }
    }
    return Text(out);
}

SendVerdict ReadSendReply(const Text& reply, Text* ret)
{
    // An empty reply is checked before parsing, so it gives NoReply and never Refused.
    if (reply.Empty())
        return SendVerdict::NoReply;
    JsonObject json;
    json.Parse(LenientJsonText(reply));
    const Text code = json.GetValue(Text("BaseResponse.Ret"));
    if (ret)
        *ret = code;
    // A reply with no Ret at all gives an empty code, which counts as Refused. The receive reader
    // instead treats a missing Ret as success.
    return code == Text("0") ? SendVerdict::Taken : SendVerdict::Refused;
}

ReceiveReply ReadReceiveReply(const Text& reply)
{
    JsonObject json;
    json.Parse(LenientJsonText(reply));
    ReceiveReply out;
    out.ret = json.GetValue(Text("BaseResponse.Ret"));
    // Only a Ret that is present and not "0" ends the session. For example, "1101" sets
    // sessionGone, and the reply is read no further.
    if (!out.ret.Empty() && out.ret != Text("0")) {
        out.sessionGone = true;
        return out;
    }
    const int messages = json.GetObject(Text("AddMsgList")).Count();
    // The key is renewed only when the reply has new messages and a positive count, so a reply
    // with nothing new keeps the old key.
    out.renewsKey = messages > 0 && json.GetValue(Text("SyncKey.Count")).ToInt() > 0;
    if (out.renewsKey)
        out.syncKey = SyncKeyFromReply(json);
    // max guards against a negative count coming from the parser.
    out.messages.reserve(static_cast<std::size_t>(std::max(messages, 0)));
    for (int i = 0; i < messages; ++i) {
        // The paths read like "AddMsgList[0].FromUserName", one per field of each message.
        const Text prefix = Text("AddMsgList[") + Text::Number(i) + Text("]");
        out.messages.push_back({json.GetValue(prefix + Text(".FromUserName")),
                                json.GetValue(prefix + Text(".ToUserName")), json.GetValue(prefix + Text(".Content"))});
    }
    return out;
}

} // namespace lanjie
