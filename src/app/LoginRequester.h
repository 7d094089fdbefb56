#pragma once
// How the login window asks the department's web service about an account.

#include "web/Text.h"

namespace lanjie {

class LoginRequester
{
public:
    virtual ~LoginRequester() = default;
    // GET <service>/dtzx/yzkh.php?index=<account>, sending the typed account and password as
    // HTTP Basic credentials so a service can check them itself. Returns the reply text (GBK);
    // empty when the request failed for any reason.
    virtual Text RequestLogin(const Text& account, const Text& password) = 0;
};

} // namespace lanjie
