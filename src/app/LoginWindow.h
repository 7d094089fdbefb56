#pragma once
// The start window: account and password checked against the department's web service, a
// remembered (protected) password, automatic login, and a local login without the service.
//
// A successful login fills the login state, writes "系统配置" / "用户", "密码", "自动", emits
// LoggedIn() and closes the window; whoever started the program opens the main window on that
// signal. Refusals are told in a "警告" box while the splash stays up until 取消登录; a service
// that cannot be reached is told as such, not as an unknown account.
//
// "自动" is stored only together with a password. A remembered automatic login whose password
// cannot be read back is switched off and the operator told once.

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <filesystem>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTimer;

namespace lanjie {

class ConfigFiles;
class ImageButton;
class LoginRequester;
class MessageBoxes;
class PasswordProtection;
class SplashWindow;
struct LoginState;

class LoginWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 519;
    static constexpr int kHeight = 306;
    static constexpr int kAutoLoginMs = 1000;
    static constexpr int kLoginMs = 2000;

    LoginWindow(ConfigFiles& config, MessageBoxes& messages, LoginState& login, LoginRequester& requester,
                PasswordProtection& passwords, const QImage& glyphs, QWidget* parent = nullptr);
    ~LoginWindow() override;

    QLineEdit* AccountBox() const { return m_account; }
    QLineEdit* PasswordBox() const { return m_password; }
    QCheckBox* RememberBox() const { return m_remember; }
    QCheckBox* AutoBox() const { return m_auto; }
    QCheckBox* LocalBox() const { return m_local; }
    ImageButton* LoginButton() const { return m_loginButton; }
    QTimer* LoginTimer() const { return m_loginTimer; }
    QTimer* AutoLoginTimer() const { return m_autoLoginTimer; }
    // The splash while it is open, else null.
    SplashWindow* Splash() const;

    // The login button (and Enter in the password box).
    void StartLogin();
    // The timers' handlers; tests call them instead of waiting.
    void OnAutoLoginTimer();
    void OnLoginTimer();

signals:
    void LoggedIn();
    // The window has closed, after a login or without one.
    void Closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void LoadRemembered();
    void ShowSplash();
    void Refuse(const QString& message, QWidget* focus);
    void LocalLogin();

    ConfigFiles& m_config;
    MessageBoxes& m_messages;
    LoginState& m_login;
    LoginRequester& m_requester;
    PasswordProtection& m_passwords;
    std::filesystem::path m_folder;
    QPixmap m_background;

    QLabel* m_title;
    QLineEdit* m_account;
    QLineEdit* m_password;
    QCheckBox* m_remember;
    QCheckBox* m_auto;
    QCheckBox* m_local;
    ImageButton* m_loginButton;
    QTimer* m_loginTimer;
    QTimer* m_autoLoginTimer;
    QPointer<SplashWindow> m_splash;
    quint64 m_attempt = 0; // moves on at each cancel, so a late answer is dropped
};

} // namespace lanjie
