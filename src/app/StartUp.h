#pragma once
// The program's start-up: the ports, the process-wide context (login state, order store and its
// lock), the glyph surface, the voice box and its call handling, then the login window as the
// start window; after the event loop a bounded wait for running order workers so that no
// day-file save is cut short.

#include "core/AppContext.h"

#include <QImage>
#include <chrono>
#include <filesystem>
#include <memory>

class QApplication;

namespace lanjie {

class CallHandler;
class LoginWindow;
class MainWindow;
class PasswordProtection;
class WebService;
class WebServiceLoginRequester;

// Fills the login state as a local login (本地登录) does.
void FillLocalLogin(LoginState& login);

class StartUp
{
public:
    // `passwordKeyFile` empty: the user's own key file.
    explicit StartUp(std::filesystem::path programFolder, std::filesystem::path passwordKeyFile = {});
    ~StartUp();

    AppContext& Context() { return *m_context; }

    // The start window: the login window. A successful or local login opens the main window.
    LoginWindow* OpenStartWindow();
    // The main window for the login state in force (owned by StartUp; only one is ever made).
    MainWindow* OpenMainWindow();
    MainWindow* Main() const { return m_mainWindow.get(); }
    CallHandler* Calls() const { return m_calls.get(); }

    // Runs the event loop until the last window has closed; the process exit code.
    int Run(QApplication& app);

    static constexpr std::chrono::seconds kWorkerWaitAtExit{10};

private:
    void ConnectTelephony();

    struct Ports;
    std::unique_ptr<ConfigFiles> m_config;
    std::unique_ptr<Ports> m_ports;
    std::unique_ptr<AppContext> m_context;
    QImage m_glyphs;
    std::unique_ptr<PasswordProtection> m_passwords;
    std::unique_ptr<WebService> m_web;
    std::unique_ptr<WebServiceLoginRequester> m_loginRequester;
    std::unique_ptr<VoiceBox> m_voiceBox;
    std::unique_ptr<CallHandler> m_calls;
    std::unique_ptr<LoginWindow> m_loginWindow;
    std::unique_ptr<MainWindow> m_mainWindow;
};

} // namespace lanjie
