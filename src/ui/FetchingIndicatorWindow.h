#pragma once
// The small "正在获取...." window shown over a window while it waits for the department web
// service (settlement and consumables). It has no caption; a spinner turns while it is open.
//
// A fetch opens it with Open(window) and closes it with Close() when the reply is in; the
// indicator deletes itself when closed and disappears with its window.

#include <QPointer>
#include <QWidget>

class QLabel;
class QTimer;

namespace lanjie {

class BusyPicture : public QWidget
{
    Q_OBJECT

public:
    explicit BusyPicture(QWidget* parent = nullptr);

    bool IsTurning() const;
    int Step() const { return m_step; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* m_timer;
    int m_step = 0;
};

class FetchingIndicatorWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 321;
    static constexpr int kHeight = 89;

    // Makes, places over the owner and shows an indicator; it is deleted when closed.
    static QPointer<FetchingIndicatorWindow> Open(QWidget* owner);

    explicit FetchingIndicatorWindow(QWidget* owner);

    QLabel* Label() const { return m_label; }
    BusyPicture* Picture() const { return m_picture; }

private:
    QLabel* m_label;
    BusyPicture* m_picture;
};

// Closes an indicator opened with FetchingIndicatorWindow::Open, if it is still there.
void CloseFetchingIndicator(QPointer<FetchingIndicatorWindow>& indicator);

} // namespace lanjie
