#pragma once
// The day files, the configuration files and the wire to the department service carry text as
// GBK, where a character outside that set would silently become "?". Such a character is refused
// where it is typed or pasted: it does not go into the box, and the operator is told which one it
// was, so what is stored is what was typed.

#include <QString>

class QWidget;

namespace lanjie {

class MessageBoxes;

// The characters of the text that GBK cannot hold, each once, in order; empty when all fit.
QString CharactersOutsideGbk(const QString& text);

// Guards every one-line and multi-line edit box under `root` (editable drop-down boxes included):
// characters outside GBK are taken out again as they arrive, and a message names them.
void RefuseTextOutsideGbk(QWidget* root, MessageBoxes& messages);

// The message shown for the characters.
QString OutsideGbkMessage(const QString& characters);

} // namespace lanjie
