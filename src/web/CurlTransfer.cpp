#include "web/CurlTransfer.h"

#include <curl/curl.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>

namespace lanjie::detail {

namespace {

void GlobalInitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter
{
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter
{
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct State
{
    TransferResult* result = nullptr;
    bool connected = false; // a request went out on an established connection
    bool headDone = false;  // the head of the current response arrived completely
};

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* state = static_cast<State*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    // Every response of the transfer (100 Continue, followed redirects) starts a new block;
    // only the last one is kept, like the raw headers a browser engine reports.
    if (line.starts_with("HTTP/")) {
        state->result->rawHeaders.clear();
        state->headDone = false;
    }
    state->result->rawHeaders.append(line);
    if (line == "\r\n" || line == "\n")
        state->headDone = true;
    return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    auto* state = static_cast<State*>(user);
    size_t n = size * count;
    state->result->body.insert(state->result->body.end(), data, data + n);
    return n;
}

int OnPrereq(void* user, char*, char*, int, int)
{
    auto* state = static_cast<State*>(user);
    state->connected = true;
    state->headDone = false;
    return CURL_PREREQFUNC_OK;
}

std::string Lower(std::string s)
{
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool HasHeader(const std::vector<std::string>& lines, std::string_view name)
{
    for (const auto& line : lines) {
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string n = line.substr(0, colon);
        while (!n.empty() && (n.back() == ' ' || n.back() == '\t'))
            n.pop_back();
        if (Lower(n) == Lower(std::string(name)))
            return true;
    }
    return false;
}

bool ReadFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Bytes that may not stand raw in a request target are sent as %XX of the byte itself, so a
// GBK value or a space in a caller's URL still makes a well-formed request line.
std::string EscapeUnsafe(const std::string& url)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (unsigned char c : url) {
        bool unsafe = c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c) != nullptr;
        if (unsafe) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool IsConnectFailure(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SEND_ERROR:
    case CURLE_PROXY:
        return true;
    default:
        return false;
    }
}

} // namespace

std::vector<std::string> HeaderLines(const Text& headers)
{
    std::vector<std::string> lines;
    for (const auto& line : headers.Split(Text("\r\n")))
        if (!line.Empty())
            lines.push_back(line.Bytes());
    return lines;
}

namespace {

int OnProgress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* cancel = static_cast<const std::atomic<bool>*>(data);
    return cancel->load() ? 1 : 0;
}

} // namespace

TransferResult Transfer(const TransferRequest& request)
{
    TransferResult result;
    GlobalInitOnce();

    // Take the URL apart first: no scheme, a scheme other than http(s) or no host is a bad URL.
    std::string url = EscapeUnsafe(request.url);
    std::string scheme;
    {
        // The library reads "http:///x" as host "x"; a browser engine refuses an empty host.
        auto sep = url.find("://");
        if (sep == std::string::npos || url.compare(sep + 3, 1, "/") == 0) {
            result.failure = TransferFailure::BadUrl;
            return result;
        }
        CURLU* parsed = curl_url();
        if (!parsed) {
            result.failure = TransferFailure::NoHandle;
            return result;
        }
        bool ok = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
        char* part = nullptr;
        if (ok && curl_url_get(parsed, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
            scheme = Lower(part);
            curl_free(part);
        }
        char* host = nullptr;
        ok = ok && curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host;
        curl_free(host);
        curl_url_cleanup(parsed);
        if (!ok || (scheme != "http" && scheme != "https")) {
            result.failure = TransferFailure::BadUrl;
            return result;
        }
    }

    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) {
        result.failure = TransferFailure::NoHandle;
        return result;
    }
    CURL* h = handle.get();
    State state;
    state.result = &result;
    char errorText[CURL_ERROR_SIZE] = {};

    std::vector<std::string> lines = request.headerLines;
    // Lines with an empty value tell the library to leave out one of its own lines.
    for (const char* own : {"Accept", "Content-Type", "Expect", "Proxy-Connection"})
        if (!HasHeader(request.headerLines, own))
            lines.push_back(std::string(own) + ":");
    std::unique_ptr<curl_slist, ListDeleter> list;
    for (const auto& line : lines) {
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (!grown) {
            result.failure = TransferFailure::Options;
            return result;
        }
        (void)list.release();
        list.reset(grown);
    }

    std::string caBlob;
    if (!request.extraCaBundle.empty()) {
        std::string extra;
        if (ReadFile(request.extraCaBundle, extra)) {
            char* systemBundle = nullptr;
            if (curl_easy_getinfo(h, CURLINFO_CAINFO, &systemBundle) == CURLE_OK && systemBundle)
                ReadFile(systemBundle, caBlob);
            caBlob += "\n";
            caBlob += extra;
        }
    }

    CURLcode set = CURLE_OK;
    auto opt = [&](CURLoption option, auto value) {
        if (set == CURLE_OK)
            set = curl_easy_setopt(h, option, value);
    };
    opt(CURLOPT_URL, url.c_str());
    opt(CURLOPT_PROTOCOLS_STR, "http,https");
    opt(CURLOPT_NOSIGNAL, 1L);
    opt(CURLOPT_ERRORBUFFER, errorText);
    opt(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    opt(CURLOPT_FORBID_REUSE, 1L);
    opt(CURLOPT_FRESH_CONNECT, 1L);
    opt(CURLOPT_HEADERFUNCTION, OnHeader);
    opt(CURLOPT_HEADERDATA, &state);
    opt(CURLOPT_WRITEFUNCTION, OnBody);
    opt(CURLOPT_WRITEDATA, &state);
    opt(CURLOPT_PREREQFUNCTION, OnPrereq);
    opt(CURLOPT_PREREQDATA, &state);
    opt(CURLOPT_HTTPHEADER, list.get());
    opt(CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
    opt(CURLOPT_LOW_SPEED_LIMIT, 1L);
    opt(CURLOPT_LOW_SPEED_TIME, request.idleTimeoutSeconds);
    // The low-speed check notices a silent peer only some seconds after its time, and one that
    // trickles a byte a second never; a bound on the whole transfer holds either way.
    if (request.totalTimeoutMs > 0)
        opt(CURLOPT_TIMEOUT_MS, request.totalTimeoutMs);
    if (request.cancel) {
        // The library asks at least once a second, also while nothing arrives.
        opt(CURLOPT_NOPROGRESS, 0L);
        opt(CURLOPT_XFERINFOFUNCTION, OnProgress);
        opt(CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(request.cancel));
    }
    opt(CURLOPT_SSL_VERIFYPEER, 1L);
    opt(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caBlob.empty()) {
        curl_blob blob{caBlob.data(), caBlob.size(), CURL_BLOB_NOCOPY};
        opt(CURLOPT_CAINFO_BLOB, &blob);
    }
    if (!request.userAgent.empty())
        opt(CURLOPT_USERAGENT, request.userAgent.c_str());
    if (!request.user.empty() || !request.password.empty()) {
        opt(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        opt(CURLOPT_USERNAME, request.user.c_str());
        opt(CURLOPT_PASSWORD, request.password.c_str());
    }
    std::string proxy;
    if (!request.proxy.empty())
        proxy = request.proxy.find("://") == std::string::npos ? "http://" + request.proxy : request.proxy;
    opt(CURLOPT_PROXY, proxy.c_str()); // "" also keeps proxy variables of the environment out
    opt(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!request.proxyUser.empty() || !request.proxyPassword.empty()) {
        opt(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        opt(CURLOPT_PROXYUSERNAME, request.proxyUser.c_str());
        opt(CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str());
    }
    if (request.followRedirects) {
        opt(CURLOPT_FOLLOWLOCATION, 1L);
        opt(CURLOPT_MAXREDIRS, 10L);
        bool https = scheme == "https";
        opt(CURLOPT_REDIR_PROTOCOLS_STR, (https && !request.allowHttpsToHttp) ? "https" : "http,https");
    }

    // Verb and body. GET and POST use the library's own modes so that a followed redirect
    // turns a POST into a GET as browsers do; other verbs are sent as named.
    const std::string& verb = request.verb;
    if (verb == "HEAD") {
        opt(CURLOPT_NOBODY, 1L);
    } else if (request.sendBody) {
        if (verb == "POST")
            opt(CURLOPT_POST, 1L);
        else
            opt(CURLOPT_CUSTOMREQUEST, verb.c_str());
        opt(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        opt(CURLOPT_POSTFIELDS, request.body.empty() ? "" : reinterpret_cast<const char*>(request.body.data()));
    } else {
        opt(CURLOPT_HTTPGET, 1L);
        if (verb != "GET")
            opt(CURLOPT_CUSTOMREQUEST, verb.c_str());
    }
    if (set != CURLE_OK) {
        result.failure = TransferFailure::Options;
        result.error = curl_easy_strerror(set);
        return result;
    }

    if (request.cancel && request.cancel->load()) {
        result.failure = TransferFailure::Connect;
        result.error = "cancelled";
        return result;
    }
    CURLcode code = curl_easy_perform(h);
    if (code == CURLE_OK)
        return result;

    result.error = errorText[0] ? errorText : curl_easy_strerror(code);
    if (code == CURLE_URL_MALFORMAT) {
        result.failure = TransferFailure::BadUrl;
    } else if (IsConnectFailure(code)) {
        result.failure = TransferFailure::Connect;
    } else if (state.headDone) {
        // The response arrived and its body broke off: keep what was read.
        result.bodyCut = true;
    } else if (state.connected) {
        result.failure = TransferFailure::NoResponse;
    } else {
        result.failure = TransferFailure::Connect;
    }
    if (result.failure != TransferFailure::None) {
        result.rawHeaders.clear();
        result.body.clear();
    }
    return result;
}

} // namespace lanjie::detail
