// Every menu item does what its caption says, through the program's own wiring: the action rides
// on the item, so a caption inserted anywhere in the table shifts nothing.

#include "common/ContextFixture.h"
#include "app/MainWindow.h"
#include "app/SubsystemHooks.h"
#include "core/Settings.h"
#include "ui/RollUpMenu.h"
#include "common/LoopbackServer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using namespace lanjie;

namespace {

// Waiting for workers and draining events is done twice, so events posted by finished work, and
// work those events start, are both through before the test inspects windows, sounds or requests.
void Settle(test::ContextFixture& f)
{
    for (int round = 0; round < 2; ++round) {
        f.WaitForWorkers();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
}

// The visible top-level windows that were not there before.
std::vector<QPointer<QWidget>> NewWindows(const QWidgetList& before)
{
    std::vector<QPointer<QWidget>> windows;
    // Only visible windows absent from the snapshot count, so windows open before the click never
    // show up here.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!before.contains(w) && w->isVisible())
            windows.emplace_back(w);
    return windows;
}

} // namespace

TEST(MainMenuTest, EveryCaptionOpensWhatItSays)
{
    test::ContextFixture f;
    // Every request gets an empty reply; the server keeps count of requests and the last one for
    // the checks below.
    test::LoopbackServer server([](const test::RecordedRequest&) { return test::HttpReply(""); });
    WriteSetting(f.config, setting::kServerAddress, Text::Ascii(server.Base()));
    InstallSubsystemHooks(*f.ctx);
    f.ctx->login.permissionLevel = 2;
    // With local login, the only request to the server should be the one the synchronisation item
    // starts.
    f.ctx->login.localLogin = true; // no synchronisation but the one the menu starts
    MainWindow main(*f.ctx);
    main.show();
    Settle(f);

    // Caption → the window it opens (class name), for every item wired today.
    const std::map<QString, std::string> opens = {
        {QStringLiteral("历史记录"), "lanjie::HistoryWindow"},
        {QStringLiteral("项目操作"), "lanjie::ItemAddWindow"},
        {QStringLiteral("人员操作"), "lanjie::PersonnelWindow"},
        {QStringLiteral("位置操作"), "lanjie::LocationAddWindow"},
        {QStringLiteral("电话转接"), "lanjie::ForwardingWindow"},
        {QStringLiteral("留言列表"), "lanjie::VoicemailWindow"},
        {QStringLiteral("关于"), "lanjie::AboutWindow"},
        {QStringLiteral("工单结算"), "lanjie::SettlementWindow"},
        {QStringLiteral("耗材管理"), "lanjie::ConsumablesWindow"},
        {QStringLiteral("绩效审核"), "lanjie::PerformanceWindow"},
    };
    // Windows still to be built: their items open nothing yet.
    const std::set<QString> notYet = {QStringLiteral("登录微信")};

    // ASSERT stops the test here, since every step below uses the menu.
    auto* menu = main.findChild<RollUpMenu*>(QStringLiteral("rollUpMenu"));
    ASSERT_NE(menu, nullptr);
    std::set<QString> seen;
    bool synchronised = false;
    for (int g = 0; g < menu->GroupCount(); ++g) {
        for (int i = 0; i < menu->ItemCount(g); ++i) {
            const QString caption = menu->ItemCaption(g, i);
            SCOPED_TRACE(caption.toStdString());
            // The action is read from the item itself, so the checks tie each caption to the
            // action it carries and not to its place in the table.
            const auto action = menu->ItemData(g, i).value<MenuAction>();
            // Items with an empty caption must carry no action and are never clicked.
            if (caption.isEmpty()) {
                EXPECT_EQ(action, MenuAction::None);
                continue;
            }
            // Snapshots are taken before the click, so only windows, sounds and requests caused by
            // this item are counted.
            const QWidgetList before = QApplication::topLevelWidgets();
            const std::size_t sounds = f.sound.Played().size();
            const std::size_t requests = server.Count();
            menu->ItemButton(g, i)->click();
            Settle(f);
            const auto windows = NewWindows(before);

            if (caption == QStringLiteral("总记录")) {
                // The synchronisation ran (even under local login): one download, then the
                // prompt sound.
                EXPECT_EQ(action, MenuAction::Synchronise);
                // ASSERT because Last() below must be the request this click sent.
                ASSERT_EQ(server.Count(), requests + 1);
                EXPECT_NE(server.Last().RequestLine().find("/dtzx/sjtb.php"), std::string::npos);
                EXPECT_EQ(f.sound.Played().size(), sounds + 1);
                EXPECT_TRUE(windows.empty());
                synchronised = true;
            } else if (const auto it = opens.find(caption); it != opens.end()) {
                ASSERT_EQ(windows.size(), 1u);
                EXPECT_EQ(std::string(windows[0]->metaObject()->className()), it->second);
                // A null parent means the window opens on its own and not inside the main window.
                EXPECT_EQ(windows[0]->parentWidget(), nullptr);
                seen.insert(caption);
            } else {
                EXPECT_TRUE(windows.empty());
                EXPECT_EQ(f.sound.Played().size(), sounds);
                EXPECT_EQ(server.Count(), requests);
                // Items still to be built must already carry an action, yet open nothing; every
                // other unmapped caption must carry none.
                if (notYet.contains(caption))
                    EXPECT_NE(action, MenuAction::None);
                else
                    EXPECT_EQ(action, MenuAction::None);
            }
            // QPointer turns null once a window is deleted, so windows gone on their own are
            // skipped.
            for (const auto& w : windows)
                if (w)
                    w->close();
            Settle(f);
            // Windows deleted later by the event loop are destroyed before the next item is
            // clicked.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    EXPECT_TRUE(synchronised);
    // Every caption in the table was met and opened its window.
    EXPECT_EQ(seen.size(), opens.size());
}
