#pragma once
// A loopback department web service that answers the login request as the real one does, and a
// requester that asks it over a real socket.

#include "app/LoginRequester.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <ostream>

namespace lanjie {
// Readable failures: GBK text shown as UTF-8.
inline void PrintTo(const Text& text, std::ostream* os)
{
    *os << '"' << text.ToUtf8() << '"';
}
} // namespace lanjie

namespace httplib {
class Server;
}

namespace lanjie::test {

struct SeenLogin
{
    std::string index;         // the account as the service decoded it (GBK bytes)
    std::string authorization; // the Authorization header as sent
};

class LoginService
{
public:
    LoginService();
    ~LoginService();
    int Port() const { return m_port; }
    // The whole reply for an account (GBK bytes); unknown accounts get an empty page.
    void SetReply(const std::string& account, const std::string& reply);
    // The usual record: account~name~password~level~campus~unit;<br></html>
    void AddAccount(const Text& account, const Text& name, const Text& password, const Text& level, const Text& campus,
                    const Text& unit);
    std::vector<SeenLogin> Seen() const;

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_replies;
    std::vector<SeenLogin> m_seen;
};

// GET http://127.0.0.1:port/dtzx/yzkh.php?index=<percent-encoded account>, Basic credentials.
class HttpLoginRequester final : public LoginRequester
{
public:
    explicit HttpLoginRequester(int port) : m_port(port) {}
    LoginAnswer RequestLogin(const Text& account, const Text& password) override;
    int calls = 0;

private:
    int m_port;
};

// Answers every request with one fixed reply.
class FixedLoginRequester final : public LoginRequester
{
public:
    explicit FixedLoginRequester(Text reply = {}) : reply(std::move(reply)) {}
    LoginAnswer RequestLogin(const Text& account, const Text& password) override
    {
        ++calls;
        lastAccount = account;
        lastPassword = password;
        return {reply, false};
    }
    Text reply;
    int calls = 0;
    Text lastAccount, lastPassword;
};

} // namespace lanjie::test
