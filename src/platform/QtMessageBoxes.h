#pragma once
// Message boxes on QMessageBox. Callable from any thread: a worker's box is shown on the thread
// that made this object (the window thread) and the worker waits for the answer.

#include "platform/MessageBoxes.h"

#include <QObject>

namespace lanjie {

class QtMessageBoxes final : public QObject, public MessageBoxes
{
    Q_OBJECT

public:
    explicit QtMessageBoxes(QObject* parent = nullptr);

    MessageAnswer Show(QWidget* parent, const QString& title, const QString& text, MessageIcon icon,
                       MessageButtons buttons = MessageButtons::Ok) override;

    // Narrowest box, and the room a title bar needs beside its title (icon and buttons).
    static constexpr int kMinimumWidth = 300;
    static constexpr int kTitleBarButtons = 160;

private:
    MessageAnswer ShowHere(QWidget* parent, const QString& title, const QString& text, MessageIcon icon,
                           MessageButtons buttons);
};

} // namespace lanjie
