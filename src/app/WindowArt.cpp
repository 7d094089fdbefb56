/*
 * Loads window pictures from the program folder and draws them as stretched backgrounds, falling
 * back to a blue gradient when a picture did not load; also makes text labels with transparent
 * backgrounds in Song or Kai fonts.
 */
#include "app/WindowArt.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

namespace lanjie {

QPixmap LoadPicture(const std::filesystem::path& programFolder, const char* name)
{
    // The path goes through UTF-16 so non-ASCII folder names reach QPixmap intact; a missing or
    // unreadable file gives a null pixmap, which PaintBackground turns into the gradient.
    return QPixmap(QString::fromStdU16String((programFolder / name).u16string()));
}

void PaintBackground(QWidget& window, const QPixmap& picture)
{
    QPainter painter(&window);
    if (!picture.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(window.rect(), picture);
        return;
    }
    // A vertical gradient over the window's full height, lighter blue at the top and darker blue
    // at the bottom.
    QLinearGradient blue(0, 0, 0, window.height());
    blue.setColorAt(0, QColor(0x2a, 0x7f, 0xe0));
    blue.setColorAt(1, QColor(0x0d, 0x3c, 0x8c));
    painter.fillRect(window.rect(), blue);
}

QLabel* MakePictureLabel(QWidget* parent, QRect geometry, const QString& text, int pixelHeight, QColor colour)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(geometry);
    QFont font;
    // Families are tried in order, so the label still renders where the first family is not
    // installed.
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun")});
    font.setPixelSize(pixelHeight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    // With no background of its own, the parent's painted picture shows through behind the text.
    label->setAutoFillBackground(false);
    return label;
}

QLabel* MakeTitleLabel(QWidget* parent, QRect geometry)
{
    auto* label = MakePictureLabel(parent, geometry, QStringLiteral("一站式服务平台"), 35, Qt::white);
    label->setObjectName(QStringLiteral("titleLabel"));
    QFont font = label->font();
    font.setFamilies(
        {QStringLiteral("楷体"), QStringLiteral("KaiTi"), QStringLiteral("STKaiti"), QStringLiteral("AR PL UKai CN")});
    font.setWeight(QFont::Bold);
    label->setFont(font);
    return label;
}

} // namespace lanjie
