#pragma once
// A button that is a picture (the login window's round 登陆 button, the splash's 取消登录).
// Pressed, it shifts by one pixel; under the mouse it brightens a little. Without its picture it
// draws a plain blue button with its text, so a missing file never leaves a hole in the window.

#include <QAbstractButton>
#include <QPixmap>

namespace lanjie {

class ImageButton : public QAbstractButton
{
    Q_OBJECT
public:
    ImageButton(const QPixmap& picture, const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPixmap m_picture;
    bool m_hovered = false;
};

} // namespace lanjie
