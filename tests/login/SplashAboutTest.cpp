/*
 * Checks the splash and about windows against fixed layouts and their behaviour. Each window takes
 * a temporary folder's path. The splash window sits at the position and size of the widget it is
 * placed over. It advances a 0–200 progress bar by one step per Tick, stops at full, and hides and
 * stops its timer when cancelled. The about window shows its caption, four placed labels, the
 * version and a two-paragraph description, and Open gives a top-level window that is deleted once
 * closed.
 */
#include "app/AboutWindow.h"
#include "app/SplashWindow.h"
#include "common/TempDir.h"
#include "ui/ImageButton.h"

#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

using namespace lanjie;

TEST(SplashWindow, ProgressFillsInTwoHundredTicksAndStaysFull)
{
    test::TempDir dir;
    QWidget over;
    // The splash is expected to take exactly this geometry: top-left 200,150 and size 519×306.
    over.setGeometry(200, 150, 519, 306);
    SplashWindow splash(dir.Path(), &over);
    EXPECT_EQ(splash.pos(), QPoint(200, 150));
    EXPECT_EQ(splash.size(), QSize(519, 306));
    // The bar spans 520 pixels, one more than the window's 519.
    EXPECT_EQ(splash.ProgressBar()->geometry(), QRect(0, 165, 520, 40));
    EXPECT_EQ(splash.ProgressBar()->minimum(), 0);
    EXPECT_EQ(splash.ProgressBar()->maximum(), 200);
    EXPECT_EQ(splash.ProgressBar()->value(), 0);
    EXPECT_EQ(splash.CancelButton()->geometry(), QRect(167, 256, 184, 45));
    // With a 10 ms interval and 200 steps, the timer would fill the bar about two seconds after
    // construction.
    EXPECT_EQ(splash.ProgressTimer()->interval(), 10);
    EXPECT_TRUE(splash.ProgressTimer()->isActive());
    auto* title = splash.findChild<QLabel*>(QStringLiteral("titleLabel"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->geometry(), QRect(95, 32, 328, 64));

    // Tick is called directly rather than waiting on the timer, so the test does not depend on
    // timing.
    splash.Tick();
    EXPECT_EQ(splash.ProgressBar()->value(), 1);
    // That makes 251 ticks in all, 51 past the maximum, so the value must stop at 200.
    for (int i = 0; i < 250; ++i)
        splash.Tick();
    EXPECT_EQ(splash.ProgressBar()->value(), 200);

    // The spy is created before the click so that the emission is counted.
    QSignalSpy cancelled(&splash, &SplashWindow::Cancelled);
    // Shown first, so that isVisible being false afterwards proves the cancel hid the window.
    splash.show();
    splash.CancelButton()->click();
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_FALSE(splash.ProgressTimer()->isActive());
    EXPECT_FALSE(splash.isVisible());
}

TEST(AboutWindow, TitleVersionDescriptionAndNotice)
{
    test::TempDir dir;
    AboutWindow about(dir.Path());
    EXPECT_EQ(about.size(), QSize(527, 305));
    // What the title bar shows: an empty caption would put the program file's name there.
    about.show();
    // The handle is checked before it is dereferenced on the next line.
    ASSERT_NE(about.windowHandle(), nullptr);
    EXPECT_EQ(about.windowHandle()->title(), QStringLiteral("岚捷平台"));
    struct Place
    {
        const char* name;
        QRect geometry;
    };
    // Labels are found by object name; SCOPED_TRACE names the label that fails.
    for (const Place& p : {Place{"titleLabel", {96, 24, 328, 64}}, Place{"versionLabel", {24, 88, 240, 32}},
                           Place{"descriptionLabel", {24, 125, 480, 112}}, Place{"noticeLabel", {120, 248, 280, 24}}}) {
        SCOPED_TRACE(p.name);
        auto* label = about.findChild<QLabel*>(QString::fromLatin1(p.name));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->geometry(), p.geometry);
        EXPECT_FALSE(label->text().isEmpty());
    }
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("versionLabel"))->text(), QStringLiteral("岚捷平台：V6.4"));
    const QString description = about.findChild<QLabel*>(QStringLiteral("descriptionLabel"))->text();
    // Split on CRLF, the description gives exactly two paragraphs, each indented by four spaces.
    const auto paragraphs = description.split(QStringLiteral("\r\n"));
    ASSERT_EQ(paragraphs.size(), 2);
    for (const QString& p : paragraphs)
        EXPECT_TRUE(p.startsWith(QStringLiteral("    岚捷平台")));
    EXPECT_TRUE(paragraphs[1].endsWith(QStringLiteral("指挥体系"))); // no closing full stop

    QPointer<AboutWindow> opened = AboutWindow::Open(dir.Path());
    ASSERT_FALSE(opened.isNull());
    EXPECT_TRUE(opened->isVisible());
    EXPECT_EQ(opened->parentWidget(), nullptr);
    opened->close();
    // Deletion posted by closing runs only when deferred-delete events are delivered; sending them
    // here lets the QPointer show whether closing deleted the window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(opened.isNull());
}
