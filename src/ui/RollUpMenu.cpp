/*
 * Builds a folding menu inside a scroll area. A content widget holds one vertical layout ending in
 * a stretch. Each group adds a checkable header button and a body widget to that layout, and
 * toggling the header shows or hides the body through SetExpanded. Items are push buttons in the
 * body that emit itemChosen with their indices. Each Group keeps three parallel vectors, so one
 * item index reaches its button, caption and value.
 */
#include "ui/RollUpMenu.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace lanjie {

RollUpMenu::RollUpMenu(QWidget* parent) : QScrollArea(parent)
{
    // The content follows the viewport's width; with horizontal scrolling off, long rows are
    // fitted rather than scrolled.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::StyledPanel);
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("rollUpMenuContent"));
    // The rules select by the dynamic properties set in AddGroup and AddItem, so only this menu's
    // headers, items and hint labels take these looks.
    m_content->setStyleSheet(QStringLiteral(
        "#rollUpMenuContent { background: #dfe6ee; }"
        "QToolButton[rollUpGroup=\"true\"] { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5b7fae,"
        " stop:1 #3d5f8c); color: white; border: 1px solid #2f4b70; border-radius: 3px; padding: 2px;"
        " text-align: left; }"
        "QPushButton[rollUpItem=\"true\"] { background: transparent; border: none; color: #1c355e; padding: 1px; }"
        "QPushButton[rollUpItem=\"true\"]:hover { background: #c3d2e4; color: #0b2447; }"
        "QLabel[rollUpHint=\"true\"] { color: #6a6a6a; }"));
    m_layout = new QVBoxLayout(m_content);
    m_layout->setContentsMargins(3, 3, 3, 3);
    m_layout->setSpacing(2);
    // The stretch stays last and keeps the groups packed at the top; AddGroup inserts in front of
    // it.
    m_layout->addStretch(1);
    setWidget(m_content);
}

int RollUpMenu::AddGroup(const QString& caption, const QString& hint)
{
    // The new index is the count before the push below, so it matches the group's place in
    // m_groups, which is only ever appended to.
    const int index = GroupCount();
    Group group;
    group.caption = caption;
    group.hint = hint;

    group.header = new QToolButton(m_content);
    group.header->setObjectName(QStringLiteral("rollUpGroup%1").arg(index));
    group.header->setProperty("rollUpGroup", true);
    group.header->setText(caption);
    group.header->setToolTip(hint);
    group.header->setCheckable(true);
    // Checked, with a down arrow: each group starts open.
    group.header->setChecked(true);
    group.header->setArrowType(Qt::DownArrow);
    group.header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    group.header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont font = group.header->font();
    font.setBold(true);
    group.header->setFont(font);

    group.body = new QWidget(m_content);
    group.items = new QVBoxLayout(group.body);
    group.items->setContentsMargins(10, 0, 0, 2);
    group.items->setSpacing(0);
    // The hint label goes first in the body, so items follow it.
    if (!hint.isEmpty()) {
        group.hintLabel = new QLabel(hint, group.body);
        group.hintLabel->setProperty("rollUpHint", true);
        group.items->addWidget(group.hintLabel);
    }

    // Insert before the closing stretch.
    m_layout->insertWidget(m_layout->count() - 1, group.header);
    // count() has grown by the header, so the body lands right after it. In an empty menu the
    // header goes to 0 and the body to 1, ahead of the stretch.
    m_layout->insertWidget(m_layout->count() - 1, group.body);

    // A click flips the header's checked state, and this opens or folds the body to match.
    connect(group.header, &QToolButton::toggled, this, [this, index](bool on) { SetExpanded(index, on); });
    m_groups.push_back(std::move(group));
    return index;
}

int RollUpMenu::AddItem(int group, const QString& caption, const QVariant& data)
{
    // An invalid group yields -1 and adds nothing.
    if (!Valid(group))
        return -1;
    auto& g = m_groups[static_cast<std::size_t>(group)];
    const int index = static_cast<int>(g.buttons.size());
    auto* button = new QPushButton(caption, g.body);
    button->setObjectName(QStringLiteral("rollUpItem%1_%2").arg(group).arg(index));
    button->setProperty("rollUpItem", true);
    button->setCursor(Qt::PointingHandCursor);
    // Hidden but still counted, so later items keep indices equal to their order of adding.
    button->setVisible(!caption.isEmpty());
    g.items->addWidget(button);
    // The indices are captured, so itemChosen names the item without looking up the sender.
    connect(button, &QPushButton::clicked, this, [this, group, index] { emit itemChosen(group, index); });
    // The three vectors grow together here, so they always hold the same number of entries.
    g.buttons.push_back(button);
    g.itemCaptions.push_back(caption);
    g.itemData.push_back(data);
    return index;
}

int RollUpMenu::ItemCount(int group) const
{
    // An invalid group has 0 items, so the item lookups below reject a bad group through their
    // single range test.
    return Valid(group) ? static_cast<int>(m_groups[static_cast<std::size_t>(group)].buttons.size()) : 0;
}

QString RollUpMenu::Caption(int group) const
{
    return Valid(group) ? m_groups[static_cast<std::size_t>(group)].caption : QString();
}

QString RollUpMenu::Hint(int group) const
{
    return Valid(group) ? m_groups[static_cast<std::size_t>(group)].hint : QString();
}

QString RollUpMenu::ItemCaption(int group, int item) const
{
    // Example: group -1 gives an ItemCount of 0, so every item fails this test and an empty string
    // comes back.
    if (item < 0 || item >= ItemCount(group))
        return {};
    return m_groups[static_cast<std::size_t>(group)].itemCaptions[static_cast<std::size_t>(item)];
}

QVariant RollUpMenu::ItemData(int group, int item) const
{
    if (item < 0 || item >= ItemCount(group))
        return {};
    return m_groups[static_cast<std::size_t>(group)].itemData[static_cast<std::size_t>(item)];
}

void RollUpMenu::SetExpanded(int group, bool expanded)
{
    if (!Valid(group))
        return;
    auto& g = m_groups[static_cast<std::size_t>(group)];
    g.body->setVisible(expanded);
    g.header->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    // Updating the header keeps it in step when this is called from code. The toggled signal this
    // fires comes back here, finds the two equal and stops.
    if (g.header->isChecked() != expanded)
        g.header->setChecked(expanded);
}

QAbstractButton* RollUpMenu::ItemButton(int group, int item) const
{
    if (item < 0 || item >= ItemCount(group))
        return nullptr;
    return m_groups[static_cast<std::size_t>(group)].buttons[static_cast<std::size_t>(item)];
}

} // namespace lanjie
