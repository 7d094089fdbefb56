#pragma once
// Group-bot webhooks: each dispatch message is also posted as JSON to the URLs of [通知] 网址
// (comma separated), in the form [通知] 格式 names:
//   text      {"msgtype":"text","text":{"content":"..."}}
//   markdown  {"msgtype":"markdown","markdown":{"content":"..."}}
// The posts go out together, each on a counted worker, and the caller (the dispatch's worker) waits
// for them at most kNoticeTimeoutSeconds: a dead URL never costs the dispatch more. A post still
// waiting then goes on by itself and ends with its own time-out. Failures are logged (host, path
// and status; never the message or the query, which may hold the bot's key) and change nothing
// else.

#include "web/Text.h"

#include <string>
#include <vector>

namespace lanjie {

class ConfigFiles;
class OrderWorkers;

inline constexpr int kNoticeTimeoutSeconds = 5;

// The body for one format ("markdown", else text); CR LF become LF. UTF-8 JSON text.
std::string WebhookBody(const Text& message, const Text& format);
// The configured URLs, blanks around each removed, empty entries dropped.
std::vector<Text> WebhookUrls(const ConfigFiles& config);
// Posts the message to every configured URL; returns how many accepted it (2xx and no error code of
// the bot) within the time-out.
int PostWebhookNotices(const ConfigFiles& config, const Text& message, OrderWorkers& workers,
                       int timeoutSeconds = kNoticeTimeoutSeconds);

} // namespace lanjie
