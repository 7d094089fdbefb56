/*
 * Keeps characters outside GBK out of edit boxes. RefuseTextOutsideGbk hooks each line edit's user
 * edits and each writable plain-text edit's changes. The handler finds the offending characters
 * with CharactersOutsideGbk, rewrites the box with WithoutOutsideGbk, and moves the cursor back by
 * what was removed in front of it. Tell then queues the warning that OutsideGbkMessage builds.
 * FitsGbk, a one-character round trip through the Gbk converter, decides each character.
 */
#include "ui/GbkTyping.h"

#include "platform/GbkQt.h"
#include "platform/MessageBoxes.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringList>
#include <QTextCursor>
#include <QTimer>

namespace lanjie {
namespace {

bool FitsGbk(char32_t code)
{
    if (code > 0xFFFF)
        return false; // GBK has nothing beyond the basic plane
    // '?' is accepted first because GBK encodes it as itself, so the test below could not tell it
    // from a replaced character.
    if (code == u'?')
        return true;
    const QString one(QChar(static_cast<char16_t>(code)));
    return Gbk::fromQString(one).Bytes() != "?";
}

// The text without the characters GBK cannot hold; `removedBefore` counts those in front of
// `position` (a cursor position in UTF-16 units).
QString WithoutOutsideGbk(const QString& text, int position, int* removedBefore)
{
    QString kept;
    *removedBefore = 0;
    for (qsizetype i = 0; i < text.size();) {
        const char32_t code = QChar::isHighSurrogate(text[i].unicode()) && i + 1 < text.size() &&
                                      QChar::isLowSurrogate(text[i + 1].unicode())
                                  ? QChar::surrogateToUcs4(text[i], text[i + 1])
                                  : text[i].unicode();
        // The width is in UTF-16 units, so the copy and removedBefore count a surrogate pair as
        // two. Example: "a😀b" with the cursor at 3, after the emoji, counts 2 removed before it,
        // so the result is "ab" and the caller moves the cursor from 3 to 1.
        const qsizetype width = code > 0xFFFF ? 2 : 1;
        if (FitsGbk(code))
            kept += text.mid(i, width);
        else if (i < position)
            *removedBefore += static_cast<int>(width);
        i += width;
    }
    return kept;
}

// The message waits until the edit that brought the characters is over.
void Tell(QWidget* box, MessageBoxes& messages, const QString& characters)
{
    // The guard, and the timer's context object, drop the message if the box is gone before the
    // event loop runs it. messages is held by reference and has to outlive the box.
    QPointer<QWidget> guard(box);
    QTimer::singleShot(0, box, [guard, &messages, characters] {
        if (guard)
            messages.Show(guard->window(), QStringLiteral("提示"), OutsideGbkMessage(characters),
                          MessageIcon::Warning);
    });
}

} // namespace

QString CharactersOutsideGbk(const QString& text)
{
    QStringList found;
    for (qsizetype i = 0; i < text.size();) {
        const bool pair = QChar::isHighSurrogate(text[i].unicode()) && i + 1 < text.size() &&
                          QChar::isLowSurrogate(text[i + 1].unicode());
        const char32_t code = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        const QString character = text.mid(i, pair ? 2 : 1);
        // Duplicates are compared as whole characters, so "😀a😀" yields "😀" once, in order of first
        // appearance.
        if (!FitsGbk(code) && !found.contains(character))
            found << character;
        i += pair ? 2 : 1;
    }
    return found.join(QString());
}

QString OutsideGbkMessage(const QString& characters)
{
    QStringList quoted;
    for (qsizetype i = 0; i < characters.size();) {
        const bool pair = characters[i].isHighSurrogate() && i + 1 < characters.size();
        // Each character, a surrogate pair counted as one, gets its own quotes, and they are
        // joined with 、.
        quoted << QStringLiteral("“%1”").arg(characters.mid(i, pair ? 2 : 1));
        i += pair ? 2 : 1;
    }
    return QStringLiteral("字符%1无法保存（不在GBK字符集中），未输入。\n请换用其他写法。")
        .arg(quoted.join(QStringLiteral("、")));
}

void RefuseTextOutsideGbk(QWidget* root, MessageBoxes& messages)
{
    // Only boxes that exist under root at this call are guarded; an editable combo box is reached
    // through its inner line edit.
    for (QLineEdit* line : root->findChildren<QLineEdit*>()) {
        // textEdited comes only from the user, so the setText below does not bring this handler
        // back.
        QObject::connect(line, &QLineEdit::textEdited, line, [line, &messages](const QString& text) {
            const QString outside = CharactersOutsideGbk(text);
            if (outside.isEmpty())
                return;
            int removedBefore = 0;
            const int cursor = line->cursorPosition();
            line->setText(WithoutOutsideGbk(text, cursor, &removedBefore));
            line->setCursorPosition(cursor - removedBefore);
            Tell(line, messages, outside);
        });
    }
    for (QPlainTextEdit* edit : root->findChildren<QPlainTextEdit*>()) {
        // Read-only boxes are skipped; nothing can be typed into them.
        if (edit->isReadOnly())
            continue;
        // textChanged fires for programmatic changes too. The rewrite below fires it again, and
        // that second call finds nothing outside GBK and returns.
        QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, &messages] {
            const QString text = edit->toPlainText();
            const QString outside = CharactersOutsideGbk(text);
            if (outside.isEmpty())
                return;
            int removedBefore = 0;
            const int cursor = edit->textCursor().position();
            const QString kept = WithoutOutsideGbk(text, cursor, &removedBefore);
            // One edit step, so the box's undo history stays whole.
            QTextCursor all(edit->document());
            all.select(QTextCursor::Document);
            all.insertText(kept);
            QTextCursor at(edit->document());
            // Clamped to the new length so the position is always inside the rewritten document.
            at.setPosition(std::min<int>(cursor - removedBefore, static_cast<int>(kept.size())));
            edit->setTextCursor(at);
            Tell(edit, messages, outside);
        });
    }
}

} // namespace lanjie
