#pragma once
// Night-duty forwarding: pick the technician on duty, see the number the phone book holds for
// them, and dial the carrier's forwarding code for it, or the code that cancels forwarding.
// Opened from the menu (电话转接), non-modal, without a parent. The person list is read when
// the window is made; the window keeps no state of its own.

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

namespace lanjie {

struct AppContext;
class ConfigFiles;
class MessageBoxes;
class VoiceBox;

class ForwardingWindow final : public QWidget
{
    Q_OBJECT

public:
    // `box` may be null (no telephony): every dial then reports "设置失败".
    ForwardingWindow(ConfigFiles& config, MessageBoxes& messages, VoiceBox* box, QWidget* parent = nullptr);

    // A window that deletes itself when closed.
    static ForwardingWindow* Open(AppContext& ctx);

    static QString Prompt();

    void OnPersonChosen();
    void Forward();
    void CancelForwarding();

    QComboBox* PersonChoice() const { return m_person; }
    QLabel* NumberLabel() const { return m_number; }
    QPushButton* ForwardButton() const { return m_forward; }
    QPushButton* CancelButton() const { return m_cancel; }

private:
    ConfigFiles& m_config;
    MessageBoxes& m_messages;
    VoiceBox* m_box;
    QComboBox* m_person = nullptr;
    QLabel* m_number = nullptr;
    QPushButton* m_forward = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace lanjie
