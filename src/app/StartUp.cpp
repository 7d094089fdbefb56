#include "app/StartUp.h"

#include "app/LoginWindow.h"
#include "app/MainWindow.h"
#include "app/PasswordProtection.h"
#include "app/SingleInstance.h"
#include "app/SubsystemHooks.h"
#include "app/WebServiceLoginRequester.h"
#include "display/DisplayLink.h"
#include "gateway/DispatchNotices.h"
#include "gateway/Gateway.h"
#include "orders/WebService.h"
#include "platform/Clock.h"
#include "platform/NetworkStatus.h"
#include "platform/PulseSystemVolume.h"
#include "platform/QtMessageBoxes.h"
#include "platform/QtPrinter.h"
#include "platform/QtSoundPlayer.h"
#include "telephony/CallHandler.h"
#include "telephony/VoiceBox.h"
#include "ui/Transparent.h"

#include <QApplication>
#include <QTimer>
#include <cstdlib>

namespace lanjie {

struct StartUp::Ports
{
    explicit Ports(const ConfigFiles& config) : printer(config) {}

    SystemClock clock;
    QtSoundPlayer sound;
    QtMessageBoxes messages;
    NetworkStatus network;
    PulseSystemVolume volume;
    QtPrinter printer;
};

StartUp::StartUp(std::filesystem::path programFolder, std::filesystem::path passwordKeyFile)
    : m_config(std::make_unique<ConfigFiles>(programFolder)), m_ports(std::make_unique<Ports>(*m_config))
{
    // The login state starts at its initial values; the order store and its lock come with it.
    m_context.reset(new AppContext{programFolder, *m_config, LoginState{}, m_ports->clock, m_ports->sound,
                                   m_ports->messages, m_ports->network, m_ports->volume, m_ports->printer});
    m_glyphs = LoadGlyphSurface(programFolder);
    m_passwords = std::make_unique<PasswordProtection>(passwordKeyFile.empty() ? PasswordProtection::DefaultKeyFile()
                                                                               : passwordKeyFile);
    m_web = std::make_unique<WebService>(*m_config, &m_ports->network);
    m_loginRequester = std::make_unique<WebServiceLoginRequester>(*m_web);

    m_voiceBox = std::make_unique<VoiceBox>(*m_config, m_ports->messages, m_context->mainWindow.attendant);
    m_context->voiceBox = m_voiceBox.get();
    m_calls =
        std::make_unique<CallHandler>(*m_voiceBox, m_ports->sound, m_ports->volume, m_ports->clock,
                                      m_context->mainWindow.attendant, m_context->mainWindow.caller, programFolder);
    m_display = std::make_unique<DisplayLink>(*m_config);
    m_context->display = m_display.get();
    m_gateway = std::make_unique<Gateway>(*m_config, m_context->workers);
    m_context->gateway = m_gateway.get();
    m_notices = InstallSubsystemHooks(*m_context);
}

StartUp::~StartUp()
{
    m_instance.reset();
    m_loginWindow.reset();
    m_mainWindow.reset();
    m_calls.reset();
    m_voiceBox.reset();
    // Its receive loop is a worker the context waits for.
    if (m_gateway)
        m_gateway->Shutdown();
    // The notices' senders use the gateway.
    if (m_notices)
        m_notices->Stop();
    m_notices.reset();
    m_context.reset();
    // After the context, whose end waits for the workers that may still send a display line.
    m_display.reset();
    m_gateway.reset();
}

LoginWindow* StartUp::OpenStartWindow()
{
    m_loginWindow = std::make_unique<LoginWindow>(*m_config, m_ports->messages, m_context->login, *m_loginRequester,
                                                  *m_passwords, m_glyphs);
    QObject::connect(m_loginWindow.get(), &LoginWindow::LoggedIn, m_loginWindow.get(), [this] {
        // The login window closes itself after this signal; the main window takes over.
        m_loggedIn = true;
        QTimer::singleShot(0, [this] { OpenMainWindow(); });
    });
    // Closed without a login: nothing else is open, the program ends.
    QObject::connect(
        m_loginWindow.get(), &LoginWindow::Closed, m_loginWindow.get(),
        [this] {
            if (!m_loggedIn)
                EndProgram();
        },
        Qt::QueuedConnection);
    m_loginWindow->show();
    return m_loginWindow.get();
}

MainWindow* StartUp::OpenMainWindow()
{
    if (!m_mainWindow) {
        m_mainWindow = std::make_unique<MainWindow>(*m_context);
        ConnectTelephony(*m_mainWindow);
        // The display link listens from the main window on; its state shows on the window.
        QObject::connect(m_display.get(), &DisplayLink::StateChanged, m_mainWindow.get(),
                         &MainWindow::ShowDisplayState);
        m_display->Listen();
        ConnectGateway(*m_mainWindow);
        // Queued: the main window finishes its own close first.
        QObject::connect(m_mainWindow.get(), &MainWindow::Closed, m_mainWindow.get(), &StartUp::EndProgram,
                         Qt::QueuedConnection);
        m_mainWindow->show();
    }
    return m_mainWindow.get();
}

void StartUp::ConnectTelephony(MainWindow& window)
{
    // The call handling (which listens to the box itself) never touches a window; it runs on the
    // window thread, and queued it lets the window finish what it is doing first.
    QObject::connect(m_calls.get(), &CallHandler::CallerNumberArrived, &window, &MainWindow::InsertPendingCall,
                     Qt::QueuedConnection);
    QObject::connect(m_calls.get(), &CallHandler::StartIntakeTimer, &window, &MainWindow::StartIntakeTimer,
                     Qt::QueuedConnection);
    QObject::connect(m_calls.get(), &CallHandler::StartVoicemailTimer, &window, &MainWindow::StartVoicemailTimer,
                     Qt::QueuedConnection);
    QObject::connect(m_voiceBox.get(), &VoiceBox::PhoneStateCheckFailed, &window,
                     &MainWindow::ShowPhoneStateCheckFailed, Qt::QueuedConnection);
}

void StartUp::ConnectGateway(MainWindow& window)
{
    // The gateway reports from its worker threads.
    Gateway* gateway = m_gateway.get();
    QObject::connect(gateway, &Gateway::StatusText, &window, &MainWindow::ShowGatewayStatus, Qt::QueuedConnection);
    QObject::connect(gateway, &Gateway::Picture, &window, &MainWindow::ShowGatewayPicture, Qt::QueuedConnection);
    QObject::connect(gateway, &Gateway::DisplayText, &window, &MainWindow::ShowGatewayDisplayText,
                     Qt::QueuedConnection);
    QObject::connect(gateway, &Gateway::StartTimerInterval, &window, &MainWindow::SetGatewayStartTimer,
                     Qt::QueuedConnection);
    QObject::connect(gateway, &Gateway::SyncTimerInterval, &window, &MainWindow::SetGatewaySyncTimer,
                     Qt::QueuedConnection);
    QObject::connect(gateway, &Gateway::StatusAlert, &window, &MainWindow::ShowGatewayAlert, Qt::QueuedConnection);
    // The dispatch notices report from their senders.
    QObject::connect(m_notices.get(), &DispatchNotices::StatusAlert, &window, &MainWindow::ShowGatewayAlert,
                     Qt::QueuedConnection);
    QObject::connect(m_notices.get(), &DispatchNotices::StatusText, &window, &MainWindow::ShowGatewayStatus,
                     Qt::QueuedConnection);
}

void StartUp::EndProgram()
{
    // Windows opened without a parent (history, about, personnel, ...) would otherwise keep the
    // program running, still able to rewrite today's day file.
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}

void StartUp::BringToFront()
{
    QWidget* window = m_mainWindow ? static_cast<QWidget*>(m_mainWindow.get()) : m_loginWindow.get();
    if (!window || !window->isVisible())
        return;
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->raise();
    window->activateWindow();
}

int StartUp::Run(QApplication& app)
{
    m_instance = std::make_unique<SingleInstance>(m_context->programFolder);
    if (!m_instance->Acquire()) {
        m_instance->AskFirstToShow();
        m_ports->messages.Show(nullptr, QStringLiteral("提示"), QStringLiteral("岚捷平台已在运行"),
                               MessageIcon::Information);
        return kAlreadyRunning;
    }
    QObject::connect(m_instance.get(), &SingleInstance::ShowRequested, m_instance.get(), [this] { BringToFront(); });

    // The program ends when the main window (or the login window without a login) closes, not
    // when some window happens to be the last one on screen.
    app.setQuitOnLastWindowClosed(false);
    OpenStartWindow();
    app.exec();
    // The display port goes first: a copy started right after this one must find it free.
    m_display->Close();
    // Windows closed at the end go now, while everything they use still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!m_context->workers.WaitAll(kWorkerWaitAtExit)) {
        // A worker is stuck (a network call that will not end): leave without tearing down what
        // it still uses. Its save, if any, already happened or cannot happen now.
        std::_Exit(0);
    }
    // The folder is free for the next copy.
    m_instance.reset();
    return 0;
}

} // namespace lanjie
