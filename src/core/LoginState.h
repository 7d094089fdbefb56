#pragma once
// The outcome of the login, filled by the login window before the main window opens and not
// changed afterwards.

#include "web/Text.h"

namespace lanjie {

struct LoginState
{
    int permissionLevel = 0; // 2 = full rights; anything else views only
    Text operatorName;
    Text campus;
    Text unit;
    bool localLogin = false;

    bool FullRights() const { return permissionLevel == 2; }
};

} // namespace lanjie
