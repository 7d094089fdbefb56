#pragma once
// The program's start-up: the ports, the process-wide context (login state, order store and its
// lock), the glyph surface, the voice box and its call handling, then the login window as the
// start window; after the event loop a bounded wait for running order workers so that no
// day-file save is cut short.
//
// One copy per program folder: a second start over the same folder tells "岚捷平台已在运行",
// brings the first copy to the front and ends. Closing the main window ends the program: every
// other window (history, dispatch, about, voicemail, ...) closes with it. The close gives the
// outside peers (chat service, webhooks) a bounded moment only, and the display port is let go
// before the folder's lock, so a copy started at once finds both free.

#include "core/AppContext.h"

#include <QImage>
#include <chrono>
#include <filesystem>
#include <memory>

class QApplication;

namespace lanjie {

class CallHandler;
class DispatchNotices;
class DisplayLink;
class Gateway;
class LoginWindow;
class SingleInstance;
class MainWindow;
class PasswordProtection;
class WebService;
class WebServiceLoginRequester;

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
    LoginWindow* Login() const { return m_loginWindow.get(); }
    CallHandler* Calls() const { return m_calls.get(); }
    DisplayLink* Display() const { return m_display.get(); }
    Gateway* MessagingGateway() const { return m_gateway.get(); }
    DispatchNotices* Notices() const { return m_notices.get(); }

    // Runs the program: the start window, then the event loop until the main window (or, before
    // a login, the login window) has closed. The process exit code: 0, or 1 when another copy
    // already runs over this program folder.
    int Run(QApplication& app);

    static constexpr std::chrono::seconds kWorkerWaitAtExit{10};
    static constexpr int kAlreadyRunning = 1;

private:
    // The call handling's and the voice box's signals reach the main window from its making on.
    void ConnectTelephony(MainWindow& window);
    // The messaging gateway's reports reach the main window from its making on.
    void ConnectGateway(MainWindow& window);
    // The window the operator works in now comes to the front.
    void BringToFront();
    // After the main window has closed: every other window closes and the event loop ends.
    static void EndProgram();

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
    std::unique_ptr<DisplayLink> m_display;
    std::unique_ptr<Gateway> m_gateway;
    std::shared_ptr<DispatchNotices> m_notices;
    std::unique_ptr<SingleInstance> m_instance;
    bool m_loggedIn = false;
    std::unique_ptr<LoginWindow> m_loginWindow;
    std::unique_ptr<MainWindow> m_mainWindow;
};

} // namespace lanjie
