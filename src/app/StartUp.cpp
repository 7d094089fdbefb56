#include "app/StartUp.h"

#include "app/MainWindow.h"
#include "platform/Clock.h"
#include "platform/QtMessageBoxes.h"
#include "platform/QtNetworkStatus.h"
#include "platform/QtSoundPlayer.h"
#include "platform/SystemVolume.h"

#include <QApplication>
#include <cstdlib>

namespace lanjie {

namespace {
// Stands in until the telephony brings the real volume commands.
class NoSystemVolume final : public SystemVolume
{
public:
    void ToggleMute() override {}
    void VolumeUp() override {}
};
} // namespace

struct StartUp::Ports
{
    SystemClock clock;
    QtSoundPlayer sound;
    QtMessageBoxes messages;
    QtNetworkStatus network;
    NoSystemVolume volume;
};

void FillLocalLogin(LoginState& login)
{
    login.permissionLevel = 2;
    login.operatorName = "本地服务"_gbk;
    login.localLogin = true;
}

StartUp::StartUp(std::filesystem::path programFolder)
    : m_ports(std::make_unique<Ports>()), m_config(std::make_unique<ConfigFiles>(programFolder))
{
    // The login state starts at its initial values; the order store and its lock come with it.
    m_context.reset(new AppContext{programFolder, *m_config, LoginState{}, m_ports->clock, m_ports->sound,
                                   m_ports->messages, m_ports->network, m_ports->volume});
}

StartUp::~StartUp()
{
    m_mainWindow.reset();
    m_context.reset();
}

MainWindow* StartUp::OpenStartWindow()
{
    FillLocalLogin(m_context->login);
    m_mainWindow = std::make_unique<MainWindow>(*m_context);
    m_mainWindow->show();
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
