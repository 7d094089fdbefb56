// The sound player plays the sounds the build puts beside the program, from the window thread
// and from workers alike. The test machine has no sound card and no sound server: the media
// framework still decodes the file through to its end, which is what is checked here.

#include "platform/QtSoundPlayer.h"

#include "common/Patience.h"

#include <QMediaPlayer>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

using namespace lanjie;
using lanjie::test::kPatienceMs;
namespace fs = std::filesystem;

TEST(QtSoundPlayer, PlaysTheSoundsBesideTheProgramToTheirEnd)
{
    QtSoundPlayer player;
    auto* media = player.findChild<QMediaPlayer*>();
    ASSERT_NE(media, nullptr);
    QSignalSpy states(media, &QMediaPlayer::playbackStateChanged);
    QSignalSpy statuses(media, &QMediaPlayer::mediaStatusChanged);
    auto seen = [](const QSignalSpy& spy, auto value) {
        return std::any_of(spy.begin(), spy.end(), [value](const QList<QVariant>& args) {
            return args.at(0).value<decltype(value)>() == value;
        });
    };

    // The prompt after every order operation, then the ring tone asked for by a worker.
    struct Case
    {
        const char8_t* name;
        bool fromWorker;
    };
    for (const Case& c : {Case{u8"提示音.MP3", false}, Case{u8"铃声.MP3", true}}) {
        const fs::path sound = fs::path(LANJIE_BIN_DIR) / fs::path(c.name);
        SCOPED_TRACE(sound.string());
        ASSERT_TRUE(fs::is_regular_file(sound)) << "the build puts the sounds beside the program";
        states.clear();
        statuses.clear();
        if (c.fromWorker)
            std::thread([&] { player.Play(sound); }).join();
        else
            player.Play(sound);
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen(statuses, QMediaPlayer::EndOfMedia); }, kPatienceMs))
            << "media status " << media->mediaStatus() << ", error: " << media->errorString().toStdString();
        EXPECT_TRUE(seen(states, QMediaPlayer::PlayingState));
        EXPECT_EQ(media->source(), QUrl::fromLocalFile(QString::fromStdString(sound.string())));
        EXPECT_EQ(media->error(), QMediaPlayer::NoError);
        EXPECT_GT(media->duration(), 0);
    }
}

TEST(QtSoundPlayer, StopEndsWhatPlays)
{
    QtSoundPlayer player;
    auto* media = player.findChild<QMediaPlayer*>();
    ASSERT_NE(media, nullptr);
    player.Play(fs::path(LANJIE_BIN_DIR) / fs::path(u8"铃声.MP3"));
    ASSERT_TRUE(QTest::qWaitFor([media] { return media->playbackState() == QMediaPlayer::PlayingState; }, kPatienceMs));
    std::thread([&] { player.Stop(); }).join();
    ASSERT_TRUE(QTest::qWaitFor([media] { return media->playbackState() == QMediaPlayer::StoppedState; }, kPatienceMs));
    EXPECT_NE(media->mediaStatus(), QMediaPlayer::EndOfMedia);
}
