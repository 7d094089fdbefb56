#pragma once
// Edit box whose prompt lives in the text itself, as the operators know it: when the box is
// empty and loses the focus it shows its prompt in grey; when it gains the focus while showing
// the prompt it is emptied for typing.
//
// Because the prompt is real text, text() returns the prompt while it shows. A box showing its
// prompt is empty: windows take what the operator entered with EnteredText(), so a prompt is
// never stored as data.
//
// Each box has its own prompt, prompt colour (grey by default) and typed-text colour (black by
// default); the colour follows the text on every change, programmatic ones included.

#include <QColor>
#include <QLineEdit>

namespace lanjie {

class PlaceholderEdit : public QLineEdit
{
    Q_OBJECT

public:
    // Starts showing the prompt; call clear() for a box that must start empty.
    explicit PlaceholderEdit(const QString& prompt, QWidget* parent = nullptr);

    const QString& Prompt() const { return m_prompt; }
    void SetPrompt(const QString& prompt);

    const QColor& PromptColor() const { return m_promptColor; }
    void SetPromptColor(const QColor& color);
    const QColor& TextColor() const { return m_textColor; }
    void SetTextColor(const QColor& color);

    // True while the text is the prompt.
    bool ShowsPrompt() const { return text() == m_prompt; }
    // The text, or empty while the prompt shows.
    QString EnteredText() const { return ShowsPrompt() ? QString() : text(); }
    // Puts the prompt into the box (grey).
    void ShowPrompt() { setText(m_prompt); }

    // The colour the text is drawn in now.
    QColor CurrentTextColor() const;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void UpdateColor();

    QString m_prompt;
    QColor m_promptColor{128, 128, 128};
    QColor m_textColor{0, 0, 0};
};

} // namespace lanjie
