#pragma once
// "项目选择": the item catalogue as a tree (categories as roots, their items below), opened
// modally by the order intake window. Choosing a node without children hands its text and
// CR LF to the opener through ItemChosen and closes; a category with items does nothing.

#include <QDialog>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace lanjie {

class ConfigFiles;

class ItemSelector : public QDialog
{
    Q_OBJECT

public:
    explicit ItemSelector(const ConfigFiles& config, QWidget* parent = nullptr);

    QTreeWidget* Tree() const { return m_tree; }
    // Shown over the empty tree when the workstation has no item catalogue; nothing otherwise.
    QLabel* EmptyHint() const { return m_emptyHint; }
    // What was handed over (text + CR LF), empty until a leaf is chosen.
    const QString& ChosenText() const { return m_chosen; }

signals:
    // Text of the chosen node followed by "\r\n", ready to append to the order content.
    void ItemChosen(const QString& textWithLineEnd);

private:
    void Fill(const ConfigFiles& config);
    void OnCurrentChanged(QTreeWidgetItem* current);

    QTreeWidget* m_tree = nullptr;
    QLabel* m_emptyHint = nullptr;
    QString m_chosen;
};

} // namespace lanjie
