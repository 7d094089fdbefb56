#pragma once
// The texts the messaging gateway builds and cuts: clock values, request bodies, the sync key,
// the status line and the avatar's Base64. Pure functions, so each is tested with exact values.

#include "web/Text.h"

#include <chrono>
#include <vector>

namespace lanjie {

class JsonObject;

// Seconds from 1970-01-01 08:00:00 to the local date and time, followed by the 3 millisecond
// digits (13 characters); secondsOnly: the first 10 characters.
Text Timestamp(bool secondsOnly = false);
Text Timestamp(bool secondsOnly, std::chrono::system_clock::time_point now);
// The bitwise complement of a 13-digit time's low 32 bits, as signed decimal.
Text TimeComplement(const Text& timestamp);
// count decimal digits, each drawn at random.
Text RandomDigits(int count);

// What the status label shows for a gateway step: every "127.0.0.1:" removed, every CR LF "-".
Text GatewayStatusText(const Text& text);

// The sync key text of a reply carrying "SyncKey.Count" and "SyncKey.List":
// {"Count":N,"List":[{"Key":K,"Val":V},...]}; a reply without one gives an empty count and list.
Text SyncKeyFromReply(const Text& reply);
// The same from a reply already parsed.
Text SyncKeyFromReply(const JsonObject& reply);
// The sync key's elements as the sync check takes them: Key "_" Val, joined by "|".
Text SyncCheckKey(const Text& syncKey);

// One chat message of a receive reply.
struct ChatLine
{
    Text from;
    Text to;
    Text content;
};

// A receive reply read once: its messages in order and, when the reply renews the key, the new
// sync key (every message of the reply renews it from that same reply). A reply whose
// "BaseResponse.Ret" is not 0 comes from a service that no longer knows the session (1101 when
// the phone logged the account out): it has no messages, and the session is over.
struct ReceiveReply
{
    std::vector<ChatLine> messages;
    bool renewsKey = false;
    Text syncKey;
    bool sessionGone = false;
    Text ret; // "BaseResponse.Ret" as read ("" when the reply has none)
};
ReceiveReply ReadReceiveReply(const Text& reply);

// The service's verdict on a send: its reply's "BaseResponse.Ret" ("0" taken). An empty reply
// is no verdict at all: the request failed on the way.
enum class SendVerdict { Taken, Refused, NoReply };
SendVerdict ReadSendReply(const Text& reply, Text* ret = nullptr);

// A reply's JSON text made readable without losing the rest over one odd string: inside strings,
// raw control characters become escapes, and an escaped half of a surrogate pair that stands
// alone (or an escape JSON does not know) becomes U+FFFD. Everything else is left as it is.
// The text is GBK: a double-byte character is passed over whole.
Text LenientJsonText(const Text& json);

struct SessionValues
{
    Text uin;
    Text sid;
    Text skey;
    Text passTicket;
};

// The initialisation body: the Uin quoted, the device id "e" + digits.
Text InitBody(const SessionValues& session, const Text& deviceDigits);
// The receive body: the Uin bare, the device id the digits alone, the sync key and rr.
Text ReceiveBody(const SessionValues& session, const Text& deviceDigits, const Text& syncKey, const Text& rr);
// The send body as UTF-8 JSON text, built by the JSON library: every value escaped, so a quote or a
// placeholder word in the message arrives as written. The Uin is a number when it is one.
Text SendBody(const SessionValues& session, const Text& deviceDigits, const Text& self, const Text& peer,
              const Text& text, const Text& localId, const Text& clientMsgId);

// Standard Base64 (line breaks ignored); decoding stops at "=" or at a character outside the
// alphabet.
ByteSet Base64Decode(const Text& text);

} // namespace lanjie
