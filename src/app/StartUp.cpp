#include "app/StartUp.h"

#include "app/LoginWindow.h"
#include "app/MainWindow.h"
#include "app/PasswordProtection.h"
#include "app/SubsystemHooks.h"
#include "app/WebServiceLoginRequester.h"
#include "orders/WebService.h"
#include "platform/Clock.h"
#include "platform/PulseSystemVolume.h"
#include "platform/QtMessageBoxes.h"
#include "platform/QtNetworkStatus.h"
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
    QtNetworkStatus network;
    PulseSystemVolume volume;
    QtPrinter printer;
};

void FillLocalLogin(LoginState& login)
{
    login.permissionLevel = 2;
    login.operatorName = "本地服务"_gbk;
    login.localLogin = true;
}

StartUp::StartUp(std::filesystem::path programFolder, std::filesystem::path passwordKeyFile)
    : m_config(std::make_unique<ConfigFiles>(programFolder)), m_ports(std::make_unique<Ports>(*m_config))
{
    // The login state starts at its initial values; the order store and its lock come with it.
    m_context.reset(new AppContext{programFolder, *m_config, LoginState{}, m_ports->clock, m_ports->sound,
                                   m_ports->messages, m_ports->network, m_ports->volume, m_ports->printer});
    m_glyphs = LoadGlyphSurface(programFolder);
    m_passwords = std::make_unique<PasswordProtection>(passwordKeyFile.empty() ? PasswordProtection::DefaultKeyFile()
                                                                               : passwordKeyFile);
    m_web = std::make_unique<WebService>(*m_config);
    m_loginRequester = std::make_unique<WebServiceLoginRequester>(*m_web);

    m_voiceBox = std::make_unique<VoiceBox>(*m_config, m_ports->messages, m_context->mainWindow.attendant);
    m_context->voiceBox = m_voiceBox.get();
    m_calls = std::make_unique<CallHandler>(*m_voiceBox, m_ports->sound, m_ports->volume, m_ports->clock,
                                            m_context->mainWindow.attendant, m_context->mainWindow.caller,
                                            programFolder);
    InstallSubsystemHooks(*m_context);
    ConnectTelephony();
}

StartUp::~StartUp()
{
    m_loginWindow.reset();
    m_mainWindow.reset();
    m_calls.reset();
    m_voiceBox.reset();
    m_context.reset();
}

void StartUp::ConnectTelephony()
{
    AppContext& ctx = *m_context;
    // The call handling (which listens to the box itself) never touches a window: it asks the
    // main window through its hooks, which do nothing until the main window exists.
    QObject::connect(m_calls.get(), &CallHandler::CallerNumberArrived, m_calls.get(), [&ctx](const QString& number) {
        if (ctx.hooks.insertPendingCall)
            ctx.hooks.insertPendingCall(number);
    });
    QObject::connect(m_calls.get(), &CallHandler::StartIntakeTimer, m_calls.get(), [&ctx](int) {
        if (ctx.hooks.startIntakeTimer)
            ctx.hooks.startIntakeTimer();
    });
    QObject::connect(m_calls.get(), &CallHandler::StartVoicemailTimer, m_calls.get(), [&ctx](int) {
        if (ctx.hooks.startVoicemailTimer)
            ctx.hooks.startVoicemailTimer();
    });
    QObject::connect(m_voiceBox.get(), &VoiceBox::PhoneStateCheckFailed, m_voiceBox.get(), [&ctx] {
        if (ctx.hooks.setClockText)
            ctx.hooks.setClockText(QStringLiteral("电话状态检测失败"));
    });
}

LoginWindow* StartUp::OpenStartWindow()
{
    m_loginWindow = std::make_unique<LoginWindow>(*m_config, m_ports->messages, m_context->login, *m_loginRequester,
                                                  *m_passwords, m_glyphs);
    QObject::connect(m_loginWindow.get(), &LoginWindow::LoggedIn, m_loginWindow.get(), [this] {
        // The login window closes itself after this signal; the main window takes over.
        QTimer::singleShot(0, [this] { OpenMainWindow(); });
    });
    m_loginWindow->show();
    return m_loginWindow.get();
}

MainWindow* StartUp::OpenMainWindow()
{
    if (!m_mainWindow) {
        m_mainWindow = std::make_unique<MainWindow>(*m_context);
        m_mainWindow->show();
    }
    return m_mainWindow.get();
}

int StartUp::Run(QApplication& app)
{
    OpenStartWindow();
    app.exec();
    if (!m_context->workers.WaitAll(kWorkerWaitAtExit)) {
        // A worker is stuck (a network call that will not end): leave without tearing down what
        // it still uses. Its save, if any, already happened or cannot happen now.
        std::_Exit(0);
    }
    return 0;
}

} // namespace lanjie
