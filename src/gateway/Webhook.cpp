#include "gateway/Webhook.h"

#include "core/ConfigFiles.h"
#include "core/Log.h"
#include "core/OrderWorkers.h"
#include "core/Settings.h"
#include "web/HttpRequest.h"
#include "web/WebText.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace lanjie {

std::string WebhookBody(const Text& message, const Text& format)
{
    using Json = nlohmann::ordered_json;
    const std::string content = message.Replaced(Text("\r\n"), Text("\n")).ToUtf8();
    const std::string kind = LowerAscii(TrimSpaces(format)) == Text("markdown") ? "markdown" : "text";
    Json body;
    body["msgtype"] = kind;
    body[kind]["content"] = content;
    return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::vector<Text> WebhookUrls(const ConfigFiles& config)
{
    std::vector<Text> urls;
    for (const Text& part : ReadSetting(config, setting::kNoticeUrls).Split(Text(","))) {
        const Text url = TrimSpaces(part);
        if (!url.Empty())
            urls.push_back(url);
    }
    return urls;
}

namespace {

// Host and path of a webhook for the log: its query usually holds the bot's key.
std::string Where(const Text& url)
{
    return UrlHost(url, true).Bytes() + TextLeftOf(UrlPath(url) + Text("?"), Text("?")).Bytes();
}

bool Post(const Text& url, const std::string& body, int timeoutSeconds, const std::string& caBundle)
{
    HttpRequestArgs args;
    args.url = url;
    args.method = 1;
    args.postBytes = ToByteSet(body);
    args.extraHeaders = Text("Content-Type: application/json; charset=utf-8");
    args.timeoutSeconds = timeoutSeconds;
    Text status;
    ByteSet reply;
    args.statusText = &status;
    args.responseBytes = &reply;
    args.extraCaBundle = caBundle;
    HttpRequest(args);
    bool accepted = status.StartsWith(Text("2"));
    if (accepted) {
        // Bot services answer 200 with an error code of their own.
        const auto json = nlohmann::json::parse(ToStdString(reply), nullptr, false);
        if (json.is_object() && json.contains("errcode") && json["errcode"] != 0) {
            accepted = false;
            status = Text("errcode ") + Text(json["errcode"].dump());
        }
    }
    if (!accepted)
        qCWarning(lcWeb) << "webhook notice failed:" << Where(url).c_str() << status.ToUtf8().c_str();
    return accepted;
}

} // namespace

int PostWebhookNotices(const ConfigFiles& config, const Text& message, OrderWorkers& workers, int timeoutSeconds)
{
    const std::vector<Text> urls = WebhookUrls(config);
    if (urls.empty())
        return 0;
    struct Progress
    {
        std::mutex mutex;
        std::condition_variable done;
        std::size_t finished = 0;
        int accepted = 0;
    };
    auto progress = std::make_shared<Progress>();
    const std::string body = WebhookBody(message, ReadSetting(config, setting::kNoticeFormat));
    const std::string caBundle = ExtraCaBundle(config);
    for (const Text& url : urls) {
        // Everything by value: a post may outlive this call.
        workers.Start([progress, url, body, caBundle, timeoutSeconds] {
            const bool accepted = Post(url, body, timeoutSeconds, caBundle);
            std::lock_guard lock(progress->mutex);
            ++progress->finished;
            progress->accepted += accepted ? 1 : 0;
            progress->done.notify_all();
        });
    }
    std::unique_lock lock(progress->mutex);
    progress->done.wait_for(lock, std::chrono::seconds(timeoutSeconds),
                            [&] { return progress->finished == urls.size(); });
    return progress->accepted;
}

} // namespace lanjie
