/*
 * Keeps the prompt as the line edit's real text and colours it through the palette. Every
 * textChanged runs UpdateColor, and the focus handlers swap between the prompt and empty text.
 */
#include "ui/PlaceholderEdit.h"

#include <QFocusEvent>
#include <QPalette>

namespace lanjie {

PlaceholderEdit::PlaceholderEdit(const QString& prompt, QWidget* parent) : QLineEdit(parent), m_prompt(prompt)
{
    connect(this, &QLineEdit::textChanged, this, &PlaceholderEdit::UpdateColor);
    // The connection is made first, so this setText already recolours. The explicit UpdateColor
    // covers an empty prompt, where the text does not change.
    setText(m_prompt);
    UpdateColor();
}

void PlaceholderEdit::SetPrompt(const QString& prompt)
{
    // Read before the prompt changes, so a box showing the old prompt switches to the new one,
    // while typed text stays.
    const bool showing = ShowsPrompt();
    m_prompt = prompt;
    if (showing)
        setText(m_prompt);
    UpdateColor();
}

void PlaceholderEdit::SetPromptColor(const QColor& color)
{
    m_promptColor = color;
    UpdateColor();
}

void PlaceholderEdit::SetTextColor(const QColor& color)
{
    m_textColor = color;
    UpdateColor();
}

QColor PlaceholderEdit::CurrentTextColor() const
{
    return palette().color(QPalette::Active, QPalette::Text);
}

void PlaceholderEdit::focusInEvent(QFocusEvent* event)
{
    if (ShowsPrompt())
        clear();
    QLineEdit::focusInEvent(event);
}

void PlaceholderEdit::focusOutEvent(QFocusEvent* event)
{
    // The base handler runs first; then an empty box gets its prompt back.
    QLineEdit::focusOutEvent(event);
    if (text().isEmpty())
        setText(m_prompt);
}

void PlaceholderEdit::UpdateColor()
{
    // Text equal to the prompt counts as the prompt, so typing the prompt exactly turns it grey.
    const QColor& color = ShowsPrompt() ? m_promptColor : m_textColor;
    QPalette p = palette();
    // Both Active and Inactive are set so the colour holds when the window loses activation. An
    // unchanged palette is not set again.
    if (p.color(QPalette::Active, QPalette::Text) == color && p.color(QPalette::Inactive, QPalette::Text) == color)
        return;
    p.setColor(QPalette::Active, QPalette::Text, color);
    p.setColor(QPalette::Inactive, QPalette::Text, color);
    setPalette(p);
}

} // namespace lanjie
