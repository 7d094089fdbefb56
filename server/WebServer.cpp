#include "WebServer.h"

#include <httplib.h>

#include <atomic>
#include <cctype>
#include <charconv>

namespace lanjie::server {

WebServer::WebServer(Storage& storage, ServerOptions options)
    : m_service(storage), m_http(std::make_unique<httplib::Server>())
{
    const std::size_t threads = options.threads;
    m_http->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    m_http->set_payload_max_length(options.maxBodyBytes);
    m_http->set_keep_alive_max_count(1000);
    // Replies are written as headers then body; without this, delayed ACKs stall each reply.
    m_http->set_tcp_nodelay(true);

    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        ServiceRequest request;
        request.method = req.method;
        request.path = req.path;
        // The raw query, so that every value is percent-decoded exactly once, as bytes.
        const std::size_t mark = req.target.find('?');
        if (mark != std::string::npos)
            request.query = req.target.substr(mark + 1);
        request.body = req.body;
        request.authorization = req.get_header_value("Authorization");
        for (const auto& [name, value] : req.headers) {
            std::string lower = name;
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            request.headers.emplace_back(std::move(lower), value);
        }
        request.remoteAddress = req.remote_addr;
        ServiceReply reply = m_service.Handle(request);
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            res.set_header(name, value);
        res.set_content(reply.body, reply.contentType.c_str());
    };
    // Every path goes to the service, which answers 404 for those it does not know.
    m_http->Get(".*", handler);
    m_http->Post(".*", handler);
    // A request must never take the service down.
    m_http->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content("0", "text/html; charset=utf-8");
    });
    m_http->set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty())
            res.set_content(res.status == 413 ? "0" : "", "text/html; charset=utf-8");
    });
}

WebServer::~WebServer()
{
    Stop();
}

int WebServer::Bind(const std::string& host, int port)
{
    if (port == 0)
        return m_http->bind_to_any_port(host);
    return m_http->bind_to_port(host, port) ? port : -1;
}

bool WebServer::Run()
{
    return m_http->listen_after_bind();
}

void WebServer::Start()
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_thread = std::thread([this, done] {
        m_http->listen_after_bind();
        *done = true;
    });
    // Requests may be sent as soon as Start returns (unless the server could not run at all).
    while (!m_http->is_running() && !*done)
        std::this_thread::yield();
}

void WebServer::Stop()
{
    if (m_http)
        m_http->stop();
    if (m_thread.joinable())
        m_thread.join();
}

bool SplitListenAddress(const std::string& address, std::string& host, int& port)
{
    const std::size_t colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    host = address.substr(0, colon);
    const std::string portText = address.substr(colon + 1);
    auto [ptr, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    return ec == std::errc() && ptr == portText.data() + portText.size() && !portText.empty() && port > 0 &&
           port < 65536;
}

} // namespace lanjie::server
