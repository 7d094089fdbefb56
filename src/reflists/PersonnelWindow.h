#pragma once
// "人员添加": lists the technicians with their phone numbers, adds a technician, or changes
// the number of the person in the name box. The mode is the action button's caption:
// "添加" or "修改" (entered by clicking any cell of the grid, the header row included).
// Opened non-modally from the main menu (人员操作).

#include <QWidget>

class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace lanjie {

class ConfigFiles;
class MessageBoxes;
class PlaceholderEdit;

class PersonnelWindow : public QWidget
{
    Q_OBJECT

public:
    PersonnelWindow(ConfigFiles& config, MessageBoxes& messages, QWidget* parent = nullptr);

    // Opens a window that deletes itself when closed, as the main menu does.
    static PersonnelWindow* Open(ConfigFiles& config, MessageBoxes& messages);

    QTableWidget* Grid() const { return m_grid; }
    PlaceholderEdit* NameBox() const { return m_name; }
    PlaceholderEdit* PhoneBox() const { return m_phone; }
    QPlainTextEdit* NoteBox() const { return m_note; }
    QPushButton* ActionButton() const { return m_action; }

    // Rebuilds the grid from the file: header row 0, then one row per technician.
    void FillGrid();

private:
    void OnCellClicked(int row);
    void OnAction();

    ConfigFiles& m_config;
    MessageBoxes& m_messages;
    QTableWidget* m_grid = nullptr;
    PlaceholderEdit* m_name = nullptr;
    PlaceholderEdit* m_phone = nullptr;
    QPlainTextEdit* m_note = nullptr;
    QPushButton* m_action = nullptr;
};

} // namespace lanjie
