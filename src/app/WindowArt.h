#pragma once
// Pictures and the title label shared by the login, splash and about windows. The pictures are
// files beside the program (drawn by assets/make-artwork.sh); a missing one leaves a plain blue
// panel, never a broken window.

#include <QPixmap>
#include <QRect>

#include <filesystem>

class QLabel;
class QWidget;

namespace lanjie {

namespace art {
inline constexpr char kLoginBackground[] = "login-background.png";
inline constexpr char kLoginButton[] = "login-button.png";
inline constexpr char kSplashBackground[] = "splash-background.png";
inline constexpr char kCancelButton[] = "cancel-button.png";
} // namespace art

QPixmap LoadPicture(const std::filesystem::path& programFolder, const char* name);

// Draws the picture stretched over the whole window, or the plain panel without one.
void PaintBackground(QWidget& window, const QPixmap& picture);

// "一站式服务平台" in 楷体, 35-pixel bold, white, over the picture.
QLabel* MakeTitleLabel(QWidget* parent, QRect geometry);

// A label with no background of its own, in 宋体 of the given pixel height.
QLabel* MakePictureLabel(QWidget* parent, QRect geometry, const QString& text, int pixelHeight, QColor colour);

} // namespace lanjie
