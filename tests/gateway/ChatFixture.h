#pragma once
// The whole program (StartUp, main window) in a program folder as the build leaves it, pointed at
// the messaging service simulator on loopback, logged in locally with full rights: the set-up of
// the gateway's road tests. The timers' ticks are handed to the window's own handlers, so no test
// waits out 1, 2 or 5 seconds.

#include "ChatSimulator.h"
#include "app/MainWindow.h"
#include "app/StartUp.h"
#include "common/Patience.h"
#include "common/ProgramRun.h"
#include "core/Settings.h"
#include "gateway/DispatchNotices.h"
#include "gateway/Gateway.h"
#include "platform/GbkQt.h"
#include "ui/RollUpMenu.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lanjie::test {

class ChatFixture : public ::testing::Test
{
protected:
    explicit ChatFixture(chat::SimOptions options = PollHold(3000)) : sim(options)
    {
        port = sim.Start();
        ConfigFiles config(folder.Path());
        WriteSetting(config, setting::kMessagingLoginHost, Text(sim.Base()));
        WriteSetting(config, setting::kMessagingQrHost, Text(sim.Base()));
        WriteSetting(config, setting::kMessagingScheme, Text(options.certFile.empty() ? "http" : "https"));
        if (!options.certFile.empty())
            WriteSetting(config, setting::kServerCaBundle, Text(std::string(LANJIE_TEST_DATA) + "/tls/test-ca.pem"));
        // No department web service here: requests to it fail at once.
        WriteSetting(config, setting::kServerAddress, Text("http://127.0.0.1:9"));
        startUp = std::make_unique<StartUp>(folder.Path(), folder.KeyFile());
        FillLocalLogin(startUp->Context().login);
        main = startUp->OpenMainWindow();
        gateway = startUp->MessagingGateway();
        QObject::connect(gateway, &Gateway::StatusText, [this](const QString& text) {
            std::lock_guard lock(mutex);
            statusTexts.push_back(text);
        });
        // What the operator must act on: the gateway's and the dispatch notices' red texts.
        auto alert = [this](const QString& text) {
            std::lock_guard lock(mutex);
            alerts.push_back(text);
        };
        QObject::connect(gateway, &Gateway::StatusAlert, alert);
        QObject::connect(startUp->Notices(), &DispatchNotices::StatusAlert, alert);
        QObject::connect(startUp->Notices(), &DispatchNotices::StatusText, [this](const QString& text) {
            std::lock_guard lock(mutex);
            noticeTexts.push_back(text);
        });
        // The start-up load ends by writing the network state on the status line, the line the
        // gateway writes too; on a busy machine that can come after the gateway's first text.
        startUp->Context().workers.WaitAll(kPatience);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    ~ChatFixture() override
    {
        if (main && main->isVisible())
            main->close();
        startUp->Context().workers.WaitAll(kPatience);
        QCoreApplication::processEvents();
        startUp.reset();
        sim.Stop();
    }

    static chat::SimOptions PollHold(int ms)
    {
        chat::SimOptions options;
        options.pollHold = std::chrono::milliseconds(ms);
        return options;
    }

    AppContext& Ctx() { return startUp->Context(); }

    void ClickMenu(const QString& caption)
    {
        RollUpMenu* menu = main->Menu();
        for (int g = 0; g < menu->GroupCount(); ++g)
            for (int i = 0; i < menu->ItemCount(g); ++i)
                if (menu->ItemCaption(g, i) == caption) {
                    menu->ItemButton(g, i)->click();
                    return;
                }
        ADD_FAILURE() << "no menu item " << caption.toStdString();
    }

    void ClickPictureBox() { QTest::mouseClick(main->PictureBox(), Qt::LeftButton); }

    std::vector<QString> StatusTexts()
    {
        std::lock_guard lock(mutex);
        return statusTexts;
    }
    bool StatusSaid(const QString& text)
    {
        for (const QString& t : StatusTexts())
            if (t == text)
                return true;
        return false;
    }
    // The gateway said it. The status line is shared with the network state, which the start-up
    // load and every request to the department service may write at any moment, so the label
    // itself is no witness of the gateway's texts.
    bool WaitStatus(const QString& text, int ms = kPatienceMs)
    {
        return QTest::qWaitFor([&] { return StatusSaid(text); }, ms);
    }
    bool WaitAlert(const QString& text, int ms = kPatienceMs)
    {
        return QTest::qWaitFor(
            [&] {
                std::lock_guard lock(mutex);
                return std::find(alerts.begin(), alerts.end(), text) != alerts.end();
            },
            ms);
    }
    std::vector<QString> Alerts()
    {
        std::lock_guard lock(mutex);
        return alerts;
    }
    std::vector<QString> NoticeTexts()
    {
        std::lock_guard lock(mutex);
        return noticeTexts;
    }
    // The start timer running at `interval`, as the window shows it.
    bool WaitStartTimer(int interval)
    {
        QTimer* t = main->GatewayStartTimer();
        return QTest::qWaitFor([&] { return t->isActive() && t->interval() == interval; }, kPatienceMs);
    }
    // The window's start timer ticks (its handler, without waiting the interval out).
    void TickStartTimer() { main->OnGatewayStartTimer(); }

    // 登录微信, scan, confirm, initialisation and the first receive request.
    void LogIn()
    {
        ClickMenu(QStringLiteral("登录微信"));
        ASSERT_TRUE(WaitStartTimer(kGatewayCodeShownMs));
        sim.Scan();
        TickStartTimer();
        ASSERT_TRUE(WaitStartTimer(kGatewayScannedMs));
        sim.Confirm();
        TickStartTimer();
        StartReceiving();
    }
    void StartReceiving()
    {
        QTimer* sync = main->GatewaySyncTimer();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sync->isActive(); }, kPatienceMs));
        EXPECT_EQ(sync->interval(), kGatewaySyncDelayMs);
        const std::size_t before = sim.SyncSids().size();
        main->OnGatewaySyncTimer();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sim.SyncSids().size() > before; }, kPatienceMs));
    }
    bool WaitSent(std::size_t count, int ms = kPatienceMs)
    {
        return QTest::qWaitFor([&] { return sim.Sent().size() >= count; }, ms);
    }

    chat::ChatSimulator sim;
    int port = -1;
    ProgramFolder folder;
    std::unique_ptr<StartUp> startUp;
    MainWindow* main = nullptr;
    Gateway* gateway = nullptr;
    std::mutex mutex;
    std::vector<QString> statusTexts;
    std::vector<QString> alerts;
    std::vector<QString> noticeTexts;
};

} // namespace lanjie::test
