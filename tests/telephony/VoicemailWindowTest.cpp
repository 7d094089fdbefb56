// The voicemail window: the attendant settings it shows and saves (and where they take effect),
// today's recordings it lists, and playback through the shared sound player.

#include "PhoneContext.h"
#include "common/ListText.h"

#include "telephony/CallHandler.h"
#include "telephony/VoicemailWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <memory>

using namespace lanjie;
using namespace lanjie::test;
namespace fs = std::filesystem;

namespace {

// Builds on PhoneContext; Messages is the "message" folder in the program folder, and Record
// writes a four-byte stub, which is all the window needs to list an entry.
struct VoicemailFixture : PhoneContext
{
    fs::path Messages() const { return f.Folder() / "message"; }
    void Record(const char8_t* name)
    {
        fs::create_directories(Messages());
        WriteFileBytes(Messages() / fs::path(name), "RIFF");
    }
    std::unique_ptr<VoicemailWindow> Window() { return std::make_unique<VoicemailWindow>(ctx); }

    static QStringList Entries(const VoicemailWindow& w) { return ListTexts(w.RecordingsList()); }
    // Sorts a copy, for comparisons where only the set of entries matters.
    static QStringList Sorted(QStringList l)
    {
        l.sort();
        return l;
    }
    // Reads the raw stored text of a key in the attendant section.
    Text Stored(const char* key) { return f.config.Read(ConfigFile::System, "智能客服"_gbk, Text::FromUtf8(key)); }
};

} // namespace

// --- the two settings --------------------------------------------------------------------------

TEST_F(VoicemailFixture, ChoicesShowTheSettingsInForceAndNothingForValuesOutsideTheirItems)
{
    struct Case
    {
        int ringCount;
        const char* ringItem; // "" = nothing selected
        int silenceValue;
        const char* silenceItem;
    };
    // Ring counts 1 to 9 select their own item; silence 400 and 500 both select "2", 100 selects
    // "1", 1800 selects "9", and 2000 or 0 select nothing.
    const Case cases[] = {
        {5, "5", 400, "2"},  {1, "1", 500, "2"}, {9, "9", 100, "1"},
        {12, "", 1800, "9"}, {0, "", 2000, ""},  {-3, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ringCount);
        ctx.mainWindow.attendant.ringCount = c.ringCount;
        ctx.mainWindow.attendant.silenceValue = c.silenceValue;
        auto w = Window();
        EXPECT_EQ(w->RingChoice()->currentText(), QString::fromUtf8(c.ringItem));
        // An index of -1 means nothing selected, exactly when the expected text is empty.
        EXPECT_EQ(w->RingChoice()->currentIndex() == -1, *c.ringItem == '\0');
        EXPECT_EQ(w->SilenceChoice()->currentText(), QString::fromUtf8(c.silenceItem));
        EXPECT_EQ(w->SilenceChoice()->currentIndex() == -1, *c.silenceItem == '\0');
    }
}

TEST_F(VoicemailFixture, SavedRingCountAnswersFromTheNextRingAndSilenceReachesTheDeviceAtTheNextStart)
{
    auto w = Window();
    w->RingChoice()->setCurrentIndex(2); // "3"
    QTest::mouseClick(w->RingSetButton(), Qt::LeftButton);
    w->SilenceChoice()->setCurrentIndex(3); // "4" carries 800
    QTest::mouseClick(w->SilenceSetButton(), Qt::LeftButton);

    EXPECT_EQ(Stored("响铃"), Text::Ascii("3"));
    EXPECT_EQ(Stored("静音"), Text::Ascii("800"));
    EXPECT_EQ(ctx.mainWindow.attendant.ringCount, 3);
    // A save changes both the stored text and the settings in memory, so no restart is needed.
    EXPECT_EQ(ctx.mainWindow.attendant.silenceValue, 800);
    const auto shown = f.messages.Shown();
    ASSERT_EQ(shown.size(), 2u);
    for (const auto& m : shown) {
        EXPECT_EQ(m.title, QStringLiteral("提示"));
        EXPECT_EQ(m.text, QStringLiteral("设置成功"));
        EXPECT_EQ(m.icon, MessageIcon::Information);
    }
    EXPECT_EQ(w->RingChoice()->currentText(), QStringLiteral("3"));
    EXPECT_EQ(w->SilenceChoice()->currentText(), QStringLiteral("4"));

    // The device is set up with the new silence value; the call handling answers on ring 3.
    ASSERT_TRUE(box.OpenVoiceBox());
    const auto setUp = sim.Log();
    EXPECT_NE(std::find(setUp.begin(), setUp.end(), "QNV_SetParam(0,35,800)"), setUp.end());
    CallHandler calls(box, f.sound, f.volume, f.clock, ctx.mainWindow.attendant, ctx.mainWindow.caller, f.Folder());
    // Line events reach the call handling the same way they reach the program.
    QObject::connect(&box, &VoiceBox::EventArrived, &calls, &CallHandler::HandleEvent);
    sim.Line("call 61234");
    // Cleared after the call so only what the rings cause is checked.
    sim.ClearLog();
    sim.Line("ring 2");
    // Nothing happens on ring 2; ring 3, the saved count, lifts the hook.
    EXPECT_TRUE(sim.Log().empty());
    sim.Line("ring 3");
    const auto answered = sim.Log();
    EXPECT_NE(std::find(answered.begin(), answered.end(), "QNV_SetDevCtrl(0,2,1)"), answered.end());
}

TEST_F(VoicemailFixture, AFailedWriteSaysSoAndRestoresTheChoiceToTheValueInForce)
{
    ctx.mainWindow.attendant.ringCount = 5;
    ctx.mainWindow.attendant.silenceValue = 400;
    auto w = Window();
    // A folder where the configuration file belongs cannot be replaced (root can still write
    // read-only files, so that would not do).
    fs::remove(f.config.PathOf(ConfigFile::System));
    fs::create_directories(f.config.PathOf(ConfigFile::System));

    // Choices "7" and "9" are picked, but the writes fail because the configuration file is now a
    // folder.
    w->RingChoice()->setCurrentIndex(6);
    QTest::mouseClick(w->RingSetButton(), Qt::LeftButton);
    w->SilenceChoice()->setCurrentIndex(8);
    QTest::mouseClick(w->SilenceSetButton(), Qt::LeftButton);

    // After a failed write the in-memory settings keep 5 and 400, and both choices return to the
    // items for them.
    EXPECT_EQ(ctx.mainWindow.attendant.ringCount, 5);
    EXPECT_EQ(ctx.mainWindow.attendant.silenceValue, 400);
    EXPECT_EQ(w->RingChoice()->currentText(), QStringLiteral("5"));
    EXPECT_EQ(w->SilenceChoice()->currentText(), QStringLiteral("2"));
    const auto shown = f.messages.Shown();
    ASSERT_EQ(shown.size(), 2u);
    for (const auto& m : shown) {
        EXPECT_EQ(m.title, QStringLiteral("提示"));
        EXPECT_EQ(m.text, QStringLiteral("设置失败"));
        EXPECT_EQ(m.icon, MessageIcon::Warning);
    }
    // The folder is still there, so the failed save did not replace it.
    EXPECT_TRUE(fs::is_directory(f.config.PathOf(ConfigFile::System)));
}

TEST_F(VoicemailFixture, WithNoItemChosenNothingIsSavedAndTheSettingStays)
{
    // A ring count of 12 from a hand-edited file selects no item; saving that would store an
    // empty value and stop the attendant answering.
    ctx.mainWindow.attendant.ringCount = 12;
    // A silence value of 0 selects no item either.
    ctx.mainWindow.attendant.silenceValue = 0;
    auto w = Window();
    QTest::mouseClick(w->RingSetButton(), Qt::LeftButton);
    QTest::mouseClick(w->SilenceSetButton(), Qt::LeftButton);
    EXPECT_EQ(ctx.mainWindow.attendant.ringCount, 12);
    EXPECT_EQ(ctx.mainWindow.attendant.silenceValue, 0);
    // Neither key was written.
    EXPECT_TRUE(Stored("响铃").Empty());
    EXPECT_TRUE(Stored("静音").Empty());
    const auto shown = f.messages.Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, QStringLiteral("设置失败"));
    EXPECT_EQ(shown[1].text, QStringLiteral("设置失败"));
    EXPECT_EQ(w->RingChoice()->currentIndex(), -1);
}

// --- today's recordings ------------------------------------------------------------------------

TEST_F(VoicemailFixture, ListsOnlyTodaysRecordingsWithEveryWavTakenOutAndTheLastOneSelected)
{
    // The clock is fixed so "today" is the day in the first names below, and only entries for that
    // day count.
    f.clock.Set({2024, 3, 1, 21, 30, 0, 0});
    Record(u8"2024年3月1日8时5分7秒61234.wav");
    Record(u8"2024年3月1日23时59分59秒.wav");             // no caller number
    // Every ".wav" is taken out of the name, the inner one included, as the third expected entry
    // shows.
    Record(u8"2024年3月1日9时.wav0分0秒13800138000.wav"); // ".wav" inside the name
    Record(u8"2024年3月11日8时5分7秒61234.wav");          // the 11th is not the 1st
    Record(u8"2024年3月10日8时5分7秒61234.wav");
    Record(u8"2024年2月1日8时5分7秒61234.wav");
    Record(u8"2023年3月1日8时5分7秒61234.wav");
    Record(u8"2024年3月1日8时5分7秒61234.mp3");
    Record(u8"x2024年3月1日8时5分7秒61234.wav");
    fs::create_directories(Messages() / fs::path(u8"2024年3月1日旧.wav")); // a folder is no recording

    auto w = Window();
    const QStringList expected{QStringLiteral("2024年3月1日8时5分7秒61234"), QStringLiteral("2024年3月1日23时59分59秒"),
                               QStringLiteral("2024年3月1日9时0分0秒13800138000")};
    EXPECT_EQ(Sorted(Entries(*w)), Sorted(expected));
    // Row 2 is the last of the three entries.
    EXPECT_EQ(w->RecordingsList()->currentRow(), 2);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("留言系统——今日：3条"));
}

TEST_F(VoicemailFixture, ListsAgainOnRefreshAndOnEveryActivationStartingFromAMissingFolder)
{
    auto w = Window();
    // The folder does not exist yet, which gives an empty list and a count of 0.
    EXPECT_EQ(w->RecordingsList()->count(), 0);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("留言系统——今日：0条"));

    Record(u8"2024年3月9日8时5分7秒61234.wav");
    QTest::mouseClick(w->RefreshButton(), Qt::LeftButton);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("留言系统——今日：1条"));

    Record(u8"2024年3月9日9时0分0秒61235.wav");
    // Activating the window relists it without pressing refresh.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(w.get(), &activate);
    EXPECT_EQ(w->RecordingsList()->count(), 2);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("留言系统——今日：2条"));
    // The newly added last entry becomes the selection.
    EXPECT_EQ(w->RecordingsList()->currentRow(), 1);

    fs::remove_all(Messages());
    QApplication::sendEvent(w.get(), &activate);
    // Once the folder is gone, the list is empty again.
    EXPECT_EQ(w->RecordingsList()->count(), 0);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("留言系统——今日：0条"));
}

TEST_F(VoicemailFixture, DoubleClickPlaysTheRecordingOnceAndAVanishedOneSilentlyNot)
{
    Record(u8"2024年3月9日8时5分7秒61234.wav");
    Record(u8"2024年3月9日9时.wav0分0秒61235.wav"); // listed without its inner ".wav": no such file
    auto w = Window();
    w->show();
    QListWidget* list = w->RecordingsList();
    // A click and a double-click at the item's centre, so the window must be shown first.
    auto doubleClick = [list](const QString& entry) {
        const auto found = list->findItems(entry, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        const QPoint at = list->visualItemRect(found[0]).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    };

    doubleClick(QStringLiteral("2024年3月9日8时5分7秒61234"));
    ASSERT_EQ(f.sound.Played().size(), 1u);
    EXPECT_EQ(f.sound.Played()[0], Messages() / fs::path(u8"2024年3月9日8时5分7秒61234.wav"));

    // The name with its inner ".wav" removed matches no file, so nothing plays and nothing is
    // shown.
    doubleClick(QStringLiteral("2024年3月9日9时0分0秒61235"));
    fs::remove(Messages() / fs::path(u8"2024年3月9日8时5分7秒61234.wav"));
    // A recording deleted after listing is skipped the same way, without a message.
    doubleClick(QStringLiteral("2024年3月9日8时5分7秒61234"));
    EXPECT_EQ(f.sound.Played().size(), 1u);
    EXPECT_TRUE(f.messages.Shown().empty());

    const int stops = f.sound.Stops();
    QTest::mouseClick(w->StopButton(), Qt::LeftButton);
    // The stop button stops the shared sound player once.
    EXPECT_EQ(f.sound.Stops(), stops + 1);
}
