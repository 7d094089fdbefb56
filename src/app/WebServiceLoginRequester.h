/*
 * Adapts the web-service client to the login window's requester interface. A login request becomes
 * the service's reply text plus a flag set only when the service was unreachable, and a successful
 * login hands the account and password to the service.
 */
#pragma once
// The login window's request through the department web-service client.

#include "app/LoginRequester.h"
#include "orders/WebService.h"

namespace lanjie {

class WebServiceLoginRequester final : public LoginRequester
{
public:
    explicit WebServiceLoginRequester(const WebService& service) : m_service(service) {}

    LoginAnswer RequestLogin(const Text& account, const Text& password) override
    {
        const LoginReply reply = m_service.Login(account, password);
        return {reply.text, reply.outcome == RequestOutcome::Unreachable};
    }
    void LoggedIn(const Text& account, const Text& password) override { m_service.UseAccount(account, password); }

private:
    const WebService& m_service;
};

} // namespace lanjie
