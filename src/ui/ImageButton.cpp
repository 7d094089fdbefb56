/*
 * Paints a QAbstractButton itself. The enter and leave handlers set m_hovered and repaint, and
 * paintEvent combines that with the pressed, focus and enabled states.
 */
#include "ui/ImageButton.h"

#include <QPainter>
#include <QPainterPath>

namespace lanjie {

ImageButton::ImageButton(const QPixmap& picture, const QString& text, QWidget* parent)
    : QAbstractButton(parent), m_picture(picture)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize ImageButton::sizeHint() const
{
    // Without a picture, 80 by 32 leaves room for the fallback's text.
    return m_picture.isNull() ? QSize(80, 32) : m_picture.size();
}

void ImageButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ImageButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ImageButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // While pressed, everything is drawn one pixel right and down. The picture is scaled to the
    // whole button.
    const QPoint shift = isDown() ? QPoint(1, 1) : QPoint(0, 0);
    const QRect area = rect().translated(shift);
    if (!m_picture.isNull()) {
        painter.drawPixmap(area, m_picture);
        // Keyboard focus brightens the picture too, and a disabled button never brightens.
        if ((m_hovered || hasFocus()) && isEnabled()) {
            // Brighten only where the picture is drawn, not its transparent corners.
            QPixmap glow(m_picture.size());
            glow.fill(Qt::transparent);
            QPainter g(&glow);
            g.drawPixmap(0, 0, m_picture);
            // SourceIn keeps the faint white wash only where the copied picture has alpha, in
            // proportion to it.
            g.setCompositionMode(QPainter::CompositionMode_SourceIn);
            g.fillRect(glow.rect(), QColor(255, 255, 255, 40));
            g.end();
            painter.drawPixmap(area, glow);
        }
    } else {
        QPainterPath path;
        // Inset by one pixel so the 2-pixel white outline is not clipped at the edge.
        path.addRoundedRect(QRectF(area).adjusted(1, 1, -1, -1), 8, 8);
        painter.fillPath(path, m_hovered ? QColor(0x3a, 0x9c, 0xf5) : QColor(0x1f, 0x8e, 0xf1));
        painter.setPen(QPen(Qt::white, 2));
        painter.drawPath(path);
        painter.drawText(area, Qt::AlignCenter, text());
    }
}

} // namespace lanjie
