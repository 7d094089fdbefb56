/*
 * Builds group-bot notices as JSON, reads the comma-separated URL list from the settings, and
 * posts one body to one URL. PostWebhook returns an empty string on success and the failure text
 * otherwise, logging only the host and path.
 */
#include "gateway/Webhook.h"

#include "core/ConfigFiles.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "web/HttpRequest.h"
#include "web/WebText.h"

#include <nlohmann/json.hpp>

namespace lanjie {

std::string WebhookBody(const Text& message, const Text& format)
{
    using Json = nlohmann::ordered_json;
    const std::string content = message.Replaced(Text("\r\n"), Text("\n")).ToUtf8();
    // Any format other than "markdown" gives text, e.g. " Markdown " becomes markdown and "html"
    // becomes text.
    const std::string kind = LowerAscii(TrimSpaces(format)) == Text("markdown") ? "markdown" : "text";
    Json body;
    body["msgtype"] = kind;
    body[kind]["content"] = content;
    // The replace handler turns invalid UTF-8 into replacement characters instead of throwing.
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

std::string WebhookWhere(const Text& url)
{
    // The appended "?" makes sure TextLeftOf always finds one, so a path without a query is kept
    // whole.
    return UrlHost(url, true).Bytes() + TextLeftOf(UrlPath(url) + Text("?"), Text("?")).Bytes();
}

std::string PostWebhook(const Text& url, const std::string& body, const std::string& caBundle,
                        const std::atomic<bool>* cancel, int timeoutSeconds)
{
    HttpRequestArgs args;
    args.url = url;
    args.method = 1;
    args.postBytes = ToByteSet(body);
    args.extraHeaders = Text("Content-Type: application/json; charset=utf-8");
    args.timeoutSeconds = timeoutSeconds;
    args.timeoutBoundsWholeRequest = true;
    args.cancel = cancel;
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
    if (accepted)
        return {};
    // Without a status line, the caller still gets a non-empty failure text.
    if (status.Empty())
        status = Text("no answer");
    qCWarning(lcWeb) << "webhook notice failed:" << WebhookWhere(url).c_str() << status.ToUtf8().c_str();
    return status.ToUtf8();
}

} // namespace lanjie
