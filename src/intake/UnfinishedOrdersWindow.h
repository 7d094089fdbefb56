#pragma once
// The pop-up with the caller's unfinished orders, opened by the intake window when the web
// service's reply for the caller's number has come.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class QListWidget;

namespace lanjie {

// Where the unfinished-orders pop-up goes: bottom-right of the screen that holds the intake
// window, above a 30-pixel task bar (or above the system's own when its work area is smaller),
// never off that screen.
QPoint UnfinishedOrdersPosition(const QRect& screen, const QRect& available, const QSize& frame);
// The pop-up with the caller's unfinished orders: caption department + "未完成记录", newest
// record first, bottom-right of the intake window's screen.
class UnfinishedOrdersWindow final : public QWidget
{
    Q_OBJECT

public:
    explicit UnfinishedOrdersWindow(QWidget* parent);
    QListWidget* List() const { return m_list; }
    void PlaceOnScreenOf(const QWidget* intakeWindow);
    // Fills the list from a reply: records "-||-", fields "-|-"; records with fewer than two
    // fields are skipped; each record goes to the top of the list.
    void ShowReply(const QString& department, const QString& reply);

private:
    QListWidget* m_list = nullptr;
};

} // namespace lanjie
