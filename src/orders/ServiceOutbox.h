#pragma once
// Sending the order road's requests (upload, dispatch report, completion report) through the
// outbox, so that nothing the operator did is lost while the web service is away: each request
// is written to the outbox first and sent from there, oldest first; what the service does not
// take stays and is sent again, with a growing wait, by the main window's clock, by the next
// request and by every synchronisation. A report of an order whose upload still waits therefore
// goes after that upload.
//
// What the service answers decides:
// - a success status: delivered, the entry leaves the outbox;
// - no answer, a time-out, 401/403 (the account may log in again), 408, 429 and 5xx: kept;
// - 404 to a report ("no order fits"): everything made before it has been taken by then, so the
//   order will not turn up from this workstation; still kept for a few refusals (another
//   workstation's upload may be late), then given up;
// - 404 to an upload is no answer of the service's (the service never refuses an upload so): kept;
// - any other 4xx (a bad request) will never succeed: given up at once.
// A request given up goes to the refused file beside the outbox and into the log, and the status
// line says so: nothing is dropped silently.

#include "web/Text.h"

#include <QString>

namespace lanjie {

struct AppContext;
struct KeptRequestReply;

enum class OutboxVerdict { Delivered, Keep, GiveUp };

// How many "no order fits" answers a report gets before it is given up.
inline constexpr int kNotFoundRefusals = 3;

// What to do with a kept request after this reply; `refusalsBefore` counts its earlier refusals.
OutboxVerdict JudgeReply(const Text& pathAndQuery, const KeptRequestReply& reply, int refusalsBefore);

// The request with a key of its own behind it ("&key=" and 32 hex digits), made once when it is
// first written to the outbox and sent with every try: the service applies a key once, so a try
// whose reply was lost and that is sent again stores nothing twice.
Text WithWriteKey(const Text& pathAndQuery);

// Writes the request (with its key) to the outbox and sends what waits, unless a pass is running already (that
// pass sends it). Any thread; blocks for the network.
void SubmitToService(AppContext& ctx, const Text& pathAndQuery);

// One sending pass: sends the waiting requests in order until one is not taken. `waitForTurn`:
// wait for a running pass to end first (otherwise return at once). Returns the number still
// waiting. Any thread but the window's; blocks for the network.
int SendOutbox(AppContext& ctx, bool waitForTurn);

// The clock's tick: starts a pass on an order worker when one is due. Window thread; never waits.
void ResendOutboxWhenDue(AppContext& ctx);

// The status line's note of waiting requests ("待上传 3 条"); empty when none wait.
QString WaitingNote(int waiting);

} // namespace lanjie
