/*
 * Checks the busy indicator that FetchingIndicatorWindow::Open puts over a parent window and that
 * CloseFetchingIndicator takes away. The indicator is a frameless child with a caption label and a
 * picture whose Step advances over time. The QPointer each test holds is how it sees the indicator
 * being deleted, whether by closing or by the parent going away.
 */
#include "ui/FetchingIndicatorWindow.h"

#include "common/Patience.h"

#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace lanjie {
namespace {

TEST(FetchingIndicator, OpensOverItsWindowWithoutCaptionAndTurnsUntilClosed)
{
    QWidget window;
    window.resize(1032, 628);
    window.show();

    QPointer<FetchingIndicatorWindow> indicator = FetchingIndicatorWindow::Open(&window);
    ASSERT_TRUE(indicator);
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_TRUE(indicator->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(indicator->size(), QSize(321, 89));
    EXPECT_EQ(indicator->parentWidget(), &window);
    EXPECT_EQ(indicator->Label()->text(), QStringLiteral("正在获取...."));
    EXPECT_EQ(indicator->Label()->geometry(), QRect(120, 25, 192, 40));
    EXPECT_EQ(indicator->Picture()->geometry(), QRect(-8, -32, 120, 152));
    EXPECT_FALSE(indicator->Label()->font().bold());

    // The spinner moves while the window waits.
    const int first = indicator->Picture()->Step();
    // Polls until the picture's step differs from the one read above, failing after kPatienceMs,
    // so a spinner that never advances fails here.
    QTRY_VERIFY_WITH_TIMEOUT(indicator->Picture()->Step() != first, test::kPatienceMs);

    CloseFetchingIndicator(indicator);
    EXPECT_FALSE(indicator);
    // Deleted on close, so nothing is left behind the window.
    QTest::qWait(0);
    // Objects queued with deleteLater are only deleted when deferred-delete events are delivered,
    // so they are flushed before looking for leftover children.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.findChildren<FetchingIndicatorWindow*>().isEmpty());
}

TEST(FetchingIndicator, GoesWithItsWindowAndClosingTwiceIsHarmless)
{
    QPointer<FetchingIndicatorWindow> indicator;
    {
        QWidget window;
        window.show();
        indicator = FetchingIndicatorWindow::Open(&window);
        ASSERT_TRUE(indicator);
    }
    EXPECT_FALSE(indicator);
    // The parent's destruction took the child with it, so both calls get a null pointer and must
    // do nothing.
    CloseFetchingIndicator(indicator);
    CloseFetchingIndicator(indicator);
}

} // namespace
} // namespace lanjie
