// The messaging service's replies as the gateway reads them, JsonObject on any text, and the
// HTTP engine's reading of a reply body.

#include "FuzzInput.h"
#include "FuzzTargets.h"

#include "gateway/GatewayText.h"
#include "web/Encoding.h"
#include "web/HttpRequest.h"
#include "web/JsonObject.h"
#include "web/WebText.h"

namespace lanjie::fuzz {

int FuzzHttpReplyText(const std::uint8_t* data, std::size_t size)
{
    const ByteSet body = ToByteSet(AsBytes(data, size));
    const Text text = ReplyText(body);
    const Text charset = DeclaredCharset(Text(AsBytes(data, size)));
    if (charset.Empty() || IsCodePage936(charset))
        LANJIE_FUZZ_RULE(text == Text(AsBytes(data, size)));
    (void)Utf8ToAnsi(body);
    return 0;
}

int FuzzJsonObject(const std::uint8_t* data, std::size_t size)
{
    // The JSON text, then member paths to read from it.
    const std::vector<std::string_view> pieces = Pieces(AsBytes(data, size), 8);
    JsonObject json;
    if (!json.Parse(Text(pieces[0])))
        return 0;
    const Text dumped = json.ToJson();
    JsonObject again;
    LANJIE_FUZZ_RULE(again.Parse(dumped));
    LANJIE_FUZZ_RULE(again.ToJson() == dumped);
    std::vector<Text> keys;
    const int n = json.GetKeys(keys);
    LANJIE_FUZZ_RULE(n == static_cast<int>(keys.size()));
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const Text path(pieces[i]);
        (void)json.GetValue(path);
        (void)json.GetValue(path, true);
        (void)json.GetNumber(path);
        (void)json.Has(path);
        const int count = json.Count(path);
        LANJIE_FUZZ_RULE(count >= 0);
        (void)json.GetItem(count > 0 ? count - 1 : 0, path);
        (void)json.GetType(path);
        // A copy changed through a path leaves the original alone.
        JsonObject copy = json.GetObject();
        copy.SetValue(path, Text("x"));
        copy.Push(Text("y"), path);
        copy.RemovePathItem(path);
        LANJIE_FUZZ_RULE(json.ToJson() == dumped);
    }
    return 0;
}

int FuzzGatewayLoginReplies(const std::uint8_t* data, std::size_t size)
{
    // The login page, the poll reply, the redirect reply and the initialisation reply.
    const std::vector<std::string_view> pieces = Pieces(AsBytes(data, size), 4);
    auto piece = [&pieces](std::size_t i) { return i < pieces.size() ? Text(pieces[i]) : Text(); };
    const Text quote("'");
    (void)TextBetween(piece(0), Text("uuid = ") + quote, quote + Text(";"));
    const Text poll = piece(1);
    if (poll.Contains(Text("201")))
        (void)Base64Decode(TextBetween(poll, Text("jpg;base64,"), Text("';")));
    const Text redirect = TextBetween(poll, Text("window.redirect_uri=") + quote, quote + Text(";"));
    (void)TextBetween(redirect, Text("https://"), Text("/cgi-bin/"));
    const Text session = piece(2);
    for (const char* tag : {"skey", "wxsid", "wxuin", "pass_ticket"}) {
        const Text open = Text("<") + Text(tag) + Text(">");
        const Text close = Text("</") + Text(tag) + Text(">");
        (void)GatewayStatusText(TextBetween(session, open, close));
    }
    const Text init = Utf8ToAnsi(ToByteSet(pieces.size() > 3 ? pieces[3] : std::string_view()));
    JsonObject json;
    json.Parse(init);
    (void)GatewayStatusText(json.GetValue(Text("User.NickName")));
    const Text syncKey = SyncKeyFromReply(init);
    // The key lists what the reply lists; it cannot outgrow the reply.
    LANJIE_FUZZ_RULE(syncKey.Size() <= 64 + 2 * init.Size());
    (void)SyncCheckKey(syncKey);
    return 0;
}

int FuzzGatewayReceiveReply(const std::uint8_t* data, std::size_t size)
{
    const Text reply = Utf8ToAnsi(ToByteSet(AsBytes(data, size)));
    const ReceiveReply received = ReadReceiveReply(reply);
    LANJIE_FUZZ_RULE(!received.renewsKey || !received.messages.empty());
    if (received.renewsKey) {
        // The renewed key goes back in the next receive body.
        LANJIE_FUZZ_RULE(received.syncKey.Size() <= 64 + 2 * reply.Size());
        (void)SyncCheckKey(received.syncKey);
    }
    for (const ChatLine& line : received.messages)
        (void)GatewayStatusText(line.content);
    return 0;
}

} // namespace lanjie::fuzz
