/*
 * Shows a QMessageBox with Chinese button texts and turns the button pressed into a MessageAnswer.
 * Show runs the box directly when called on the object's own thread. From any other thread it
 * hands the box to that thread with a blocking queued call and waits for it. ShowHere builds the
 * box, widens it to fit its title, runs it modally and maps the result.
 */
#include "platform/QtMessageBoxes.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <algorithm>

namespace lanjie {

QtMessageBoxes::QtMessageBoxes(QObject* parent) : QObject(parent) {}

MessageAnswer QtMessageBoxes::Show(QWidget* parent, const QString& title, const QString& text, MessageIcon icon,
                                   MessageButtons buttons)
{
    if (QThread::currentThread() == thread())
        return ShowHere(parent, title, text, icon, buttons);
    // Blocking: the worker's next step depends on the answer (and on the operator having seen it).
    QPointer<QWidget> guardedParent(parent);
    // The lambda writes this on the window thread by reference; the blocking connection keeps this
    // frame alive until it has done so.
    MessageAnswer answer = MessageAnswer::Cancel;
    QMetaObject::invokeMethod(
        this, [&] { answer = ShowHere(guardedParent.data(), title, text, icon, buttons); },
        Qt::BlockingQueuedConnection);
    return answer;
}

MessageAnswer QtMessageBoxes::ShowHere(QWidget* parent, const QString& title, const QString& text, MessageIcon icon,
                                       MessageButtons buttons)
{
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    switch (icon) {
    case MessageIcon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case MessageIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MessageIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MessageIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case MessageIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    switch (buttons) {
    case MessageButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
        break;
    case MessageButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
        box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
        break;
    case MessageButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
        box.button(QMessageBox::No)->setText(QStringLiteral("否"));
        break;
    }
    // A box as narrow as a short message leaves the title bar too little room, and window
    // managers cut the title to "…": the box is kept wide enough for its title and buttons.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        // Example: a title 200 pixels wide gives 360; a title of 100 pixels gives 260, which is
        // raised to the 300 minimum.
        const int width = std::max(kMinimumWidth, box.fontMetrics().horizontalAdvance(title) + kTitleBarButtons);
        // An invisible spacer in a new bottom row, spanning every column, holds the box at that
        // width without moving the existing items.
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    switch (box.exec()) {
    case QMessageBox::Ok:
        return MessageAnswer::Ok;
    case QMessageBox::Yes:
        return MessageAnswer::Yes;
    case QMessageBox::No:
        return MessageAnswer::No;
    // Cancel and closing the box without a button (Escape or the title bar) end up here. A yes/no
    // box counts them as No; the others count them as Cancel.
    default:
        return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Cancel;
    }
}

} // namespace lanjie
