#pragma once
// Message boxes port. Titles are the product's own ("提示", "警告"); the icon is part of the
// message. Safe to call from a worker: the real one shows the box on the window thread.

#include <QString>

class QWidget;

namespace lanjie {

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageButtons { Ok, OkCancel, YesNo };
enum class MessageAnswer { Ok, Cancel, Yes, No };

class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;
    virtual MessageAnswer Show(QWidget* parent, const QString& title, const QString& text, MessageIcon icon,
                               MessageButtons buttons = MessageButtons::Ok) = 0;
};

} // namespace lanjie
