/*
 * Builds the unfinished-orders pop-up as a top-level window that deletes itself when closed,
 * holding one list, and places it bottom-right on the intake window's screen. ShowReply splits the
 * service reply into records and fields and inserts each record at the list's top, so the reply's
 * last record shows first.
 */
#include "intake/UnfinishedOrdersWindow.h"

#include "ui/UiFonts.h"

#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <algorithm>

namespace lanjie {
namespace {

const QString kRecordSeparator = QStringLiteral("-||-");
const QString kFieldSeparator = QStringLiteral("-|-");

} // namespace

UnfinishedOrdersWindow::UnfinishedOrdersWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("unfinishedOrdersWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(380, 490);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("unfinishedList"));
    m_list->setGeometry(0, 0, 376, 464);
    m_list->setFont(SongFont(20, false));
    PlaceOnScreenOf(parent);
}

void UnfinishedOrdersWindow::PlaceOnScreenOf(const QWidget* intakeWindow)
{
    const QScreen* screen = intakeWindow ? intakeWindow->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame is known once a window manager has framed the window; before, the window itself.
    move(UnfinishedOrdersPosition(screen->geometry(), screen->availableGeometry(), frameGeometry().size()));
}

QPoint UnfinishedOrdersPosition(const QRect& screen, const QRect& available, const QSize& frame)
{
    // A work area that does not overlap the screen is ignored, and the whole screen is used.
    const QRect area = screen.intersected(available).isEmpty() ? screen : screen.intersected(available);
    const int right = area.x() + area.width();
    // Example: a 1080-high screen at y 0 with a 1040-high work area gives bottom 1040; a
    // full-height work area gives 1050.
    const int bottom = std::min(area.y() + area.height(), screen.y() + screen.height() - 30);
    // The max keeps the top-left corner inside the area when the frame is larger than it.
    return {std::max(area.x(), right - frame.width()), std::max(area.y(), bottom - frame.height())};
}

void UnfinishedOrdersWindow::ShowReply(const QString& department, const QString& reply)
{
    setWindowTitle(department + QStringLiteral("未完成记录"));
    m_list->clear();
    for (const QString& record : reply.split(kRecordSeparator)) {
        const QStringList fields = record.split(kFieldSeparator);
        if (fields.size() < 2)
            continue; // outside the reply format
        m_list->insertItem(0, fields[0] + QStringLiteral("——") + fields[1]);
    }
}

} // namespace lanjie
