#include "app/LoginWindow.h"

#include "app/LoginRequester.h"
#include "app/PasswordProtection.h"
#include "app/SplashWindow.h"
#include "app/WindowArt.h"
#include "core/ConfigFiles.h"
#include "core/LoginState.h"
#include "core/Settings.h"
#include "platform/GbkQt.h"
#include "platform/MessageBoxes.h"
#include "ui/ImageButton.h"
#include "ui/Transparent.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace lanjie {

namespace {

const Text kTrue = "真"_gbk;
const Text kFalse = "假"_gbk;
const Text kUnitSuffix = Text::Ascii(";<br></html>");
constexpr std::size_t kReplyFields = 6;
const QString kUnreachable = QStringLiteral("无法连接服务器，请检查网络或使用本地登录");
const QString kPasswordUnreadable = QStringLiteral("记住的密码已无法读取，自动登录已取消，请重新输入密码");

QLineEdit* MakeEditBox(QWidget* parent, const char* name, QRect geometry)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(geometry);
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun")});
    font.setPixelSize(21);
    font.setWeight(QFont::Bold);
    box->setFont(font);
    box->setTextMargins(0, 0, 0, 0);
    return box;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, QRect geometry, const QString& text)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(geometry);
    return box;
}

} // namespace

LoginWindow::LoginWindow(ConfigFiles& config, MessageBoxes& messages, LoginState& login, LoginRequester& requester,
                         PasswordProtection& passwords, const QImage& glyphs, QWidget* parent)
    : QWidget(parent), m_config(config), m_messages(messages), m_login(login), m_requester(requester),
      m_passwords(passwords), m_folder(config.ProgramFolder()),
      m_background(LoadPicture(m_folder, art::kLoginBackground))
{
    setObjectName(QStringLiteral("loginWindow"));
    setWindowTitle(QStringLiteral("岚捷平台"));
    setFixedSize(kWidth, kHeight);

    m_title = MakeTitleLabel(this, QRect(95, 16, 328, 64));
    m_account = MakeEditBox(this, "accountBox", QRect(198, 126, 154, 24));
    m_password = MakeEditBox(this, "passwordBox", QRect(198, 168, 154, 21));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }")); // "*"
    m_remember = MakeCheckBox(this, "rememberBox", QRect(97, 202, 88, 24), QStringLiteral("记住密码"));
    m_auto = MakeCheckBox(this, "autoBox", QRect(233, 202, 88, 24), QStringLiteral("自动登录"));
    m_local = MakeCheckBox(this, "localBox", QRect(345, 202, 88, 24), QStringLiteral("本地登录"));
    m_loginButton = new ImageButton(LoadPicture(m_folder, art::kLoginButton), QStringLiteral("登陆"), this);
    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    m_loginButton->setGeometry(390, 119, 80, 80);

    m_loginTimer = new QTimer(this);
    m_loginTimer->setObjectName(QStringLiteral("loginTimer"));
    m_autoLoginTimer = new QTimer(this);
    m_autoLoginTimer->setObjectName(QStringLiteral("autoLoginTimer"));
    connect(m_loginTimer, &QTimer::timeout, this, &LoginWindow::OnLoginTimer);
    connect(m_autoLoginTimer, &QTimer::timeout, this, &LoginWindow::OnAutoLoginTimer);
    connect(m_loginButton, &ImageButton::clicked, this, &LoginWindow::StartLogin);
    connect(m_password, &QLineEdit::returnPressed, this, &LoginWindow::StartLogin);

    // The check boxes are drawn over the picture in white; the edit boxes are asked too, but an
    // edit box is not a kind that can be drawn transparently and keeps its own look.
    MakeTransparent(m_remember, glyphs, 0, 0, true, 0xFFFFFF);
    MakeTransparent(m_auto, glyphs, 0, 0, false, 0xFFFFFF);
    MakeTransparent(m_local, glyphs, 0, 0, false, 0xFFFFFF);
    MakeTransparent(m_account, glyphs, 0, 0, false, 0x000000);
    MakeTransparent(m_password, glyphs, 0, 0, false, 0x000000);

    LoadRemembered();
}

LoginWindow::~LoginWindow() = default;

SplashWindow* LoginWindow::Splash() const
{
    return m_splash;
}

void LoginWindow::paintEvent(QPaintEvent*)
{
    PaintBackground(*this, m_background);
}

void LoginWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        emit Closed();
}

void LoginWindow::LoadRemembered()
{
    m_account->setText(Gbk::toQString(ReadStoredSetting(m_config, setting::kLoginUser)));

    const Text stored = ReadStoredSetting(m_config, setting::kLoginPassword);
    if (!stored.Empty()) {
        // A protected value this user's key cannot open is as good as none: the box stays empty.
        if (const auto password = m_passwords.Reveal(stored); password && !password->Empty()) {
            m_password->setText(Gbk::toQString(*password));
            m_remember->setChecked(true);
        }
    }

    m_password->setFocus();

    if (ReadStoredSetting(m_config, setting::kLoginAuto) == kTrue) {
        if (m_password->text().isEmpty()) {
            // An automatic login without a password would only say "密码不得为空！" at every start
            // (another OS account, a lost key file, a password that could not be stored): it is
            // switched off, and the operator is told once, when the window is up.
            WriteSetting(m_config, setting::kLoginAuto, kFalse);
            QTimer::singleShot(0, this, [this] {
                m_messages.Show(this, QStringLiteral("提示"), kPasswordUnreadable, MessageIcon::Information);
                m_password->setFocus();
            });
            return;
        }
        m_remember->setChecked(true);
        m_auto->setChecked(true);
        m_autoLoginTimer->start(kAutoLoginMs);
    }
}

void LoginWindow::StartLogin()
{
    if (m_local->isChecked()) {
        LocalLogin();
        return;
    }
    m_loginTimer->start(kLoginMs);
    ShowSplash();
}

void LoginWindow::LocalLogin()
{
    // Account and password are not looked at and nothing is written.
    FillLocalLogin(m_login);
    emit LoggedIn();
    close();
}

void LoginWindow::OnAutoLoginTimer()
{
    m_autoLoginTimer->stop();
    m_loginTimer->start(kLoginMs);
    ShowSplash();
}

void LoginWindow::ShowSplash()
{
    if (!m_splash) {
        m_splash = new SplashWindow(m_folder, this);
        m_splash->setAttribute(Qt::WA_DeleteOnClose);
        m_splash->setWindowModality(Qt::ApplicationModal);
        connect(m_splash, &SplashWindow::Cancelled, this, [this] {
            ++m_attempt;
            m_autoLoginTimer->stop();
            m_loginTimer->stop();
        });
    }
    m_splash->move(geometry().topLeft());
    m_splash->show();
}

void LoginWindow::Refuse(const QString& message, QWidget* focus)
{
    m_loginTimer->stop();
    QWidget* over = m_splash ? static_cast<QWidget*>(m_splash) : this;
    m_messages.Show(over, QStringLiteral("警告"), message, MessageIcon::Warning);
    // The refusal ends the attempt: the login window is usable again at once, as after 取消登录.
    if (m_splash) {
        m_splash->StopProgress();
        m_splash->close();
    }
    if (focus)
        focus->setFocus();
}

void LoginWindow::OnLoginTimer()
{
    // One check per attempt. The request may keep the windows running while it waits (painting,
    // timers, the splash's 取消登录), so the timer must not fire into it a second time.
    m_loginTimer->stop();

    const Text account = Gbk::fromQString(m_account->text());
    if (account.Empty()) {
        Refuse(QStringLiteral("账号不得为空！"), m_account);
        return;
    }

    const Text password = Gbk::fromQString(m_password->text());
    const quint64 attempt = m_attempt;
    const QPointer<LoginWindow> alive(this);
    const LoginAnswer answer = m_requester.RequestLogin(account, password);
    if (!alive || attempt != m_attempt)
        return; // cancelled while the service was asked: the answer no longer counts
    const Text& reply = answer.reply;
    if (!reply.Contains(account)) {
        // "账号不存在！" only when the service said so; no answer at all is no verdict on the account.
        Refuse(answer.unreachable ? kUnreachable : QStringLiteral("账号不存在！"), m_account);
        return;
    }

    // A reply that names the account but lacks a field is no account record either.
    const std::vector<Text> fields = reply.Split(Text::Ascii("~"));
    if (fields.size() < kReplyFields) {
        Refuse(QStringLiteral("账号不存在！"), m_account);
        return;
    }

    if (password.Empty()) {
        Refuse(QStringLiteral("密码不得为空！"), m_password);
        return;
    }
    if (password != fields[2]) {
        // Ready to type the password again.
        m_password->selectAll();
        Refuse(QStringLiteral("密码错误！"), m_password);
        return;
    }

    // Out of range reads as some level other than 2: view only, never full rights by overflow.
    const long long level = std::clamp<long long>(fields[3].ToInt(), INT_MIN, INT_MAX);
    m_login.permissionLevel = level == 0 ? 2 : static_cast<int>(level);
    m_login.campus = fields[4];
    m_login.unit = fields[5].Replaced(kUnitSuffix, Text());

    const bool remember = m_remember->isChecked();
    WriteSetting(m_config, setting::kLoginUser, account);
    // Never in the clear: when it cannot be protected it is not remembered at all.
    const Text stored = remember ? m_passwords.Protect(password).value_or(Text()) : Text();
    WriteSetting(m_config, setting::kLoginPassword, stored);
    // Automatic only with a password to log in with.
    WriteSetting(m_config, setting::kLoginAuto, m_auto->isChecked() && remember && !stored.Empty() ? kTrue : kFalse);

    m_login.operatorName = fields[1];
    m_requester.LoggedIn(account, password);

    if (m_splash) {
        m_splash->StopProgress();
        m_splash->close();
    }
    emit LoggedIn();
    m_loginTimer->stop();
    close();
}

} // namespace lanjie
