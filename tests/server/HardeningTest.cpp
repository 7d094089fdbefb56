// The service against slow, greedy and clumsy clients, over real sockets on loopback: clients
// that drip their headers, send endless bodies or thousands of headers, pipeline their
// requests, or start a second server on a taken port.

#include "ServerFixture.h"
#include "ServerProcess.h"
#include "common/Files.h"
#include "common/Patience.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

namespace lanjie::server::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct RawReply
{
    int status = 0;
    std::string body;
};

// A plain TCP connection to the server, optionally from another loopback address (the whole of
// 127.0.0.0/8 reaches this machine), that writes exactly the bytes it is given.
class RawClient
{
public:
    RawClient(int port, const std::string& from = "127.0.0.1")
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval timeout{lanjie::test::kPatienceSeconds, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        timeout = {2, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &source.sin_addr);
        bind(m_fd, reinterpret_cast<sockaddr*>(&source), sizeof source);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        m_connected = connect(m_fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
    }
    ~RawClient() { close(m_fd); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return m_connected; }

    bool Send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t n = send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // True when the server has written something (or closed) within the time given.
    bool Readable(int milliseconds = 0) const
    {
        if (!m_buffer.empty())
            return true;
        pollfd p{m_fd, POLLIN, 0};
        return poll(&p, 1, milliseconds) > 0;
    }

    // The next reply; nothing when the connection ends (or nothing comes for a test's patience) first.
    std::optional<RawReply> Read()
    {
        std::size_t headerEnd;
        while ((headerEnd = m_buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!Fill())
                return std::nullopt;
        }
        RawReply reply;
        if (m_buffer.compare(0, 9, "HTTP/1.1 ") != 0 && m_buffer.compare(0, 9, "HTTP/1.0 ") != 0)
            return std::nullopt;
        reply.status = std::atoi(m_buffer.c_str() + 9);
        std::size_t length = 0;
        const std::string head = Lower(m_buffer.substr(0, headerEnd));
        const std::size_t at = head.find("\r\ncontent-length:");
        if (at != std::string::npos)
            length = static_cast<std::size_t>(std::strtoul(head.c_str() + at + 17, nullptr, 10));
        while (m_buffer.size() < headerEnd + 4 + length) {
            if (!Fill())
                return std::nullopt;
        }
        reply.body = m_buffer.substr(headerEnd + 4, length);
        m_buffer.erase(0, headerEnd + 4 + length);
        return reply;
    }

    // True when the server closes the connection (end of stream or reset) within a test's
    // patience, after any replies still on their way.
    bool ClosedByServer()
    {
        while (Fill()) {
        }
        return m_ended;
    }

private:
    static std::string Lower(std::string text)
    {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    bool Fill()
    {
        char chunk[16384];
        const ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            m_buffer.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        m_ended = n == 0 || errno == ECONNRESET;
        return false;
    }

    int m_fd = -1;
    bool m_connected = false;
    bool m_ended = false;
    std::string m_buffer;
};

std::string Request(const std::string& target, const std::string& extraHeaders = "")
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + TestOperatorLine() + "" + extraHeaders + "\r\n";
}

const std::string kUnfinished = "/dtzx/Vorna.php?test=a&ks=8101";

// The server process's resident memory in bytes.
long ResidentBytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6) * 1024;
    }
    return -1;
}

// The real program on a fresh database.
class ProgramUnderLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        {
            auto storage = SqliteStorage::Open(m_folder.Path() / "lanjie.db");
            ASSERT_TRUE(storage);
            AddTestOperator(*storage);
        }
        ASSERT_TRUE(m_server.Start({"--db", (m_folder.Path() / "lanjie.db").string()}, FreePort()));
    }
    int Port() const { return m_server.Port(); }

    TempFolder m_folder;
    ServerProcess m_server;
};

// 200 connections dripping one header byte at a time hold no worker; the honest clients'
// requests meanwhile are all answered at once.
TEST_F(ProgramUnderLoad, SlowClientsDoNotHoldUpHonestOnes)
{
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 200; ++i) {
        // Twenty from each address, under the limit each address has.
        slow.push_back(std::make_unique<RawClient>(Port(), "127.0.0." + std::to_string(2 + i / 20)));
        ASSERT_TRUE(slow.back()->Connected());
        ASSERT_TRUE(slow.back()->Send("GET " + kUnfinished + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
    }
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread dripper([&] {
        while (!stop) {
            for (auto& client : slow)
                client->Send("a");
            ++rounds;
            std::this_thread::sleep_for(100ms);
        }
    });
    EXPECT_TRUE(lanjie::test::WaitUntil([&] { return rounds >= 3; })) << "every slow client has dripped a few times";

    std::atomic<int> answered{0};
    std::atomic<int> late{0};
    std::vector<std::thread> honest;
    for (int h = 0; h < 8; ++h) {
        honest.emplace_back([&] {
            for (int r = 0; r < 5; ++r) {
                const auto start = Clock::now();
                httplib::Client client("127.0.0.1", Port());
                client.set_read_timeout(lanjie::test::kPatienceSeconds);
                auto res = client.Get(kUnfinished.c_str(), {{"Authorization", BasicHeader("op", "pw")}});
                if (res && res->status == 200)
                    ++answered;
                // Held up, a request would wait for the slow ones to be cut off at the request
                // deadline (10 s); a busy machine is slow, not that slow.
                if (Clock::now() - start > 5s)
                    ++late;
            }
        });
    }
    for (auto& t : honest)
        t.join();
    stop = true;
    dripper.join();
    EXPECT_EQ(answered, 40);
    EXPECT_EQ(late, 0);
}

// A body longer than the service takes is refused while it is still being sent, however its
// length is given, and the server keeps none of it: an announced length is answered 413 before
// a byte of the body is read; a chunked body is cut off once it passes the limit; and a body
// sent without any length is no body at all in HTTP/1.1, so what follows is a malformed next
// request and the connection is closed.
TEST_F(ProgramUnderLoad, LongBodiesAreRefusedEarlyAndNotKept)
{
    // Warm up: connections served, workers started, a body of the largest size read (and refused:
    // no key may carry that much).
    for (int i = 0; i < 3; ++i) {
        RawClient client(Port());
        const std::string body = "test=a&ks=8101&x=" + std::string(60000, 'a');
        ASSERT_TRUE(client.Send("POST /dtzx/Vorna.php HTTP/1.1\r\nHost: 127.0.0.1\r\n" + TestOperatorLine() +
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
        auto reply = client.Read();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 400);
    }
    const long before = ResidentBytes(m_server.Pid());
    ASSERT_GT(before, 0);

    constexpr std::size_t kBody = 48u << 20;
    constexpr std::size_t kPiece = 64u << 10;
    struct Case
    {
        const char* name;
        std::string headers;
        bool chunked;
        int status; // 0: cut off without a reply
    };
    const Case cases[] = {
        {"with its length", "Content-Length: " + std::to_string(kBody) + "\r\n", false, 413},
        {"chunked", "Transfer-Encoding: chunked\r\n", true, 0},
        {"without a length", "Connection: close\r\n", false, 400},
    };
    const std::string piece(kPiece, 'a');
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", kPiece);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(Port());
        ASSERT_TRUE(client.Send("POST /dtzx/scjc.php HTTP/1.1\r\nHost: 127.0.0.1\r\n" + TestOperatorLine() +
                                ""
                                "Content-Type: application/x-www-form-urlencoded\r\n" +
                                c.headers + "\r\n"));
        std::size_t sent = 0;
        while (sent < kBody && !client.Readable()) {
            if (!client.Send(c.chunked ? size + piece + "\r\n" : piece))
                break;
            sent += kPiece;
        }
        // Refused long before the end (what the sockets hold in between may still go out).
        EXPECT_LT(sent, 8u << 20);
        if (c.status != 0) {
            auto reply = client.Read();
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->status, c.status);
        }
        EXPECT_TRUE(client.ClosedByServer());
    }
    const long after = ResidentBytes(m_server.Pid());
    EXPECT_LT(after - before, 2L << 20) << before << " -> " << after;
    // Nothing stored, and the server still serves.
    httplib::Client client("127.0.0.1", Port());
    auto res = client.Get(kUnfinished.c_str(), {{"Authorization", BasicHeader("op", "pw")}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "");
}

// Headers beyond a sane count or size are refused; an ordinary set is served.
TEST_F(ProgramUnderLoad, TooManyOrTooLongHeadersAreRefused)
{
    struct Case
    {
        const char* name;
        int count;
        std::size_t valueSize;
        bool refused;
    };
    const Case cases[] = {
        {"100,000 headers", 100000, 1, true},
        {"200 headers", 200, 1, true},
        {"one header of 100 KB", 1, 100 * 1024, true},
        {"20 ordinary headers", 20, 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(Port());
        ASSERT_TRUE(client.Send("GET " + kUnfinished + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + TestOperatorLine() + ""));
        std::string headers;
        for (int i = 0; i < c.count; ++i) {
            headers += "X-H" + std::to_string(i) + ": " + std::string(c.valueSize, 'v') + "\r\n";
            if (headers.size() > 16384) {
                if (client.Readable() || !client.Send(headers))
                    break;
                headers.clear();
            }
        }
        if (!client.Readable())
            client.Send(headers + "\r\n");
        auto reply = client.Read();
        ASSERT_TRUE(reply);
        if (c.refused) {
            EXPECT_TRUE(reply->status == 431 || reply->status == 413 || reply->status == 400) << reply->status;
        } else {
            EXPECT_EQ(reply->status, 200);
        }
    }
}

// Requests sent one after another without waiting are each answered, in order.
// 1,100 connections from 40 addresses, each within its address's share, all held open in the
// middle of a request: more than a thousand connections fit, and honest clients from another
// address are still let in and answered.
TEST_F(ProgramUnderLoad, ThousandsOfHeldConnectionsLeaveRoomForHonestOnes)
{
    constexpr int kHeld = 1100;
    constexpr int kAddresses = 40;
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < kHeld; ++i) {
        held.push_back(std::make_unique<RawClient>(Port(), "127.0.5." + std::to_string(1 + i % kAddresses)));
        RawClient& client = *held.back();
        ASSERT_TRUE(client.Connected()) << i;
        // A first request answered shows the server took the connection; the second never ends.
        ASSERT_TRUE(client.Send(Request(kUnfinished))) << i;
        auto reply = client.Read();
        ASSERT_TRUE(reply) << i;
        ASSERT_EQ(reply->status, 200) << i;
        ASSERT_TRUE(client.Send("GET " + kUnfinished + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ")) << i;
    }
    for (int h = 0; h < 5; ++h) {
        httplib::Client client("127.0.0.1", Port());
        client.set_read_timeout(lanjie::test::kPatienceSeconds);
        auto res = client.Get(kUnfinished.c_str(), {{"Authorization", BasicHeader("op", "pw")}});
        ASSERT_TRUE(res) << h;
        EXPECT_EQ(res->status, 200) << h;
    }
}

// A request whose framing a proxy in front might read otherwise is answered 400 and its
// connection closed, whatever the order of its headers, so that nothing sent behind it on that
// connection (here: a request that would be answered 200) is ever read as a request.
TEST_F(ProgramUnderLoad, AmbiguousFramingIsRefusedAndTheConnectionClosed)
{
    const std::string smuggled = Request(kUnfinished);
    const std::string post = "POST /dtzx/Vorna.php HTTP/1.1\r\nHost: 127.0.0.1\r\n" + TestOperatorLine();
    const std::string body = "test=a&ks=8101";
    using namespace std::string_literals;
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"two lengths, the larger first", post + "Content-Length: 40\r\nContent-Length: 14\r\n\r\n" + body},
        {"two lengths, the smaller first", post + "Content-Length: 14\r\nContent-Length: 40\r\n\r\n" + body},
        {"a length list", post + "Content-Length: 14, 14\r\n\r\n" + body},
        {"a signed length", post + "Content-Length: +14\r\n\r\n" + body},
        {"length, then chunked", post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
        {"chunked, then length", post + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n"},
        {"chunked twice", post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
        {"a coding before chunked", post + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n"},
        {"an unknown coding", post + "Transfer-Encoding: identity\r\nContent-Length: 14\r\n\r\n" + body},
        {"HTTP/1.1 without Host", "GET " + kUnfinished + " HTTP/1.1\r\n" + TestOperatorLine() + "\r\n"},
        {"two Host lines", "GET " + kUnfinished + " HTTP/1.1\r\nHost: a\r\nHost: b\r\n" + TestOperatorLine() + "\r\n"},
        {"a zero byte in the target",
         "GET " + kUnfinished + "\0x HTTP/1.1\r\nHost: a\r\n"s + TestOperatorLine() + "\r\n"},
        {"a zero byte ending the target",
         "GET " + kUnfinished + "\0 HTTP/1.1\r\nHost: a\r\n"s + TestOperatorLine() + "\r\n"},
        {"a zero byte in a header value",
         "GET " + kUnfinished + " HTTP/1.1\r\nHost: a\r\nX-Note: a\0b\r\n"s + TestOperatorLine() + "\r\n"},
        {"a zero byte in a header name",
         "GET " + kUnfinished + " HTTP/1.1\r\nHost: a\r\nX\0Note: ab\r\n"s + TestOperatorLine() + "\r\n"},
        {"a zero byte in the version",
         "GET " + kUnfinished + " HTTP/1.1\0\r\nHost: a\r\n"s + TestOperatorLine() + "\r\n"},
        {"lines ended by a bare LF", "GET " + kUnfinished + " HTTP/1.1\nHost: a\n" +
                                         TestOperatorLine().substr(0, TestOperatorLine().size() - 2) + "\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawClient client(Port());
        ASSERT_TRUE(client.Send(c.bytes + smuggled));
        auto reply = client.Read();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 400);
        EXPECT_TRUE(client.ClosedByServer());
        auto behind = client.Read();
        EXPECT_FALSE(behind && behind->status == 200) << "the request behind it was answered";
    }
    // The same requests framed plainly are answered, the one behind them too.
    for (const std::string& plain :
         {post + "Content-Length: 14\r\n\r\n" + body,
          post + "Transfer-Encoding: chunked\r\n\r\ne\r\n" + body + "\r\n0\r\n\r\n", Request(kUnfinished)}) {
        RawClient client(Port());
        ASSERT_TRUE(client.Send(plain + smuggled));
        for (int i = 0; i < 2; ++i) {
            auto reply = client.Read();
            ASSERT_TRUE(reply) << plain;
            EXPECT_EQ(reply->status, 200) << plain;
        }
    }
}

TEST_F(ProgramUnderLoad, PipelinedRequestsAreAllAnswered)
{
    RawClient client(Port());
    std::string requests;
    for (int i = 0; i < 4; ++i) {
        requests += Request("/dtzx/scjc.php?" + GbkForm({{"q", "2024年3月9日8时0分" + std::to_string(i) + "秒"},
                                                         {"w", "东十病区"},
                                                         {"e", "8101"},
                                                         {"r", "12床"},
                                                         {"t", "漏水" + std::to_string(i)},
                                                         {"yq", "东院"},
                                                         {"ks", "维修中心"}}));
    }
    const std::string form = "test=a&ks=8101";
    requests += "POST /dtzx/Vorna.php HTTP/1.1\r\nHost: 127.0.0.1\r\n" + TestOperatorLine() +
                "Content-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form;
    ASSERT_TRUE(client.Send(requests));
    for (int i = 0; i < 4; ++i) {
        auto reply = client.Read();
        ASSERT_TRUE(reply) << "reply " << i;
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->body, "1");
    }
    auto open = client.Read();
    ASSERT_TRUE(open);
    EXPECT_EQ(SplitText(open->body, "-||-").size(), 4u) << open->body;
}

// A second server on a port that is taken says so and ends, leaving the first one serving.
TEST_F(ProgramUnderLoad, ASecondServerOnABusyPortSaysSoAndEnds)
{
    const std::string errors = (m_folder.Path() / "second.err").string();
    const std::string command = "timeout 20 '" + ServerProgram() + "' serve --db '" +
                                (m_folder.Path() / "other.db").string() +
                                "' --listen 127.0.0.1:" + std::to_string(Port()) + " >/dev/null 2>'" + errors + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string text = lanjie::test::ReadFileBytes(errors);
    EXPECT_NE(text.find("cannot listen on 127.0.0.1:" + std::to_string(Port())), std::string::npos) << text;
    EXPECT_NE(text.find("in use"), std::string::npos) << text;

    httplib::Client client("127.0.0.1", Port());
    auto res = client.Get(kUnfinished.c_str(), {{"Authorization", BasicHeader("op", "pw")}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

// ---- the server in-process, with its limits set small --------------------------------------

class SmallLimits : public ::testing::Test
{
protected:
    void Serve(ServerOptions options)
    {
        std::string error;
        m_storage = SqliteStorage::Open(m_folder.Path() / "lanjie.db", &error);
        ASSERT_TRUE(m_storage) << error;
        AddTestOperator(*m_storage);
        m_server = std::make_unique<WebServer>(*m_storage, options);
        m_port = m_server->Bind("127.0.0.1", 0);
        ASSERT_GT(m_port, 0);
        ASSERT_TRUE(m_server->Start());
    }
    void TearDown() override
    {
        if (m_server)
            m_server->Stop();
    }
    // One request on a connection of its own: its status, or -1.
    int Status(const std::string& from = "127.0.0.1") const
    {
        RawClient client(m_port, from);
        client.Send(Request(kUnfinished));
        auto reply = client.Read();
        return reply ? reply->status : -1;
    }

    TempFolder m_folder;
    std::unique_ptr<SqliteStorage> m_storage;
    std::unique_ptr<WebServer> m_server;
    int m_port = 0;
};

// The deadline covers the whole request: a client that keeps sending a byte now and then is
// cut off all the same, while a connection that sends its requests in time is kept.
TEST_F(SmallLimits, AWholeRequestMustArriveWithinTheDeadline)
{
    ServerOptions options;
    options.requestDeadline = 400ms;
    Serve(options);

    RawClient dripping(m_port);
    ASSERT_TRUE(dripping.Send("GET " + kUnfinished + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
    const bool cut = lanjie::test::WaitUntil([&] {
        std::this_thread::sleep_for(50ms); // a byte now and then
        return !dripping.Send("a") || dripping.Readable();
    });
    EXPECT_TRUE(cut);
    EXPECT_TRUE(dripping.ClosedByServer());

    RawClient prompt(m_port);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(prompt.Send(Request(kUnfinished)));
        auto reply = prompt.Read();
        ASSERT_TRUE(reply) << "request " << i;
        EXPECT_EQ(reply->status, 200);
        std::this_thread::sleep_for(100ms);
    }
}

// One address holds only so many connections; the others are not affected, and a closed
// connection frees its place.
TEST_F(SmallLimits, EachAddressHoldsAtMostItsShareOfConnections)
{
    ServerOptions options;
    options.maxConnectionsPerAddress = 4;
    Serve(options);

    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<RawClient>(m_port, "127.0.0.3"));
        ASSERT_TRUE(held.back()->Send(Request(kUnfinished)));
        auto reply = held.back()->Read();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
    }
    EXPECT_EQ(Status("127.0.0.3"), -1) << "a fifth connection from the same address";
    EXPECT_EQ(Status("127.0.0.1"), 200) << "another address";

    held.pop_back();
    int status = -1;
    lanjie::test::WaitUntil([&] { return (status = Status("127.0.0.3")) == 200; });
    EXPECT_EQ(status, 200) << "the place of a closed connection";
}

// A storage that keeps the look-up of the account "slow" waiting until it is let go: a request
// stuck on the database.
class HeldStorage : public Storage
{
public:
    explicit HeldStorage(Storage& inner) : m_inner(inner) {}
    void LetGo()
    {
        std::lock_guard lock(m_lock);
        m_held = false;
        m_changed.notify_all();
    }
    bool WaitUntilHolding()
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, lanjie::test::kPatience, [this] { return m_holding; });
    }
    // Listings of the caller number "slow" are held too; how many are held at once now, and at most.
    bool WaitUntilListingsHeld(int count)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, lanjie::test::kPatience, [&] { return m_listingsHeld == count; });
    }
    int MostListingsHeld()
    {
        std::lock_guard lock(m_lock);
        return m_mostListingsHeld;
    }

    std::string Where() const override { return m_inner.Where(); }
    WriteResult AddUser(const User& user) override { return m_inner.AddUser(user); }
    std::optional<User> FindUser(const std::string& account) override
    {
        if (account == "slow") {
            std::unique_lock lock(m_lock);
            m_holding = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return !m_held; });
        }
        return m_inner.FindUser(account);
    }
    using Storage::AddOrder;
    using Storage::Complete;
    using Storage::Dispatch;
    using Storage::SettleRepair;
    WriteResult AddOrder(const Order& order, const WriteKey& key) override { return m_inner.AddOrder(order, key); }
    WriteResult AddOrders(const std::vector<Order>& orders) override { return m_inner.AddOrders(orders); }
    void UnfinishedOrders(const std::string& phone, const OrderVisitor& visit) override
    {
        if (phone == "slow") {
            std::unique_lock lock(m_lock);
            m_mostListingsHeld = std::max(m_mostListingsHeld, ++m_listingsHeld);
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return !m_held; });
            --m_listingsHeld;
        }
        m_inner.UnfinishedOrders(phone, visit);
    }
    WriteResult Dispatch(const std::string& unit, const std::string& callTime, const std::string& technician,
                         const std::string& dispatchTime, const std::string& orderNumber,
                         const OrderMatch& match, const WriteKey& key) override
    {
        return m_inner.Dispatch(unit, callTime, technician, dispatchTime, orderNumber, match, key);
    }
    WriteResult Complete(const std::string& unit, const std::string& orderNumber, const std::string& completionTime,
                         const OrderMatch& match, const WriteKey& key) override
    {
        return m_inner.Complete(unit, orderNumber, completionTime, match, key);
    }
    void OrdersMatching(const std::string& campus, const std::string& unit, const std::string& pattern,
                        const OrderVisitor& visit) override
    {
        m_inner.OrdersMatching(campus, unit, pattern, visit);
    }
    void TechnicianOrders(const std::string& technician, const std::string& month, const OrderVisitor& visit) override
    {
        m_inner.TechnicianOrders(technician, month, visit);
    }
    std::int64_t OrderCount() override { return m_inner.OrderCount(); }
    std::optional<std::int64_t> NextOrderNumbers(const std::string& campus, const std::string& day, int count,
                                                 bool spare) override
    {
        return m_inner.NextOrderNumbers(campus, day, count, spare);
    }
    WriteResult AddRepair(const Repair& repair) override { return m_inner.AddRepair(repair); }
    using Storage::NextRepairForSettlement;
    std::optional<Repair> NextRepairForSettlement(const std::string& campus, const std::string& unit,
                                                  const std::optional<std::string>& department,
                                                  const RepairHold& hold) override
    {
        return m_inner.NextRepairForSettlement(campus, unit, department, hold);
    }
    WriteResult HoldRepair(const std::string& unit, const std::string& orderNumber, const RepairHold& hold) override
    {
        return m_inner.HoldRepair(unit, orderNumber, hold);
    }
    WriteResult SettleRepair(const std::string& unit, const std::string& orderNumber, const RepairOwner& owner,
                             const WriteKey& key) override
    {
        return m_inner.SettleRepair(unit, orderNumber, owner, key);
    }
    std::optional<Order> FindOrder(std::int64_t id) override { return m_inner.FindOrder(id); }
    WriteResult CompleteAssigned(std::int64_t id, const std::string& technician, const std::string& campus,
                                 const std::string& unit, const std::string& completionTime) override
    {
        return m_inner.CompleteAssigned(id, technician, campus, unit, completionTime);
    }
    WriteResult SaveConsumable(const Consumable& item) override { return m_inner.SaveConsumable(item); }
    std::optional<Consumable> FindConsumable(const std::string& campus, const std::string& unit,
                                             const std::string& name) override
    {
        return m_inner.FindConsumable(campus, unit, name);
    }
    std::vector<Consumable> Consumables(const std::string& campus, const std::string& unit) override
    {
        return m_inner.Consumables(campus, unit);
    }
    std::vector<Consumable> SearchConsumables(const std::string& campus, const std::string& unit,
                                              const std::string& keyword) override
    {
        return m_inner.SearchConsumables(campus, unit, keyword);
    }

private:
    Storage& m_inner;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_held = true;
    bool m_holding = false;
    int m_listingsHeld = 0;
    int m_mostListingsHeld = 0;
};

// A request waiting on the database holds up that request alone.
TEST(SlowStorage, ARequestWaitingOnTheDatabaseHoldsUpNoOther)
{
    TempFolder folder;
    auto sqlite = SqliteStorage::Open(folder.Path() / "lanjie.db");
    ASSERT_TRUE(sqlite);
    AddTestOperator(*sqlite);
    HeldStorage storage(*sqlite);
    ServerOptions options;
    options.threads = 4;
    WebServer server(storage, options);
    const int port = server.Bind("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    ASSERT_TRUE(server.Start());

    RawClient stuck(port);
    ASSERT_TRUE(stuck.Send(Request("/dtzx/yzkh.php?index=slow")));
    ASSERT_TRUE(storage.WaitUntilHolding());
    for (int i = 0; i < 20; ++i) {
        RawClient other(port);
        ASSERT_TRUE(other.Send(Request(kUnfinished)));
        auto reply = other.Read();
        ASSERT_TRUE(reply) << "request " << i;
        EXPECT_EQ(reply->status, 200);
    }
    EXPECT_FALSE(stuck.Readable());
    storage.LetGo();
    auto reply = stuck.Read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200) << "an unknown account is answered as a known one is";
    server.Stop();
}

// One account's listings read kListingsPerAccount at a time; its further ones wait their turn
// while another account's requests are answered, and every one is answered in the end.
TEST(SlowStorage, OneAccountsListingsTakeTurns)
{
    TempFolder folder;
    auto sqlite = SqliteStorage::Open(folder.Path() / "lanjie.db");
    ASSERT_TRUE(sqlite);
    AddTestOperator(*sqlite);
    ASSERT_EQ(sqlite->AddUser({"other", "other", HashPassword("pw", 1000), kLevelFullRights, "东院", "维修中心", ""}),
              WriteResult::Done);
    HeldStorage storage(*sqlite);
    ServerOptions options;
    options.threads = 8;
    WebServer server(storage, options);
    const int port = server.Bind("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    ASSERT_TRUE(server.Start());

    std::vector<std::unique_ptr<RawClient>> heavy;
    for (int i = 0; i < kListingsPerAccount + 2; ++i) {
        heavy.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(heavy.back()->Send(Request("/dtzx/Vorna.php?test=a&ks=slow")));
    }
    ASSERT_TRUE(storage.WaitUntilListingsHeld(kListingsPerAccount));
    RawClient other(port);
    ASSERT_TRUE(other.Send("GET " + kUnfinished + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " +
                           BasicHeader("other", "pw") + "\r\n\r\n"));
    auto reply = other.Read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(storage.MostListingsHeld(), kListingsPerAccount);
    storage.LetGo();
    for (auto& client : heavy) {
        auto answer = client->Read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
    }
    EXPECT_EQ(storage.MostListingsHeld(), kListingsPerAccount);
    server.Stop();
}

} // namespace
} // namespace lanjie::server::test
