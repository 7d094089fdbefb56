/*
 * Builds the frameless splash dialog: a title over a background picture, a progress bar that a
 * timer advances one step per tick, and a cancel button that stops the timer, signals Cancelled
 * and closes the window.
 */
#include "app/SplashWindow.h"

#include "app/WindowArt.h"
#include "ui/ImageButton.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>

namespace lanjie {

SplashWindow::SplashWindow(const std::filesystem::path& programFolder, QWidget* over)
    : QWidget(over, Qt::Dialog | Qt::FramelessWindowHint),
      m_background(LoadPicture(programFolder, art::kSplashBackground))
{
    setObjectName(QStringLiteral("splashWindow"));
    setWindowTitle(QStringLiteral("岚捷平台"));
    setFixedSize(kWidth, kHeight);
    // With a parent, the splash lands on that window's top-left corner; without one, the window
    // system places it.
    if (over)
        move(over->geometry().topLeft());

    m_title = MakeTitleLabel(this, QRect(95, 32, 328, 64));

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progressBar"));
    m_progress->setGeometry(0, 165, 520, 40);
    m_progress->setRange(0, kProgressRange);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);

    m_cancel = new ImageButton(LoadPicture(programFolder, art::kCancelButton), QStringLiteral("取消登录"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setGeometry(167, 256, 184, 45);
    connect(m_cancel, &ImageButton::clicked, this, [this] {
        // The ticks stop before the signal goes out, so the bar no longer moves once cancelled;
        // the window closes only after Cancelled has been emitted.
        StopProgress();
        emit Cancelled();
        close();
    });

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("progressTimer"));
    m_timer->setInterval(kTickMs);
    connect(m_timer, &QTimer::timeout, this, &SplashWindow::Tick);
    m_timer->start();
}

void SplashWindow::Tick()
{
    // 200 steps at one step per 10 ms tick fill the bar in about 2 seconds; at the maximum,
    // further ticks leave the value where it is.
    if (m_progress->value() < m_progress->maximum())
        m_progress->setValue(m_progress->value() + 1);
}

void SplashWindow::StopProgress()
{
    m_timer->stop();
}

void SplashWindow::paintEvent(QPaintEvent*)
{
    PaintBackground(*this, m_background);
}

} // namespace lanjie
