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

// A local login (本地登录): full rights as "本地服务", without the web service.
inline void FillLocalLogin(LoginState& login)
{
    login.permissionLevel = 2;
    login.operatorName = "本地服务"_gbk;
    login.localLogin = true;
}

} // namespace lanjie
