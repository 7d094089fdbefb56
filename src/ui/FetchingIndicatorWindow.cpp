/*
 * Shows a small frameless tool window with "正在获取...." beside a turning ring of dots, centred on
 * its owner while something is fetched. BusyPicture turns only while visible: its timer starts on
 * show, stops on hide, and each tick advances one step and repaints. The window deletes itself on
 * close, so Open hands back a QPointer, and CloseFetchingIndicator closes and clears it, leaving a
 * second call with no effect.
 */
#include "ui/FetchingIndicatorWindow.h"

#include "ui/UiFonts.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace lanjie {

namespace {
constexpr int kSpokes = 12;
constexpr int kStepMs = 80;
} // namespace

BusyPicture::BusyPicture(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_timer->setInterval(kStepMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Steps run 0 to 11, one full turn every 12 × 80 = 960 ms.
        m_step = (m_step + 1) % kSpokes;
        update();
    });
}

bool BusyPicture::IsTurning() const
{
    return m_timer->isActive();
}

void BusyPicture::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer->start();
}

void BusyPicture::hideEvent(QHideEvent* event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

void BusyPicture::paintEvent(QPaintEvent*)
{
    // Twelve dots on a ring; the dot at the current step is darkest and the ones behind it fade.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const double ring = 20.0;
    const double dot = 4.0;
    for (int i = 0; i < kSpokes; ++i) {
        // The dot at the step has age 0, shade 40 (darkest); the one just behind it has age 1,
        // shade 56; the one just ahead has age 11, shade 216 (lightest).
        const int age = (m_step - i + kSpokes) % kSpokes;
        const int shade = 40 + age * 16;
        painter.setBrush(QColor(shade, shade, shade));
        // Subtracting π/2 puts dot 0 at the top; with y growing downward, higher i runs clockwise.
        const double angle = 2.0 * M_PI * i / kSpokes - M_PI / 2.0;
        painter.drawEllipse(centre + QPointF(std::cos(angle) * ring, std::sin(angle) * ring), dot, dot);
    }
}

FetchingIndicatorWindow::FetchingIndicatorWindow(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint), m_label(new QLabel(QStringLiteral("正在获取...."), this)),
      m_picture(new BusyPicture(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    // The operator keeps typing in the window underneath.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(kWidth, kHeight);
    m_label->setGeometry(120, 25, 192, 40);
    m_label->setFont(SongFont(16, false));
    m_label->setAttribute(Qt::WA_TranslucentBackground);
    // The negative offsets put the picture's centre at (52, 44) in the window, left of the label.
    m_picture->setGeometry(-8, -32, 120, 152);
}

QPointer<FetchingIndicatorWindow> FetchingIndicatorWindow::Open(QWidget* owner)
{
    // Without an owner the window is not moved and stays where the window system places it.
    QPointer<FetchingIndicatorWindow> indicator = new FetchingIndicatorWindow(owner);
    if (owner != nullptr) {
        const QRect frame = owner->frameGeometry();
        // The owner's frame centre minus half the fixed size centres the window on the owner.
        indicator->move(frame.center() - QPoint(kWidth / 2, kHeight / 2));
    }
    indicator->show();
    return indicator;
}

void CloseFetchingIndicator(QPointer<FetchingIndicatorWindow>& indicator)
{
    if (indicator)
        indicator->close();
    indicator = nullptr;
}

} // namespace lanjie
