/*
 * Serves the login page on a loopback port and asks it over a real HTTP client. The server thread
 * and the test thread share the reply map and the log of seen requests, both guarded by m_mutex. A
 * test registers accounts or raw replies, points an HttpLoginRequester at Port(), and reads Seen()
 * afterwards.
 */
#include "login/LoginService.h"

#include "common/FormText.h"
#include "common/Patience.h"

#include <httplib.h>

#include <chrono>

namespace lanjie::test {

LoginService::LoginService() : m_server(std::make_unique<httplib::Server>())
{
    m_server->Get("/dtzx/yzkh.php", [this](const httplib::Request& request, httplib::Response& response) {
        const std::string index = request.get_param_value("index");
        std::lock_guard lock(m_mutex);
        // The request is logged before the reply is looked up, so unknown accounts are recorded
        // too.
        m_seen.push_back({index, request.get_header_value("Authorization")});
        const auto found = m_replies.find(index);
        response.set_content(found == m_replies.end() ? std::string() : found->second, "text/html; charset=gbk");
    });
    // Any free port on loopback. The spin below waits until the server thread is listening, so
    // requests made right after construction are served.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoginService::~LoginService()
{
    // stop() must come first: listen_after_bind blocks its thread until the server stops, so
    // joining first would hang.
    m_server->stop();
    m_thread.join();
}

void LoginService::SetReply(const std::string& account, const std::string& reply)
{
    std::lock_guard lock(m_mutex);
    m_replies[account] = reply;
}

void LoginService::AddAccount(const Text& account, const Text& name, const Text& password, const Text& level,
                              const Text& campus, const Text& unit)
{
    const Text sep = Text::Ascii("~");
    SetReply(account.Bytes(), (account + sep + name + sep + password + sep + level + sep + campus + sep + unit +
                               Text::Ascii(";<br></html>"))
                                  .Bytes());
}

std::vector<SeenLogin> LoginService::Seen() const
{
    std::lock_guard lock(m_mutex);
    return m_seen;
}

LoginAnswer HttpLoginRequester::RequestLogin(const Text& account, const Text& password)
{
    ++calls;
    httplib::Client client("127.0.0.1", m_port);
    client.set_connection_timeout(2);
    client.set_read_timeout(kPatienceSeconds);
    client.set_basic_auth(account.Bytes(), password.Bytes());
    const auto result = client.Get("/dtzx/yzkh.php?index=" + PercentAll(account.Bytes()));
    // No response at all, such as a refused connection or a timeout, comes back as empty text
    // flagged true. Any body, even an empty one, is flagged false.
    if (!result)
        return {Text(), true};
    return {Text(result->body), false};
}

} // namespace lanjie::test
