#pragma once
// Group-bot webhooks: each dispatch message is also posted as JSON to the URLs of [通知] 网址
// (comma separated), in the form [通知] 格式 names:
//   text      {"msgtype":"text","text":{"content":"..."}}
//   markdown  {"msgtype":"markdown","markdown":{"content":"..."}}
// The posts go out through DispatchNotices, after the dispatch, one sender per URL; each post is
// bounded by kNoticeTimeoutSeconds. Failures are logged (host, path and status; never the message
// or the query, which may hold the bot's key) and kept by DispatchNotices.

#include "web/Text.h"

#include <atomic>
#include <string>
#include <vector>

namespace lanjie {

class ConfigFiles;

inline constexpr int kNoticeTimeoutSeconds = 5;

// The body for one format ("markdown", else text); CR LF become LF. UTF-8 JSON text.
std::string WebhookBody(const Text& message, const Text& format);
// The configured URLs, blanks around each removed, empty entries dropped.
std::vector<Text> WebhookUrls(const ConfigFiles& config);
// Host and path of a webhook, for the log and the status line (the query usually holds the key).
std::string WebhookWhere(const Text& url);
// Posts one body to one URL; "" when the bot accepted it (2xx and no error code of its own), else
// the status or the bot's error code. `cancel` set: the post gives up within about a second.
std::string PostWebhook(const Text& url, const std::string& body, const std::string& caBundle,
                        const std::atomic<bool>* cancel = nullptr, int timeoutSeconds = kNoticeTimeoutSeconds);

} // namespace lanjie
