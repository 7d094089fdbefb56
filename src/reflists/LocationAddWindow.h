#pragma once
// "位置添加": appends a location to the location list the order intake window offers.
// Opened non-modally from the main menu (位置操作); stays open for the next location.

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace lanjie {

class ConfigFiles;
class MessageBoxes;

class LocationAddWindow : public QWidget
{
    Q_OBJECT

public:
    LocationAddWindow(ConfigFiles& config, MessageBoxes& messages, QWidget* parent = nullptr);

    // Opens a window that deletes itself when closed, as the main menu does.
    static LocationAddWindow* Open(ConfigFiles& config, MessageBoxes& messages);

    QLineEdit* NameBox() const { return m_name; }
    QPushButton* AddButton() const { return m_add; }

private:
    void OnAdd();

    ConfigFiles& m_config;
    MessageBoxes& m_messages;
    QLineEdit* m_name = nullptr;
    QPushButton* m_add = nullptr;
};

} // namespace lanjie
