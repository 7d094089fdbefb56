/*
 * Drives LoginWindow as an operator would and checks what a login leaves behind. Each test builds
 * a LoginFixture with its own temporary configuration, fake message boxes, LoginState and key
 * file. Tests type, click, or call StartLogin, OnAutoLoginTimer and OnLoginTimer directly instead
 * of waiting for the timers. They then check the LoggedIn count, the state, the 系统配置 values, the
 * shown messages, the focus and the splash. Answers come from a fixed requester, from LoginService
 * over a socket, from the web-service client, or from a requester that cancels mid-request.
 */
#include "app/LoginWindow.h"
#include "app/PasswordProtection.h"
#include "app/SplashWindow.h"
#include "app/WebServiceLoginRequester.h"
#include "common/Fakes.h"
#include "common/Patience.h"
#include "common/TempDir.h"
#include "core/ConfigFiles.h"
#include "core/LoginState.h"
#include "login/LoginService.h"
#include "orders/WebService.h"
#include "platform/GbkQt.h"
#include "ui/ImageButton.h"
#include "ui/Transparent.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace lanjie;
using lanjie::test::kPatienceMs;

namespace {

// The section that holds 用户, 密码 and 自动, which Ini and SetIni read and write in the System file.
const Text kSection = "系统配置"_gbk;

// dir is declared first, so it exists before config and passwords use its path and is removed only
// after them. Each fixture starts with no configuration file and no key file.
struct LoginFixture
{
    test::TempDir dir;
    ConfigFiles config{dir.Path()};
    test::FakeMessageBoxes messages;
    LoginState state;
    PasswordProtection passwords{dir.Path() / "private" / "password.key"};
    QImage glyphs = BuiltInGlyphSurface();
    // Counts LoggedIn from every window this fixture opens, so a second window continues the count
    // (2 in the remember test).
    int loggedIn = 0;

    // The window keeps references to the fixture members and to the requester, so both must
    // outlive it. The signal is connected before show().
    std::unique_ptr<LoginWindow> Open(LoginRequester& requester)
    {
        auto window = std::make_unique<LoginWindow>(config, messages, state, requester, passwords, glyphs);
        QObject::connect(window.get(), &LoginWindow::LoggedIn, [this] { ++loggedIn; });
        window->show();
        return window;
    }
    // Keys are written in UTF-8 in the tests and converted to Text here.
    Text Ini(const char* key) const { return config.Read(ConfigFile::System, kSection, Text::FromUtf8(key)); }
    void SetIni(const char* key, const Text& value)
    {
        config.Write(ConfigFile::System, kSection, Text::FromUtf8(key), value);
    }
    // Tests that expect nothing written check that the file itself is absent, which is stronger
    // than empty values.
    bool IniExists() const { return std::filesystem::exists(config.PathOf(ConfigFile::System)); }
};

// Typed key by key where the test keyboard has the keys, else set as an input method would.
void Type(QLineEdit* box, const QString& text)
{
    // Cleared first so a second Type replaces the text instead of appending.
    box->clear();
    bool ascii = true;
    // Any character at or above 0x7F makes the whole string go through setText; for example "demo"
    // is key-clicked, while "李四" is set at once.
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x7F;
    if (ascii)
        QTest::keyClicks(box, text);
    else
        box->setText(text);
}

void FlushDeletes()
{
    // Objects the window released with deleteLater are destroyed now, so Splash() or a QPointer to
    // the splash reads null when checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

TEST(LoginWindow, ControlsAtTheirPlaces)
{
    LoginFixture f;
    test::FixedLoginRequester requester;
    auto window = f.Open(requester);
    EXPECT_EQ(window->size(), QSize(519, 306));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("岚捷平台"));
    struct Place
    {
        const char* name;
        QRect geometry;
        QString text;
    };
    const Place places[] = {
        {"titleLabel", {95, 16, 328, 64}, QStringLiteral("一站式服务平台")},
        {"accountBox", {198, 126, 154, 24}, {}},
        {"passwordBox", {198, 168, 154, 21}, {}},
        {"rememberBox", {97, 202, 88, 24}, QStringLiteral("记住密码")},
        {"autoBox", {233, 202, 88, 24}, QStringLiteral("自动登录")},
        {"localBox", {345, 202, 88, 24}, QStringLiteral("本地登录")},
        {"loginButton", {390, 119, 80, 80}, QStringLiteral("登陆")},
    };
    for (const auto& p : places) {
        SCOPED_TRACE(p.name);
        auto* w = window->findChild<QWidget*>(QString::fromLatin1(p.name));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), p.geometry);
        // accountBox and passwordBox are neither labels nor buttons, so their empty text entries
        // are never compared.
        if (auto* label = qobject_cast<QLabel*>(w)) {
            EXPECT_EQ(label->text(), p.text);
        }
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_EQ(button->text(), p.text);
        }
    }
    auto* title = window->findChild<QLabel*>(QStringLiteral("titleLabel"));
    EXPECT_EQ(title->font().pixelSize(), 35);
    EXPECT_TRUE(title->font().bold());
    EXPECT_EQ(window->AccountBox()->font().pixelSize(), 21);
    EXPECT_TRUE(window->PasswordBox()->font().bold());
    EXPECT_EQ(window->PasswordBox()->echoMode(), QLineEdit::Password);

    // Check boxes drawn over the picture in white, the remember box wrapping; edit boxes refused.
    EXPECT_EQ(window->RememberBox()->property(transparent::kDrawFormatProperty).value<quint32>(), 0x10u);
    // All three check boxes share the check-box type and the 0xFFFFFF text colour; only the
    // remember and auto boxes have their draw formats checked.
    for (QCheckBox* box : {window->RememberBox(), window->AutoBox(), window->LocalBox()}) {
        EXPECT_EQ(box->property(transparent::kTypeProperty).toInt(), transparent::kCheckBox);
        EXPECT_EQ(box->property(transparent::kTextColorProperty).value<quint32>(), 0xFFFFFFu);
    }
    EXPECT_EQ(window->AutoBox()->property(transparent::kDrawFormatProperty).value<quint32>(), 0x20u);
    // An invalid property means the type was never set on the edit box at all.
    EXPECT_FALSE(window->AccountBox()->property(transparent::kTypeProperty).isValid());
}

TEST(LoginWindow, FirstStartWithoutConfigurationHasEmptyBoxesAndNoAutomaticLogin)
{
    LoginFixture f;
    test::FixedLoginRequester requester;
    auto window = f.Open(requester);
    EXPECT_TRUE(window->AccountBox()->text().isEmpty());
    EXPECT_TRUE(window->PasswordBox()->text().isEmpty());
    for (QCheckBox* box : {window->RememberBox(), window->AutoBox(), window->LocalBox()})
        EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(window->AutoLoginTimer()->isActive());
    EXPECT_FALSE(window->LoginTimer()->isActive());
    // Focus starts in the password box even when the account box is empty too.
    EXPECT_EQ(window->focusWidget(), window->PasswordBox());
    // Merely opening the window writes no configuration file.
    EXPECT_FALSE(f.IniExists());
}

// Over the real socket: the protected password, "真", and the next start logging in by itself.
TEST(LoginWindow, RememberAndAutoThenTheNextStartLogsInByItself)
{
    LoginFixture f;
    test::LoginService service;
    // Level "0" in the record becomes permission level 2 below, as in the permission table test.
    service.AddAccount("demo"_gbk, "张三"_gbk, "s3cret"_gbk, "0"_gbk, "本院"_gbk, "维修中心"_gbk);
    test::HttpLoginRequester requester(service.Port());
    {
        auto window = f.Open(requester);
        Type(window->AccountBox(), QStringLiteral("demo"));
        Type(window->PasswordBox(), QStringLiteral("s3cret"));
        window->RememberBox()->setChecked(true);
        window->AutoBox()->setChecked(true);
        // The click does not ask the service yet: it shows the splash and arms the 2000 ms login
        // timer, which the test fires itself.
        QTest::mouseClick(window->LoginButton(), Qt::LeftButton);
        ASSERT_NE(window->Splash(), nullptr);
        EXPECT_TRUE(window->Splash()->isVisible());
        EXPECT_TRUE(window->LoginTimer()->isActive());
        EXPECT_EQ(window->LoginTimer()->interval(), 2000);
        EXPECT_EQ(f.loggedIn, 0);

        // The request over the socket completes inside this call, since its results are checked
        // right after.
        window->OnLoginTimer();
        EXPECT_EQ(f.loggedIn, 1);
        // Any message box here fails the test and prints its text.
        for (const auto& m : f.messages.Shown())
            ADD_FAILURE() << m.text.toStdString();
        EXPECT_FALSE(window->LoginTimer()->isActive());
        EXPECT_FALSE(window->isVisible());
        FlushDeletes();
        EXPECT_EQ(window->Splash(), nullptr);
    }
    EXPECT_EQ(f.state.permissionLevel, 2);
    // The operator name comes from the second field (张三), not from the typed account (demo).
    EXPECT_EQ(f.state.operatorName, "张三"_gbk);
    EXPECT_EQ(f.state.campus, "本院"_gbk);
    EXPECT_EQ(f.state.unit, "维修中心"_gbk);
    EXPECT_FALSE(f.state.localLogin);

    // The typed account and password travelled as Basic credentials.
    const auto seen = service.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].index, "demo");
    EXPECT_EQ(seen[0].authorization, "Basic ZGVtbzpzM2NyZXQ="); // demo:s3cret

    EXPECT_EQ(f.Ini("用户"), "demo"_gbk);
    EXPECT_EQ(f.Ini("自动"), "真"_gbk);
    // The password is checked both in the stored value and in the raw file bytes, so it is not
    // found in plain form either way.
    const Text stored = f.Ini("密码");
    EXPECT_TRUE(PasswordProtection::IsProtected(stored));
    EXPECT_EQ(stored.Find("s3cret"_gbk), -1);
    EXPECT_EQ(test::ReadFileBytes(f.config.PathOf(ConfigFile::System)).find("s3cret"), std::string::npos);
    struct stat info
    {
    };
    // Saving the protected password created the key file with owner-only permissions.
    ASSERT_EQ(::stat(f.passwords.KeyFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Next start: both boxes filled and ticked, one second, then the two-second login.
    f.state = LoginState{};
    // Same config and key file, so the saved account and password are read back and the password
    // is revealed into its box.
    auto again = f.Open(requester);
    EXPECT_EQ(again->AccountBox()->text(), QStringLiteral("demo"));
    EXPECT_EQ(again->PasswordBox()->text(), QStringLiteral("s3cret"));
    EXPECT_TRUE(again->RememberBox()->isChecked());
    EXPECT_TRUE(again->AutoBox()->isChecked());
    EXPECT_TRUE(again->AutoLoginTimer()->isActive());
    EXPECT_EQ(again->AutoLoginTimer()->interval(), 1000);
    // No splash until the 1000 ms automatic timer fires; that firing then arms the 2000 ms login
    // timer.
    EXPECT_EQ(again->Splash(), nullptr);

    again->OnAutoLoginTimer();
    EXPECT_FALSE(again->AutoLoginTimer()->isActive());
    EXPECT_TRUE(again->LoginTimer()->isActive());
    EXPECT_EQ(again->LoginTimer()->interval(), 2000);
    ASSERT_NE(again->Splash(), nullptr);
    EXPECT_TRUE(again->Splash()->isVisible());

    again->OnLoginTimer();
    EXPECT_EQ(f.loggedIn, 2);
    EXPECT_EQ(f.state.operatorName, "张三"_gbk);
    // The second login reached the service again rather than reusing the first answer.
    EXPECT_EQ(service.Seen().size(), 2u);
}

TEST(LoginWindow, StoredPasswordAndAutomaticFollowTheTwoBoxes)
{
    struct Case
    {
        bool remember, automatic;
        bool passwordKept;
        const char* autoValue;
    };
    // The password is kept only when remember is ticked. 自动 becomes 真 only when both boxes are
    // ticked, so (false, true) stores 假.
    for (const Case& c : {Case{true, true, true, "真"}, Case{true, false, true, "假"}, Case{false, true, false, "假"},
                          Case{false, false, false, "假"}}) {
        SCOPED_TRACE(std::to_string(c.remember) + std::to_string(c.automatic));
        LoginFixture f;
        // A plain stored value is revealed as itself, so the box shows it and remember starts
        // ticked.
        f.SetIni("密码", "old"_gbk); // a plain value from an older installation
        // The record's first field "1" differs from the typed account, and the login still
        // succeeds.
        test::FixedLoginRequester requester("1~李四~pw~2~东院~后勤;<br></html>"_gbk);
        auto window = f.Open(requester);
        EXPECT_EQ(window->PasswordBox()->text(), QStringLiteral("old"));
        EXPECT_TRUE(window->RememberBox()->isChecked());
        Type(window->AccountBox(), QStringLiteral("李四"));
        Type(window->PasswordBox(), QStringLiteral("pw"));
        window->RememberBox()->setChecked(c.remember);
        window->AutoBox()->setChecked(c.automatic);
        window->StartLogin();
        window->OnLoginTimer();
        ASSERT_EQ(f.loggedIn, 1);
        EXPECT_EQ(requester.lastAccount, "李四"_gbk);
        EXPECT_EQ(requester.lastPassword, "pw"_gbk);
        EXPECT_EQ(f.Ini("用户"), "李四"_gbk);
        EXPECT_EQ(f.Ini("自动"), Text::FromUtf8(c.autoValue));
        const Text stored = f.Ini("密码");
        if (c.passwordKept) {
            EXPECT_TRUE(PasswordProtection::IsProtected(stored)); // the old plain value is gone
            // The new value opens with the fixture's own key back to the typed password.
            EXPECT_EQ(f.passwords.Reveal(stored), std::optional<Text>("pw"_gbk));
        } else {
            // Unticking remember clears the old value instead of leaving it.
            EXPECT_TRUE(stored.Empty());
        }
    }
}

TEST(LoginWindow, PermissionLevelAndUnitFromTheReply)
{
    struct Case
    {
        const char* level;
        const char* unit;
        int permission;
        const char* expectedUnit;
    };
    // Levels "0" and "abc" both give 2, and "1" gives 1. An 11-digit level saturates at
    // 2147483647, which is not 2, so FullRights is false. Every ";<br></html>" is dropped from the
    // unit wherever it appears, so "A;<br></html>B;<br></html>" gives "AB". A unit without it is
    // kept as is.
    for (const Case& c :
         {Case{"0", "维修中心;<br></html>", 2, "维修中心"}, Case{"abc", "维修中心", 2, "维修中心"},
          Case{"1", "维修中心;<br></html>", 1, "维修中心"}, Case{"2", "A;<br></html>B;<br></html>", 2, "AB"},
          Case{"99999999999", "x", 2147483647, "x"}}) {
        SCOPED_TRACE(c.level);
        LoginFixture f;
        // The reply is built from UTF-8 pieces, then converted to Text.
        test::FixedLoginRequester requester(Text::FromUtf8(std::string("1~王五~pw~") + c.level + "~西院~" + c.unit));
        auto window = f.Open(requester);
        Type(window->AccountBox(), QStringLiteral("王五"));
        Type(window->PasswordBox(), QStringLiteral("pw"));
        window->StartLogin();
        window->OnLoginTimer();
        ASSERT_EQ(f.loggedIn, 1);
        EXPECT_EQ(f.state.permissionLevel, c.permission);
        EXPECT_EQ(f.state.FullRights(), c.permission == 2);
        EXPECT_EQ(f.state.unit, Text::FromUtf8(c.expectedUnit));
        EXPECT_EQ(f.state.campus, "西院"_gbk);
        EXPECT_EQ(f.state.operatorName, "王五"_gbk);
    }
}

TEST(LoginWindow, RefusalsWarnCloseTheSplashAndWriteNothing)
{
    test::LoginService service;
    service.AddAccount("demo"_gbk, "张三"_gbk, "s3cret"_gbk, "2"_gbk, "本院"_gbk, "维修中心"_gbk);
    // A three-field reply lacks the campus and unit fields and is refused like an unknown account.
    service.SetReply("short", "1~short~pw");
    enum class Focus { Account, Password, Unchanged };
    struct Case
    {
        const char* name;
        QString account, password;
        bool serviceUp;
        QString message;
        Focus focus;
    };
    // Account problems put focus in the account box, password problems in the password box. A
    // failed connection also goes to the account box.
    const Case cases[] = {
        {"empty account", {}, QStringLiteral("s3cret"), true, QStringLiteral("账号不得为空！"), Focus::Account},
        {"unknown account", QStringLiteral("nobody"), QStringLiteral("x"), true, QStringLiteral("账号不存在！"),
         Focus::Account},
        // No answer is no verdict on the account.
        {"service down", QStringLiteral("demo"), QStringLiteral("s3cret"), false,
         QStringLiteral("无法连接服务器，请检查网络或使用本地登录"), Focus::Account},
        {"short reply", QStringLiteral("short"), QStringLiteral("pw"), true, QStringLiteral("账号不存在！"),
         Focus::Account},
        {"empty password", QStringLiteral("demo"), {}, true, QStringLiteral("密码不得为空！"), Focus::Password},
        {"wrong password", QStringLiteral("demo"), QStringLiteral("S3CRET"), true, QStringLiteral("密码错误！"),
         Focus::Password},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoginFixture f;
        test::HttpLoginRequester requester(c.serviceUp ? service.Port() : 1); // nothing listens on port 1
        auto window = f.Open(requester);
        Type(window->AccountBox(), c.account);
        Type(window->PasswordBox(), c.password);
        window->RememberBox()->setChecked(true);
        window->AutoBox()->setChecked(true);
        window->StartLogin();
        // Focus is moved away after StartLogin, so the focus check proves the refusal itself moved
        // it.
        window->LocalBox()->setFocus(); // somewhere else, to see where the refusal puts it
        window->OnLoginTimer();

        const auto shown = f.messages.Shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, c.message);
        EXPECT_EQ(shown[0].title, QStringLiteral("警告"));
        EXPECT_EQ(shown[0].icon, MessageIcon::Warning);
        QWidget* expected = c.focus == Focus::Account    ? static_cast<QWidget*>(window->AccountBox())
                            : c.focus == Focus::Password ? static_cast<QWidget*>(window->PasswordBox())
                                                         : static_cast<QWidget*>(window->LocalBox());
        EXPECT_EQ(window->focusWidget(), expected);
        // Only an empty account is refused before any request. An empty password is still sent and
        // judged after the answer. HttpLoginRequester counts a call even when the connection
        // fails.
        EXPECT_EQ(requester.calls, c.account.isEmpty() ? 0 : 1);
        EXPECT_EQ(f.loggedIn, 0);
        EXPECT_FALSE(window->LoginTimer()->isActive());
        // Remember and auto were ticked, yet a refusal writes no configuration at all.
        EXPECT_FALSE(f.IniExists());
        // The login window is usable again at once: no splash left over it.
        EXPECT_TRUE(!window->Splash() || !window->Splash()->isVisible());
        EXPECT_TRUE(window->isVisible());
        // The state keeps its default level 0, since no login happened.
        EXPECT_EQ(f.state.permissionLevel, 0);
    }
}

TEST(LoginWindow, LocalLoginWithEmptyBoxesSkipsTheService)
{
    LoginFixture f;
    test::FixedLoginRequester requester;
    auto window = f.Open(requester);
    window->LocalBox()->setChecked(true);
    // With local ticked, the click logs in at once: no request, no splash, no timer. It gives
    // level 2 and the operator 本地服务.
    QTest::mouseClick(window->LoginButton(), Qt::LeftButton);
    EXPECT_EQ(f.loggedIn, 1);
    EXPECT_EQ(f.state.permissionLevel, 2);
    EXPECT_EQ(f.state.operatorName, "本地服务"_gbk);
    EXPECT_TRUE(f.state.localLogin);
    EXPECT_EQ(requester.calls, 0);
    EXPECT_EQ(window->Splash(), nullptr);
    EXPECT_FALSE(window->LoginTimer()->isActive());
    EXPECT_FALSE(window->isVisible());
    // Local login with empty boxes writes no configuration.
    EXPECT_FALSE(f.IniExists());
}

TEST(LoginWindow, EnterInThePasswordBoxStartsTheLogin)
{
    for (bool local : {false, true}) {
        SCOPED_TRACE(local);
        LoginFixture f;
        test::FixedLoginRequester requester("1~赵六~pw~2~本院~总务"_gbk);
        auto window = f.Open(requester);
        Type(window->AccountBox(), QStringLiteral("赵六"));
        Type(window->PasswordBox(), QStringLiteral("pw"));
        window->LocalBox()->setChecked(local);
        // Return in the password box acts like the login button. Local logs in at once; otherwise
        // the login timer and splash are armed.
        QTest::keyClick(window->PasswordBox(), Qt::Key_Return);
        if (local) {
            EXPECT_EQ(f.loggedIn, 1);
            EXPECT_TRUE(f.state.localLogin);
            continue;
        }
        EXPECT_TRUE(window->LoginTimer()->isActive());
        ASSERT_NE(window->Splash(), nullptr);
        window->OnLoginTimer();
        EXPECT_EQ(f.loggedIn, 1);
        EXPECT_EQ(f.state.operatorName, "赵六"_gbk);
    }
}

TEST(LoginWindow, CancelFromTheSplashStopsAllThreeTimers)
{
    LoginFixture f;
    // The stored 真 with a password arms the automatic timer on open; StartLogin comes before that
    // timer fires.
    f.SetIni("用户", "demo"_gbk);
    f.SetIni("密码", "s3cret"_gbk);
    f.SetIni("自动", "真"_gbk);
    test::FixedLoginRequester requester;
    auto window = f.Open(requester);
    window->move(140, 90);
    window->StartLogin(); // clicked before the automatic login came
    ASSERT_NE(window->Splash(), nullptr);
    QPointer<SplashWindow> splash = window->Splash();
    // The splash covers the window exactly and is modal, so the window cannot be used while it is
    // up.
    EXPECT_EQ(splash->geometry(), window->geometry()); // covers it exactly
    EXPECT_TRUE(splash->isModal());
    EXPECT_TRUE(splash->ProgressTimer()->isActive());
    EXPECT_TRUE(window->AutoLoginTimer()->isActive());

    // Cancel stops the login and automatic timers and releases the splash, which takes its
    // progress timer with it.
    QTest::mouseClick(splash->CancelButton(), Qt::LeftButton);
    EXPECT_FALSE(window->LoginTimer()->isActive());
    EXPECT_FALSE(window->AutoLoginTimer()->isActive());
    FlushDeletes();
    EXPECT_TRUE(splash.isNull());
    EXPECT_TRUE(window->isVisible());
    // No modal widget is left after the splash goes, and the requester was never asked.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr); // the login window is usable again
    EXPECT_EQ(requester.calls, 0);

    // A new attempt opens a fresh splash.
    window->StartLogin();
    ASSERT_NE(window->Splash(), nullptr);
    // A fresh splash starts its progress bar at 0 instead of continuing the cancelled one.
    EXPECT_EQ(window->Splash()->ProgressBar()->value(), 0);
}

TEST(LoginWindow, ProtectedPasswordThatCannotBeOpenedLeavesTheBoxEmpty)
{
    LoginFixture f;
    PasswordProtection other(f.dir.Path() / "other.key");
    // Protected with a key this fixture's PasswordProtection does not have, so Reveal fails.
    f.SetIni("密码", *other.Protect("pw"_gbk));
    test::FixedLoginRequester requester;
    auto window = f.Open(requester);
    // Lets queued start-up work run before the box is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->PasswordBox()->text().isEmpty());
    // Remember is left unticked when the stored password cannot be opened.
    EXPECT_FALSE(window->RememberBox()->isChecked());
    EXPECT_TRUE(f.messages.Shown().empty()); // nothing was to happen by itself
}

// A remembered password this account cannot read back (another OS account's key, a lost key
// file, or an empty one stored beside "真") would end every start in "密码不得为空！". The
// automatic login is switched off, the operator is told once and types the password.
TEST(LoginWindow, AutomaticLoginWithoutAReadablePasswordIsSwitchedOffOnce)
{
    struct Case
    {
        const char* name;
        bool otherKey; // protected with a key this user does not have; else stored empty
    };
    for (const Case& c : {Case{"another key", true}, Case{"stored empty", false}}) {
        SCOPED_TRACE(c.name);
        LoginFixture f;
        f.SetIni("用户", "demo"_gbk);
        PasswordProtection other(f.dir.Path() / "other.key");
        // An empty stored value reveals as empty text, so both cases leave no usable password.
        f.SetIni("密码", c.otherKey ? *other.Protect("s3cret"_gbk) : Text());
        f.SetIni("自动", "真"_gbk);
        test::FixedLoginRequester requester("demo~张三~s3cret~2~本院~维修中心"_gbk);

        auto window = f.Open(requester);
        QCoreApplication::processEvents();
        EXPECT_FALSE(window->AutoLoginTimer()->isActive());
        EXPECT_FALSE(window->AutoBox()->isChecked());
        // The switch-off is written back as 假, which is why the next start stays quiet.
        EXPECT_EQ(f.Ini("自动"), "假"_gbk);
        auto shown = f.messages.Shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, QStringLiteral("提示"));
        EXPECT_TRUE(shown[0].text.contains(QStringLiteral("请重新输入密码"))) << shown[0].text.toStdString();
        EXPECT_EQ(window->focusWidget(), window->PasswordBox());
        EXPECT_EQ(requester.calls, 0);

        // The next start says nothing more.
        window.reset();
        auto again = f.Open(requester);
        QCoreApplication::processEvents();
        EXPECT_EQ(f.messages.Shown().size(), 1u);
        EXPECT_FALSE(again->AutoLoginTimer()->isActive());

        // Typing the password logs in and arms the automatic login again.
        Type(again->PasswordBox(), QStringLiteral("s3cret"));
        again->RememberBox()->setChecked(true);
        again->AutoBox()->setChecked(true);
        again->StartLogin();
        again->OnLoginTimer();
        EXPECT_EQ(f.loggedIn, 1);
        EXPECT_EQ(f.Ini("自动"), "真"_gbk);
        EXPECT_EQ(f.passwords.Reveal(f.Ini("密码")), std::optional<Text>("s3cret"_gbk));
    }
}

// When the password cannot be stored (no key can be written), "自动" is not set either.
TEST(LoginWindow, AutomaticIsStoredOnlyWithThePassword)
{
    LoginFixture f;
    // A key file that cannot be made: its folder is a file.
    test::WriteFileBytes(f.dir.Path() / "blocked", "not a folder");
    // Protect fails on this key path, as the PasswordProtection tests show. The window is built
    // directly because Open always uses f.passwords.
    PasswordProtection unwritable(f.dir.Path() / "blocked" / "password.key");
    test::FixedLoginRequester requester("demo~张三~s3cret~2~本院~维修中心"_gbk);
    LoginWindow window(f.config, f.messages, f.state, requester, unwritable, f.glyphs);
    QObject::connect(&window, &LoginWindow::LoggedIn, [&f] { ++f.loggedIn; });
    window.show();
    Type(window.AccountBox(), QStringLiteral("demo"));
    Type(window.PasswordBox(), QStringLiteral("s3cret"));
    window.RememberBox()->setChecked(true);
    window.AutoBox()->setChecked(true);
    window.StartLogin();
    window.OnLoginTimer();
    ASSERT_EQ(f.loggedIn, 1);
    // The login still succeeds, but with no stored password, 自动 stays 假.
    EXPECT_TRUE(f.Ini("密码").Empty());
    EXPECT_EQ(f.Ini("自动"), "假"_gbk);
}

// The timers themselves drive the login (intervals shortened so nothing waits for seconds).
TEST(LoginWindow, TimersDriveTheAutomaticLogin)
{
    LoginFixture f;
    f.SetIni("用户", "demo"_gbk);
    f.SetIni("密码", "s3cret"_gbk);
    f.SetIni("自动", "真"_gbk);
    test::FixedLoginRequester requester("demo~张三~s3cret~2~本院~维修中心;<br></html>"_gbk);
    auto window = f.Open(requester);
    ASSERT_TRUE(window->AutoLoginTimer()->isActive());
    // Restarted with 1 ms; qWaitFor keeps the event loop running until the splash exists or
    // kPatienceMs runs out.
    window->AutoLoginTimer()->start(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Splash() != nullptr; }, kPatienceMs));
    QPointer<SplashWindow> splash = window->Splash();
    // The splash's own progress timer must have ticked at least three times before the login timer
    // is shortened too.
    EXPECT_TRUE(QTest::qWaitFor([&] { return splash->ProgressBar()->value() >= 3; }, kPatienceMs));
    window->LoginTimer()->start(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.loggedIn == 1; }, kPatienceMs));
    EXPECT_TRUE(f.messages.Shown().empty());
    EXPECT_FALSE(window->isVisible());
    // Through the QPointer, the splash is either already deleted or hidden; it never dangles.
    EXPECT_TRUE(splash.isNull() || !splash->isVisible());
}

// Through the department web-service client and its request engine, over a real socket.
TEST(LoginWindow, LogsInThroughTheWebServiceClient)
{
    LoginFixture f;
    test::LoginService service;
    // A GBK account and a password containing '&' check that the account survives URL encoding and
    // the password goes only in the Basic credentials.
    service.AddAccount("张三"_gbk, "张三"_gbk, "pw&1"_gbk, "1"_gbk, "本院"_gbk, "维修中心"_gbk);
    // Points the web-service client at the loopback service through the 服务器 section's 地址 key.
    f.config.Write(ConfigFile::System, "服务器"_gbk, "地址"_gbk,
                   Text::Ascii("http://127.0.0.1:" + std::to_string(service.Port())));
    WebService web(f.config);
    WebServiceLoginRequester requester(web);
    auto window = f.Open(requester);
    Type(window->AccountBox(), QStringLiteral("张三"));
    Type(window->PasswordBox(), QStringLiteral("pw&1"));
    window->StartLogin();
    window->OnLoginTimer();
    for (const auto& m : f.messages.Shown())
        ADD_FAILURE() << m.text.toStdString();
    ASSERT_EQ(f.loggedIn, 1);
    EXPECT_EQ(f.state.permissionLevel, 1);
    EXPECT_EQ(f.state.unit, "维修中心"_gbk);
    const auto seen = service.Seen();
    ASSERT_EQ(seen.size(), 1u);
    // The service decoded the index back to the exact GBK bytes of the account.
    EXPECT_EQ(seen[0].index, "张三"_gbk.Bytes());
    const std::string credentials = ("张三"_gbk + Text::Ascii(":pw&1")).Bytes();
    // Expected header: Base64 of the GBK account, ':', and the password.
    EXPECT_EQ(seen[0].authorization,
              "Basic " + QByteArray(credentials.data(), qsizetype(credentials.size())).toBase64().toStdString());
}

namespace {
// Stands for the operator pressing 取消登录 while the service is still being asked.
class CancellingRequester final : public LoginRequester
{
public:
    // Set after Open, since the requester must exist before the window.
    LoginWindow* window = nullptr;
    // Starts true so the test fails if the request never ran.
    bool timerRanDuringRequest = true;
    int calls = 0;
    LoginAnswer RequestLogin(const Text&, const Text&) override
    {
        // Only the first call cancels; later calls answer normally, so the window's second attempt
        // logs in.
        if (++calls == 1) {
            // Expected false: OnLoginTimer stops the login timer before it asks the requester.
            timerRanDuringRequest = window->LoginTimer()->isActive();
            // Pressing cancel from inside the request stands for the operator cancelling while the
            // answer is pending.
            window->Splash()->CancelButton()->click();
        }
        // A valid record even after cancel; the window must drop it.
        return {"demo~张三~s3cret~2~本院~维修中心"_gbk, false};
    }
};
} // namespace

TEST(LoginWindow, AnswerArrivingAfterCancelIsDropped)
{
    LoginFixture f;
    CancellingRequester requester;
    auto window = f.Open(requester);
    requester.window = window.get();
    Type(window->AccountBox(), QStringLiteral("demo"));
    Type(window->PasswordBox(), QStringLiteral("s3cret"));
    window->RememberBox()->setChecked(true);
    window->StartLogin();
    window->OnLoginTimer();
    EXPECT_FALSE(requester.timerRanDuringRequest);
    EXPECT_EQ(f.loggedIn, 0);
    EXPECT_TRUE(f.messages.Shown().empty());
    // Remember was ticked, yet the dropped answer wrote nothing.
    EXPECT_FALSE(f.IniExists());
    EXPECT_EQ(f.state.permissionLevel, 0);
    EXPECT_TRUE(window->isVisible());
    FlushDeletes();
    EXPECT_EQ(window->Splash(), nullptr);

    // The next attempt of the same window counts again.
    window->StartLogin();
    window->OnLoginTimer();
    EXPECT_EQ(f.loggedIn, 1);
}
