/*
 * Drives the login window against a local service for three passwords of the demo account: the
 * right one, a wrong one and an empty one. Each case gets a fresh temporary folder with its own
 * config, message-box fake, login state and password file, so nothing saved by one case reaches
 * the next. The account and password are typed, the login is started, and the login timer's
 * handler is called once by hand. A success must give exactly one LoggedIn signal, the service's
 * name, level, campus and unit in the state, and the account saved to the system config. A failure
 * must give a refusal message instead.
 */
#include "app/LoginWindow.h"
#include "app/PasswordProtection.h"
#include "app/WebServiceLoginRequester.h"
#include "common/Fakes.h"
#include "common/TempDir.h"
#include "core/ConfigFiles.h"
#include "core/LoginState.h"
#include "common/LocalService.h"
#include "orders/WebService.h"
#include "ui/Transparent.h"

#include <QLineEdit>
#include <gtest/gtest.h>

using namespace lanjie;
using namespace lanjie::test;

namespace {

// refusal is null for the case that logs in; otherwise it is compared with the last message shown.
struct LoginCase
{
    const char* password;
    bool loggedIn;
    const char* refusal; // message shown instead
};

} // namespace

TEST(LoginAgainstServer, DemoAccountLogsInAndWrongPasswordsAreRefused)
{
    LocalService service;
    service.AddUser("demo", "demo", "演示操作员", 2, "东院", "维修中心");

    const LoginCase cases[] = {
        {"demo", true, nullptr},
        {"wrong", false, "密码错误！"},
        {"", false, "密码不得为空！"},
    };
    for (const LoginCase& c : cases) {
        TempDir dir;
        ConfigFiles config(dir.Path());
        config.Write(ConfigFile::System, "服务器"_gbk, "地址"_gbk, Text::Ascii(service.BaseUrl()));
        FakeMessageBoxes messages;
        LoginState state;
        PasswordProtection passwords(dir / "password.key");
        const QImage glyphs = BuiltInGlyphSurface();
        WebService web(config);
        WebServiceLoginRequester requester(web);
        LoginWindow window(config, messages, state, requester, passwords, glyphs);
        int loggedIn = 0;
        QObject::connect(&window, &LoginWindow::LoggedIn, [&loggedIn] { ++loggedIn; });
        window.show();
        window.AccountBox()->setText(QStringLiteral("demo"));
        window.PasswordBox()->setText(QString::fromUtf8(c.password));
        // OnLoginTimer is called directly instead of waiting for its timer, and the checks below
        // run right after it returns.
        window.StartLogin();
        window.OnLoginTimer();

        EXPECT_EQ(loggedIn, c.loggedIn ? 1 : 0) << c.password;
        if (c.loggedIn) {
            EXPECT_TRUE(messages.Shown().empty());
            EXPECT_EQ(state.permissionLevel, 2);
            EXPECT_EQ(state.operatorName, "演示操作员"_gbk);
            EXPECT_EQ(state.campus, "东院"_gbk);
            EXPECT_EQ(state.unit, "维修中心"_gbk);
            EXPECT_FALSE(state.localLogin);
            EXPECT_EQ(config.Read(ConfigFile::System, "系统配置"_gbk, "用户"_gbk), Text::Ascii("demo"));
        } else {
            ASSERT_FALSE(messages.Shown().empty()) << c.password;
            EXPECT_EQ(messages.Shown().back().text, QString::fromUtf8(c.refusal));
            // A refused login leaves the permission level at 0.
            EXPECT_EQ(state.permissionLevel, 0);
        }
    }
}
