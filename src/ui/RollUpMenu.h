#pragma once
// A roll-up menu: groups with a caption that fold open and shut, each holding a column of items.
// An item is identified by (group index, item index), both counted from 0 in the order added, and
// may carry a value of its own (what choosing it does), which stays with it wherever it lands.
// A group's hint is shown as a grey line at the top of the open group and as the caption's tip.

#include <QScrollArea>
#include <QString>
#include <QVariant>
#include <vector>

class QAbstractButton;
class QLabel;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace lanjie {

class RollUpMenu final : public QScrollArea
{
    Q_OBJECT

public:
    explicit RollUpMenu(QWidget* parent = nullptr);

    int AddGroup(const QString& caption, const QString& hint = {});
    // Items without a caption keep their index but are not shown: there is nothing to pick.
    int AddItem(int group, const QString& caption, const QVariant& data = {});

    int GroupCount() const { return static_cast<int>(m_groups.size()); }
    int ItemCount(int group) const;
    QString Caption(int group) const;
    QString Hint(int group) const;
    QString ItemCaption(int group, int item) const;
    QVariant ItemData(int group, int item) const;

    void SetExpanded(int group, bool expanded);

    QAbstractButton* ItemButton(int group, int item) const;

signals:
    void itemChosen(int group, int item);

private:
    struct Group
    {
        QString caption;
        QString hint;
        QToolButton* header = nullptr;
        QWidget* body = nullptr;
        QLabel* hintLabel = nullptr;
        QVBoxLayout* items = nullptr;
        std::vector<QAbstractButton*> buttons;
        std::vector<QString> itemCaptions;
        std::vector<QVariant> itemData;
    };

    bool Valid(int group) const { return group >= 0 && group < GroupCount(); }

    QWidget* m_content = nullptr;
    QVBoxLayout* m_layout = nullptr;
    std::vector<Group> m_groups;
};

} // namespace lanjie
