#pragma once
// The splash window: covers the login window while the login is checked, with a progress bar
// that fills in about two seconds and a 取消登录 button that gives the login window back.

#include <QPixmap>
#include <QWidget>

#include <filesystem>

class QLabel;
class QProgressBar;
class QTimer;

namespace lanjie {

class ImageButton;

class SplashWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 519;
    static constexpr int kHeight = 306;
    static constexpr int kProgressRange = 200;
    static constexpr int kTickMs = 10;

    // Takes over's top-left corner, so it covers that window exactly.
    SplashWindow(const std::filesystem::path& programFolder, QWidget* over);

    QProgressBar* ProgressBar() const { return m_progress; }
    QTimer* ProgressTimer() const { return m_timer; }
    ImageButton* CancelButton() const { return m_cancel; }

    // The progress timer's tick: one step further, and full stays full.
    void Tick();
    void StopProgress();

signals:
    // 取消登录 was pressed; the window closes right after.
    void Cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_background;
    QLabel* m_title;
    QProgressBar* m_progress;
    ImageButton* m_cancel;
    QTimer* m_timer;
};

} // namespace lanjie
