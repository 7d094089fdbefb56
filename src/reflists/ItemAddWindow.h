#pragma once
// "项目添加": appends an item to one of the provisioned categories of the item catalogue.
// Opened non-modally from the main menu (项目操作); stays open for the next item.

#include <QByteArray>
#include <QList>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace lanjie {

class ConfigFiles;
class MessageBoxes;

class ItemAddWindow : public QWidget
{
    Q_OBJECT

public:
    ItemAddWindow(ConfigFiles& config, MessageBoxes& messages, QWidget* parent = nullptr);

    // Opens a window that deletes itself when closed, as the main menu does.
    static ItemAddWindow* Open(ConfigFiles& config, MessageBoxes& messages);

    QComboBox* CategoryBox() const { return m_category; }
    QLineEdit* NameBox() const { return m_name; }
    QPushButton* AddButton() const { return m_add; }

private:
    void OnAdd();

    ConfigFiles& m_config;
    MessageBoxes& m_messages;
    QList<QByteArray> m_categories; // GBK bytes as read, so a name goes back to the file byte for byte
    QComboBox* m_category = nullptr;
    QLineEdit* m_name = nullptr;
    QPushButton* m_add = nullptr;
};

} // namespace lanjie
