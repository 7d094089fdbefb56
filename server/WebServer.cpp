#include "WebServer.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

namespace lanjie::server {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTextType = "text/html; charset=utf-8";

// One TCP connection, from its opening to its closing.
struct Connection
{
    MHD_socket fd = MHD_INVALID_SOCKET;
    std::string remoteAddress;
    std::string rawUri; // the request target as sent, for the raw query
    const char* rawUriAt = nullptr; // where the parser found it, to see that nothing hid behind a zero byte
    // Guarded by the server's connection lock.
    Clock::time_point deadline;
    bool busy = false; // a worker has its request: no deadline then
    bool cut = false;
};

// One request, from its request line to its reply.
struct Request
{
    ServiceRequest request;
    std::optional<ServiceReply> reply; // set by the worker before it resumes the connection
    bool handedOver = false;
    bool queued = false; // a reply is on its way; nothing more is read into this request
};

std::string AddressText(const sockaddr* address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (!address)
        return {};
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    } else if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        // A v4 client on a dual-stack socket is shown as its v4 address.
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr))
            inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text);
        else
            inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    }
    return text;
}

std::string Lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// The parser hands a header's value as text that ends at the first zero byte, and ends each line
// (CR LF) with two zero bytes where the CR LF stood. A value that is followed by anything else
// than its trailing blanks and those two had a zero byte inside, and the rest of its line was
// hidden; a line ended by a bare LF, or folded onto the next, shows the same way.
bool EndsItsLine(const char* end)
{
    const char* p = end;
    while (*p == ' ' || *p == '\t')
        ++p;
    return p[0] == '\0' && p[1] == '\0';
}

// Whether the request's framing reads one way only (RFC 9112): a version this server speaks;
// one Host (present in HTTP/1.1); at most one Content-Length value, never beside a
// Transfer-Encoding, which may only be "chunked"; no zero byte in the request line or a header.
bool Unambiguous(const ServiceRequest& request, const Connection& connection, const char* version, bool zeroByte)
{
    if (zeroByte || !version)
        return false;
    const std::string_view v(version);
    if (v != "HTTP/1.1" && v != "HTTP/1.0")
        return false;
    // The parser ends the target where a zero byte is; the version then does not follow it.
    if (!connection.rawUriAt || connection.rawUriAt + connection.rawUri.size() + 1 != version)
        return false;
    std::size_t hosts = 0;
    std::size_t encodings = 0;
    std::optional<std::string> length;
    for (const auto& [name, value] : request.headers) {
        if (name == "host") {
            ++hosts;
        } else if (name == "transfer-encoding") {
            ++encodings;
            if (Lower(value) != "chunked")
                return false;
        } else if (name == "content-length") {
            if (length && *length != value)
                return false;
            length = value;
        }
    }
    if (hosts > 1 || (hosts == 0 && v == "HTTP/1.1"))
        return false;
    return encodings == 0 || (encodings == 1 && !length);
}

// Password checks may hold at most half the request workers; the others stay free for requests
// whose credentials are remembered.
AuthOptions PasswordChecking(const ServerOptions& options)
{
    AuthOptions auth;
    auth.maxWaitingChecks = std::max<std::size_t>(1, options.threads / 2);
    return auth;
}

// Every connection needs a descriptor; a few are kept for the database and the log.
std::size_t ConnectionsTheProcessCanHold(std::size_t wanted)
{
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return wanted;
    const auto available = files.rlim_cur > 128 ? static_cast<std::size_t>(files.rlim_cur) - 128 : 16;
    return std::min(wanted, available);
}

} // namespace

class WebServer::Impl
{
public:
    Service& Handler() { return m_service; }

    Impl(Storage& storage, ServerOptions options) : m_service(storage, PasswordChecking(options)), m_options(options)
    {
        if (m_options.threads == 0)
            m_options.threads = 1;
    }
    ~Impl()
    {
        Stop();
        if (m_listen >= 0)
            close(m_listen);
    }

    int Bind(const std::string& host, int port);
    bool Start();
    bool Run();
    void Stop();

    std::string m_error;

private:
    static MHD_Result OnRequest(void* cls, MHD_Connection* c, const char* url, const char* method, const char*,
                                const char* upload, size_t* uploadSize, void** context);
    static void OnCompleted(void* cls, MHD_Connection*, void** context, MHD_RequestTerminationCode);
    static void OnConnection(void* cls, MHD_Connection* c, void** socketContext, MHD_ConnectionNotificationCode code);
    static void* OnUri(void* cls, const char* uri, MHD_Connection* c);

    MHD_Result Begin(MHD_Connection* c, Connection& connection, const char* url, const char* method,
                     const char* version, Request& request);
    void HandOver(MHD_Connection* c, Connection* connection, Request* request);
    void Loop();
    void WakeLoop();
    void Work();
    void CutLateConnections();
    MHD_Result Send(MHD_Connection* c, Request& request);

    Service m_service;
    ServerOptions m_options;
    int m_listen = -1;
    MHD_Daemon* m_daemon = nullptr;

    std::mutex m_connectionsLock;
    std::unordered_set<Connection*> m_connections;

    std::mutex m_jobsLock;
    std::condition_variable m_jobsChanged;
    struct Job
    {
        MHD_Connection* c;
        Connection* connection;
        Request* request;
    };
    std::deque<Job> m_jobs;
    std::vector<MHD_Connection*> m_answered; // by the workers, to be resumed by the event loop
    std::size_t m_suspended = 0;             // handed to a worker and not yet resumed
    bool m_stopping = false;
    bool m_stopped = false;
    bool m_loopEnds = false;
    int m_wake = -1; // wakes the event loop when a worker has an answer
    std::thread m_loop;
    std::vector<std::thread> m_workers;
};

int WebServer::Impl::Bind(const std::string& host, int port)
{
    if (m_listen >= 0) {
        close(m_listen);
        m_listen = -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        m_error = gai_strerror(rc);
        return -1;
    }
    int error = 0;
    for (addrinfo* a = found; a && m_listen < 0; a = a->ai_next) {
        const int s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (s < 0) {
            error = errno;
            continue;
        }
        // Only to restart at once over connections still closing; unlike port reuse, this never
        // lets a second server listen on a port that is taken.
        const int on = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(s, a->ai_addr, a->ai_addrlen) != 0 || listen(s, SOMAXCONN) != 0) {
            error = errno;
            close(s);
            continue;
        }
        m_listen = s;
    }
    freeaddrinfo(found);
    if (m_listen < 0) {
        m_error = std::strerror(error ? error : EADDRNOTAVAIL);
        return -1;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&bound), &length);
    if (bound.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

bool WebServer::Impl::Start()
{
    if (m_daemon)
        return true;
    if (m_listen < 0) {
        if (m_error.empty())
            m_error = "no address bound";
        return false;
    }
    {
        std::lock_guard lock(m_jobsLock);
        m_stopping = false;
        m_stopped = false;
    }
    const auto deadline = std::chrono::duration_cast<std::chrono::seconds>(m_options.requestDeadline).count();
    // The event loop is this server's own thread (Loop), so that a connection is resumed only
    // between two of its rounds, never while its suspension is still being carried out.
    unsigned flags = MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
    std::vector<MHD_OptionItem> items = {
        {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(+[](void*, const char*, va_list) {}), nullptr},
        {MHD_OPTION_LISTEN_SOCKET, m_listen, nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(m_options.maxHeaderBytes + 16 * 1024), nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(ConnectionsTheProcessCanHold(m_options.maxConnections)),
         nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<intptr_t>(m_options.maxConnectionsPerAddress), nullptr},
        // Inactivity in whole seconds; the deadline the event loop checks is the finer, stricter bound.
        {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(std::max<long long>(1, deadline + 1)), nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Impl::OnCompleted), this},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Impl::OnConnection), this},
        {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&Impl::OnUri), this},
    };
    items.push_back({MHD_OPTION_END, 0, nullptr});
    m_daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &Impl::OnRequest, this, MHD_OPTION_ARRAY, items.data(),
                                MHD_OPTION_END);
    if (!m_daemon) {
        m_error = "the HTTP server could not start";
        return false;
    }
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_loopEnds = false;
    m_loop = std::thread([this] { Loop(); });
    for (std::size_t i = 0; i < m_options.threads; ++i)
        m_workers.emplace_back([this] { Work(); });
    return true;
}

bool WebServer::Impl::Run()
{
    if (!Start())
        return false;
    std::unique_lock lock(m_jobsLock);
    m_jobsChanged.wait(lock, [this] { return m_stopped; });
    return true;
}

void WebServer::Impl::Stop()
{
    {
        std::unique_lock lock(m_jobsLock);
        if (!m_daemon || m_stopping)
            return;
        m_stopping = true;
        m_jobsChanged.notify_all();
        // Requests already handed over are answered; a suspended connection must be resumed
        // before the daemon may stop.
        m_jobsChanged.wait(lock, [this] { return m_suspended == 0; });
        m_loopEnds = true;
    }
    WakeLoop();
    m_loop.join();
    MHD_stop_daemon(m_daemon);
    close(m_wake);
    m_wake = -1;
    m_daemon = nullptr;
    // The daemon owned the listening socket from its start on.
    m_listen = -1;
    {
        std::lock_guard lock(m_jobsLock);
        m_stopped = true;
        m_jobsChanged.notify_all();
    }
    for (auto& t : m_workers)
        t.join();
    m_workers.clear();
}

void WebServer::Impl::OnConnection(void* cls, MHD_Connection* c, void** socketContext,
                                   MHD_ConnectionNotificationCode code)
{
    auto* self = static_cast<Impl*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        auto* connection = new Connection;
        if (const auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD))
            connection->fd = info->connect_fd;
        if (const auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
            connection->remoteAddress = AddressText(info->client_addr);
        // Replies go out as soon as they are written, without waiting on delayed ACKs.
        const int on = 1;
        setsockopt(connection->fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        connection->deadline = Clock::now() + self->m_options.requestDeadline;
        *socketContext = connection;
        std::lock_guard lock(self->m_connectionsLock);
        self->m_connections.insert(connection);
    } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
        auto* connection = static_cast<Connection*>(*socketContext);
        if (!connection)
            return;
        {
            // The socket is still open here; the watcher never touches it after this.
            std::lock_guard lock(self->m_connectionsLock);
            self->m_connections.erase(connection);
        }
        delete connection;
        *socketContext = nullptr;
    }
}

void* WebServer::Impl::OnUri(void*, const char* uri, MHD_Connection* c)
{
    // Kept with the connection, not the request: a request refused before it reaches the
    // handler has nothing to free.
    if (const auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT)) {
        if (auto* connection = static_cast<Connection*>(info->socket_context)) {
            connection->rawUri = uri ? uri : "";
            connection->rawUriAt = uri;
        }
    }
    return nullptr;
}

MHD_Result WebServer::Impl::OnRequest(void* cls, MHD_Connection* c, const char* url, const char* method,
                                      const char* version, const char* upload, size_t* uploadSize, void** context)
{
    auto* self = static_cast<Impl*>(cls);
    Connection* connection = nullptr;
    if (const auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT))
        connection = static_cast<Connection*>(info->socket_context);
    if (!connection)
        return MHD_NO;
    auto* request = static_cast<Request*>(*context);
    if (!request) {
        request = new Request;
        *context = request;
        return self->Begin(c, *connection, url, method, version, *request);
    }
    if (request->queued) {
        // The rest of a refused body is not kept.
        *uploadSize = 0;
        return MHD_YES;
    }
    if (request->reply)
        return self->Send(c, *request);
    if (*uploadSize != 0) {
        if (request->request.body.size() + *uploadSize > self->m_options.maxBodyBytes) {
            // Too long, though its length was not announced (chunked): the connection is closed
            // at once rather than read to the end. A reply cannot be queued while a body is
            // still arriving, so the client sees the connection end.
            request->request.body.clear();
            request->request.body.shrink_to_fit();
            return MHD_NO;
        }
        request->request.body.append(upload, *uploadSize);
        *uploadSize = 0;
        return MHD_YES;
    }
    if (!request->handedOver) {
        request->handedOver = true;
        self->HandOver(c, connection, request);
    }
    return MHD_YES;
}

MHD_Result WebServer::Impl::Begin(MHD_Connection* c, Connection& connection, const char* url, const char* method,
                                  const char* version, Request& request)
{
    ServiceRequest& r = request.request;
    r.method = method ? method : "";
    r.path = url ? url : "";
    r.remoteAddress = connection.remoteAddress;
    const std::size_t mark = connection.rawUri.find('?');
    if (mark != std::string::npos)
        r.query = connection.rawUri.substr(mark + 1);
    struct Headers
    {
        ServiceRequest* request;
        std::size_t count = 0;
        std::size_t bytes = 0;
        bool zeroByte = false;
    } headers{&r};
    MHD_get_connection_values_n(
        c, MHD_HEADER_KIND,
        [](void* cls, MHD_ValueKind, const char* key, size_t keySize, const char* value,
           size_t valueSize) -> MHD_Result {
            auto* h = static_cast<Headers*>(cls);
            ++h->count;
            if (!key || !value || std::memchr(key, 0, keySize) || std::memchr(value, 0, valueSize) ||
                !EndsItsLine(value + valueSize))
                h->zeroByte = true;
            h->bytes += keySize + valueSize + 4;
            std::string name = Lower(std::string_view(key, keySize));
            std::string text(value ? value : "", value ? valueSize : 0);
            if (name == "authorization" && h->request->authorization.empty())
                h->request->authorization = text;
            h->request->headers.emplace_back(std::move(name), std::move(text));
            return MHD_YES;
        },
        &headers);
    r.body.clear();
    if (headers.count > m_options.maxHeaders ||
        headers.bytes + r.path.size() + r.query.size() > m_options.maxHeaderBytes) {
        request.reply = ServiceReply{431, "0", kTextType};
        return Send(c, request);
    }
    if (!Unambiguous(r, connection, version, headers.zeroByte)) {
        // Read one way here and another by a proxy in front, such a request could carry a second
        // one past it: refused, and the connection goes with it.
        request.reply = ServiceReply{400, "0", kTextType};
        request.reply->headers.emplace_back("Connection", "close");
        return Send(c, request);
    }
    if (r.method == "HEAD")
        r.method = "GET";
    if (r.method != "GET" && r.method != "POST") {
        request.reply = ServiceReply{405, "0", kTextType};
        return Send(c, request);
    }
    // An announced length beyond the limit is refused before a byte of the body is read.
    const char* length = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (length) {
        unsigned long long announced = 0;
        const std::string_view text(length);
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), announced);
        if (ec != std::errc() || end != text.data() + text.size() || announced > m_options.maxBodyBytes) {
            request.reply = ServiceReply{ec == std::errc() ? 413 : 400, "0", kTextType};
            return Send(c, request);
        }
        r.body.reserve(static_cast<std::size_t>(announced));
    }
    return MHD_YES;
}

void WebServer::Impl::HandOver(MHD_Connection* c, Connection* connection, Request* request)
{
    std::unique_lock lock(m_jobsLock);
    if (m_stopping) {
        request->reply = ServiceReply{503, "0", kTextType};
        lock.unlock();
        Send(c, *request);
        return;
    }
    {
        std::lock_guard guard(m_connectionsLock);
        connection->busy = true;
    }
    ++m_suspended;
    MHD_suspend_connection(c);
    m_jobs.push_back({c, connection, request});
    // The watcher and Stop wait on this too: a single wake-up might miss every worker.
    m_jobsChanged.notify_all();
}

void WebServer::Impl::Work()
{
    while (true) {
        Job job;
        {
            std::unique_lock lock(m_jobsLock);
            m_jobsChanged.wait(lock, [this] { return !m_jobs.empty() || m_stopped; });
            if (m_jobs.empty())
                return;
            job = m_jobs.front();
            m_jobs.pop_front();
        }
        ServiceReply reply;
        try {
            reply = m_service.Handle(job.request->request);
        } catch (...) {
            // A request must never take the service down.
            reply = ServiceReply{500, "0", kTextType};
        }
        job.request->reply = std::move(reply);
        {
            std::lock_guard guard(m_connectionsLock);
            job.connection->busy = false;
            job.connection->deadline = Clock::now() + m_options.requestDeadline;
        }
        // Woken under the lock, so that the wake-up comes before Stop can close its descriptor.
        std::lock_guard lock(m_jobsLock);
        m_answered.push_back(job.c);
        WakeLoop();
    }
}

void WebServer::Impl::WakeLoop()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(m_wake, &one, sizeof one);
}

void WebServer::Impl::Loop()
{
    const MHD_DaemonInfo* info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_EPOLL_FD);
    const int events = info ? info->epoll_fd : -1;
    std::vector<MHD_Connection*> answered;
    const bool deadlines = m_options.requestDeadline.count() > 0;
    const auto step = std::clamp<std::chrono::milliseconds>(
        m_options.requestDeadline / 4, std::chrono::milliseconds(20), std::chrono::milliseconds(250));
    auto nextCut = Clock::now() + step;
    while (true) {
        MHD_UNSIGNED_LONG_LONG due = 0;
        int wait = deadlines ? static_cast<int>(step.count()) : 1000;
        if (MHD_get_timeout(m_daemon, &due) == MHD_YES)
            wait = static_cast<int>(std::min<MHD_UNSIGNED_LONG_LONG>(due, static_cast<MHD_UNSIGNED_LONG_LONG>(wait)));
        pollfd fds[2] = {{events, POLLIN, 0}, {m_wake, POLLIN, 0}};
        poll(fds, 2, wait);
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = read(m_wake, &count, sizeof count);
        bool ends = false;
        {
            std::lock_guard lock(m_jobsLock);
            answered.swap(m_answered);
            ends = m_loopEnds;
        }
        for (MHD_Connection* c : answered)
            MHD_resume_connection(c);
        MHD_run(m_daemon);
        if (!answered.empty()) {
            std::lock_guard lock(m_jobsLock);
            m_suspended -= answered.size();
            m_jobsChanged.notify_all();
        }
        answered.clear();
        if (ends)
            break;
        if (deadlines && Clock::now() >= nextCut) {
            CutLateConnections();
            nextCut = Clock::now() + step;
        }
    }
}

void WebServer::Impl::OnCompleted(void* cls, MHD_Connection* c, void** context, MHD_RequestTerminationCode)
{
    auto* self = static_cast<Impl*>(cls);
    delete static_cast<Request*>(*context);
    *context = nullptr;
    // The next request on this connection has a deadline of its own.
    if (const auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT)) {
        if (auto* connection = static_cast<Connection*>(info->socket_context)) {
            std::lock_guard lock(self->m_connectionsLock);
            connection->deadline = Clock::now() + self->m_options.requestDeadline;
        }
    }
}

// Closes every connection past its deadline. Run by the event loop between two rounds, when
// every connection it knows is still open; shutting the socket down lets the next round
// close and forget the connection in the ordinary way.
void WebServer::Impl::CutLateConnections()
{
    const auto now = Clock::now();
    std::lock_guard lock(m_connectionsLock);
    for (Connection* connection : m_connections) {
        if (connection->busy || connection->cut || now < connection->deadline)
            continue;
        connection->cut = true;
        shutdown(connection->fd, SHUT_RDWR);
    }
}

MHD_Result WebServer::Impl::Send(MHD_Connection* c, Request& request)
{
    const ServiceReply& reply = *request.reply;
    MHD_Response* response =
        MHD_create_response_from_buffer(reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
    for (const auto& [name, value] : reply.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    if (reply.status == 405)
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, POST");
    const MHD_Result queued = MHD_queue_response(c, static_cast<unsigned>(reply.status), response);
    MHD_destroy_response(response);
    request.queued = queued == MHD_YES;
    return queued;
}

// ---- WebServer --------------------------------------------------------------------------------

WebServer::WebServer(Storage& storage, ServerOptions options) : m_impl(std::make_unique<Impl>(storage, options)) {}

WebServer::~WebServer()
{
    Stop();
}

int WebServer::Bind(const std::string& host, int port)
{
    return m_impl->Bind(host, port);
}

bool WebServer::Run()
{
    return m_impl->Run();
}

bool WebServer::Start()
{
    return m_impl->Start();
}

void WebServer::Stop()
{
    m_impl->Stop();
}

const std::string& WebServer::Error() const
{
    return m_impl->m_error;
}

Service& WebServer::Handler()
{
    return m_impl->Handler();
}

bool SplitListenAddress(const std::string& address, std::string& host, int& port)
{
    const std::size_t colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    host = address.substr(0, colon);
    // An IPv6 address is written in brackets, as in a URL: [::]:8080, [::1]:8080.
    if (host.starts_with('[') || host.ends_with(']')) {
        if (host.size() < 3 || !host.starts_with('[') || !host.ends_with(']'))
            return false;
        host = host.substr(1, host.size() - 2);
    }
    const std::string portText = address.substr(colon + 1);
    auto [ptr, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    return ec == std::errc() && ptr == portText.data() + portText.size() && !portText.empty() && port > 0 &&
           port < 65536;
}

} // namespace lanjie::server
