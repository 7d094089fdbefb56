#pragma once
// The program's start-up: the ports, the process-wide context (login state, order store and its
// lock), then the start window, the event loop, and a bounded wait for running order workers so
// that no day-file save is cut short at exit.
//
// Until the login window arrives the start window is the main window itself, opened as after a
// local login.

#include "app/AppContext.h"

#include <chrono>
#include <filesystem>
#include <memory>

class QApplication;

namespace lanjie {

class MainWindow;

// Fills the login state as a local login (本地登录) does.
void FillLocalLogin(LoginState& login);

class StartUp
{
public:
    explicit StartUp(std::filesystem::path programFolder);
    ~StartUp();

    AppContext& Context() { return *m_context; }

    // Opens the start window; returns the main window it opened (owned by StartUp).
    MainWindow* OpenStartWindow();
    // Runs the event loop until the last window has closed; the process exit code.
    int Run(QApplication& app);

    static constexpr std::chrono::seconds kWorkerWaitAtExit{10};

private:
    struct Ports;
    std::unique_ptr<Ports> m_ports;
    std::unique_ptr<ConfigFiles> m_config;
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<MainWindow> m_mainWindow;
};

} // namespace lanjie
