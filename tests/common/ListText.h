#pragma once
// What a list box shows, line by line, as the operator reads it.

#include <QListWidget>
#include <QStringList>

namespace lanjie::test {

inline QStringList ListTexts(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

} // namespace lanjie::test
