/*
 * Tests the Qt message-box and sound ports from the thread they are called on. In the first two
 * tests the main thread polls the top-level widgets every 10 ms, reads whichever message box is
 * visible, then clicks a button to answer it. In the first test the box is requested by a worker
 * thread; in the second it is requested by the main thread. The third test plays files that do not
 * exist, from the main thread and then from a worker, and checks that the media player was never
 * given a source.
 */
#include "common/Patience.h"
#include "common/TempDir.h"
#include "platform/QtMessageBoxes.h"
#include "platform/QtSoundPlayer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMediaPlayer>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace lanjie;
using lanjie::test::kPatienceMs;

TEST(QtPortsTest, MessageBoxAskedByAWorkerShowsOnTheWindowThread)
{
    QtMessageBoxes boxes;
    std::atomic<bool> done{false};
    // Starts at Ok so that reading No at the end proves the worker's call returned the clicked
    // button.
    MessageAnswer answer = MessageAnswer::Ok;
    // The worker blocks inside Show until a button is clicked, so the main thread has to keep its
    // event loop running for the poll timer to answer the box.
    std::thread worker([&] {
        answer = boxes.Show(nullptr, QStringLiteral("警告"), QStringLiteral("工单文件已损坏"), MessageIcon::Warning,
                            MessageButtons::YesNo);
        done = true;
    });

    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool onWindowThread = false;
    QTimer poll;
    // Runs on the main thread and records the box's properties before clicking, because the click
    // closes the box.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            // The box must belong to the application's thread; a box created on the worker fails
            // this.
            onWindowThread = box->thread() == QApplication::instance()->thread();
            // Clicking No rather than the first button lets the test tell the returned answer
            // apart from a default.
            box->button(QMessageBox::No)->click();
        }
    });
    poll.start(10);
    // qWaitFor spins the event loop, which lets the timer and anything the worker queued run;
    // kPatienceMs bounds the wait, so a box that never appears fails the test instead of hanging
    // it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, kPatienceMs));
    worker.join();
    EXPECT_EQ(title, QStringLiteral("警告"));
    EXPECT_EQ(text, QStringLiteral("工单文件已损坏"));
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_TRUE(onWindowThread);
    EXPECT_EQ(answer, MessageAnswer::No);
}

// A short message makes a narrow box, and a window manager then cuts its title to "…".
TEST(QtPortsTest, MessageBoxesAreWideEnoughForTheirTitle)
{
    QtMessageBoxes boxes;
    int width = 0;
    int titleWidth = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            width = box->width();
            titleWidth = box->fontMetrics().horizontalAdvance(box->windowTitle());
            box->button(QMessageBox::Ok)->click();
        }
    });
    // Started before Show, because Show does not return until a button is clicked, and this timer
    // is what clicks it.
    poll.start(10);
    boxes.Show(nullptr, QStringLiteral("提示"), QStringLiteral("设置成功"), MessageIcon::Information);
    EXPECT_GE(width, QtMessageBoxes::kMinimumWidth);
    EXPECT_GE(width, titleWidth + QtMessageBoxes::kTitleBarButtons);
}

TEST(QtPortsTest, MissingSoundFileIsSilenceFromAnyThread)
{
    test::TempDir dir;
    QtSoundPlayer player;
    // The first call comes from the main thread and the second from a worker, so both calling
    // paths are covered.
    player.Play(dir / "提示音.MP3");
    std::thread worker([&] {
        player.Play(dir / "铃声.MP3");
        player.Stop();
    });
    worker.join();
    // Delivers anything the worker queued to the main thread before the player is inspected.
    QCoreApplication::processEvents();
    // Nothing was handed to the player, so nothing can fail later.
    const auto* media = player.findChild<QMediaPlayer*>();
    ASSERT_NE(media, nullptr);
    EXPECT_TRUE(media->source().isEmpty());
    EXPECT_EQ(media->playbackState(), QMediaPlayer::StoppedState);
}
