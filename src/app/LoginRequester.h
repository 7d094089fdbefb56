#pragma once
// How the login window asks the department's web service about an account.

#include "web/Text.h"

namespace lanjie {

struct LoginAnswer
{
    Text reply; // the reply text (GBK); empty when the request failed for any reason
    // No answer at all: the service could not be reached or did not answer in time.
    bool unreachable = false;
};

class LoginRequester
{
public:
    virtual ~LoginRequester() = default;
    // GET <service>/dtzx/yzkh.php?index=<account>, sending the typed account and password as
    // HTTP Basic credentials so a service can check them itself.
    virtual LoginAnswer RequestLogin(const Text& account, const Text& password) = 0;
    // The login with the service succeeded: every later request to it goes out under this account.
    virtual void LoggedIn(const Text& /*account*/, const Text& /*password*/) {}
};

} // namespace lanjie
