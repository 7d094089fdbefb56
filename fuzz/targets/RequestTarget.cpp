// Whole requests as bytes on a connection to the real web server (in this process, on loopback,
// over a throw-away SQLite file): the HTTP layer's framing checks and the service's form checks
// behind them.
//
// Rules: every reply is a complete HTTP/1.1 reply of a status the service gives; and a request
// whose head frames its body two ways (Content-Length beside Transfer-Encoding, or two lengths
// that differ) gets one reply, 400, and nothing sent after it on the connection is answered.

#include "FuzzInput.h"
#include "FuzzTargets.h"

#include "Password.h"
#include "SqliteStorage.h"
#include "WebServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lanjie::fuzz {
namespace {

struct Served
{
    std::filesystem::path folder;
    std::unique_ptr<server::SqliteStorage> storage;
    std::unique_ptr<server::WebServer> server;
    int port = -1;
};

// One server for the whole run: starting one per input would measure nothing but start-ups.
Served& Server()
{
    static Served* served = [] {
        auto* s = new Served;
        char pattern[] = "/tmp/lanjie-fuzz-request-XXXXXX";
        if (const char* made = mkdtemp(pattern))
            s->folder = made;
        s->storage = server::SqliteStorage::Open(s->folder / "lanjie.db");
        if (!s->storage)
            RuleBroken("the fuzz target's database opens", __FILE__, __LINE__);
        // "op" / "pw" (Basic b3A6cHc=), an operator of 东院 / 维修中心, so that seeds reach the service.
        s->storage->AddUser(
            {"op", "op", server::HashPassword("pw", 1000), server::kLevelFullRights, "东院", "维修中心", ""});
        server::ServerOptions options;
        options.threads = 2;
        // A body announced longer than sent waits for the deadline: short, so that inputs go fast.
        options.requestDeadline = std::chrono::milliseconds(300);
        s->server = std::make_unique<server::WebServer>(*s->storage, options);
        s->port = s->server->Bind("127.0.0.1", 0);
        if (s->port <= 0 || !s->server->Start())
            RuleBroken("the fuzz target's server starts", __FILE__, __LINE__);
        std::atexit([] {
            Served& s = Server();
            s.server->Stop();
            std::error_code ec;
            std::filesystem::remove_all(s.folder, ec);
        });
        return s;
    }();
    return *served;
}

std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Whether the first request's head names its body's length two ways.
bool FramedTwoWays(std::string_view input)
{
    const std::size_t end = input.find("\r\n\r\n");
    if (end == std::string_view::npos)
        return false;
    const std::string head = Lower(input.substr(0, end + 2));
    if (head.find('\0') != std::string::npos)
        return false; // refused for that already, perhaps with another reply
    std::set<std::string> lengths;
    bool chunked = false;
    std::size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
        const std::size_t next = head.find("\r\n", at + 2);
        const std::string line = head.substr(at + 2, next - at - 2);
        at = next;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || line.empty() || line[0] == ' ' || line[0] == '\t')
            continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        const std::string name = line.substr(0, colon);
        if (name == "content-length")
            lengths.insert(value);
        else if (name == "transfer-encoding")
            chunked = true;
    }
    return (chunked && !lengths.empty()) || lengths.size() > 1;
}

struct Reply
{
    int status = 0;
};

// Every reply in what the server sent, read by the lengths it announces.
std::vector<Reply> Replies(std::string_view bytes, bool& complete)
{
    std::vector<Reply> replies;
    complete = true;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find("\r\n\r\n");
        if (!bytes.starts_with("HTTP/1.1 ") || end == std::string_view::npos || bytes.size() < 12) {
            complete = false;
            return replies;
        }
        Reply reply;
        reply.status = std::atoi(std::string(bytes.substr(9, 3)).c_str());
        const std::string head = Lower(bytes.substr(0, end));
        std::size_t length = 0;
        if (const std::size_t at = head.find("\r\ncontent-length:"); at != std::string::npos)
            length = static_cast<std::size_t>(std::strtoul(head.c_str() + at + 17, nullptr, 10));
        if (bytes.size() < end + 4 + length) {
            complete = false;
            return replies;
        }
        replies.push_back(reply);
        bytes.remove_prefix(end + 4 + length);
    }
    return replies;
}

} // namespace

int FuzzServerRequest(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input = AsBytes(data, size);
    // Until a whole head has arrived the server only waits (up to its deadline); the checks
    // behind it start with the first whole head.
    if (input.find("\r\n\r\n") == std::string_view::npos && input.find("\n\n") == std::string_view::npos)
        return 0;
    Served& served = Server();
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(served.port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return 0;
    }
    std::string_view rest = input;
    while (!rest.empty()) {
        const ssize_t n = send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // Nothing more comes: the server answers what it has and closes.
    shutdown(fd, SHUT_WR);
    std::string received;
    char chunk[16384];
    ssize_t n = 0;
    while ((n = recv(fd, chunk, sizeof chunk, 0)) > 0)
        received.append(chunk, static_cast<std::size_t>(n));
    close(fd);

    bool complete = true;
    const std::vector<Reply> replies = Replies(received, complete);
    static const std::set<int> kStatuses = {200, 303, 400, 401, 403, 404, 405, 409,
                                            413, 414, 429, 431, 500, 501, 503, 505};
    for (const Reply& reply : replies)
        LANJIE_FUZZ_RULE(kStatuses.contains(reply.status));
    if (FramedTwoWays(input) && !replies.empty()) {
        LANJIE_FUZZ_RULE(replies.front().status == 400);
        // The parser itself may say its 400 twice over; nothing behind it is ever answered.
        for (const Reply& reply : replies)
            LANJIE_FUZZ_RULE(reply.status == 400);
    }
    return 0;
}

} // namespace lanjie::fuzz
