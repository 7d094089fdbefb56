#pragma once
// The about window: the splash picture with the product's name, version and description.
// Opened from the main window's menu, non-modal; it does nothing but show and close.

#include <QPixmap>
#include <QWidget>

#include <filesystem>

class QLabel;

namespace lanjie {

class AboutWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 527;
    static constexpr int kHeight = 305;

    explicit AboutWindow(const std::filesystem::path& programFolder, QWidget* parent = nullptr);

    // Opens a new about window without parent that deletes itself when closed.
    static AboutWindow* Open(const std::filesystem::path& programFolder);

    static QString DescriptionText();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_background;
};

} // namespace lanjie
