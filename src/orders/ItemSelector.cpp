#include "orders/ItemSelector.h"

#include "core/ConfigFiles.h"
#include "orders/ReferenceLists.h"
#include "platform/GbkQt.h"

#include <QFocusEvent>
#include <QLabel>
#include <QTreeWidget>

namespace lanjie {

namespace {

// The stock view makes the first node current when it gains the focus from the keyboard or
// on opening; here that would choose an empty first category before the operator did anything.
class ItemTree final : public QTreeWidget
{
public:
    using QTreeWidget::QTreeWidget;

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        QAbstractScrollArea::focusInEvent(event);
        viewport()->update();
    }
};

} // namespace

ItemSelector::ItemSelector(const ConfigFiles& config, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("项目选择"));
    setFixedSize(232, 489);

    m_tree = new ItemTree(this);
    m_tree->setObjectName(QStringLiteral("itemTree"));
    m_tree->setGeometry(0, 16, 224, 440);
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QFont font(QStringLiteral("SimSun"));
    font.setPixelSize(20);
    font.setBold(true);
    m_tree->setFont(font);

    Fill(config);
    if (m_tree->topLevelItemCount() == 0) {
        // An empty list would look broken: say where the catalogue comes from.
        m_emptyHint = new QLabel(QStringLiteral("还没有项目分类。\n\n项目分类由管理员在系统配置.ini的[项目分类]中设置；"
                                                "设置之后，可用“设置 → 项目操作”添加项目。"),
                                 this);
        m_emptyHint->setObjectName(QStringLiteral("emptyHint"));
        m_emptyHint->setWordWrap(true);
        m_emptyHint->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        m_emptyHint->setGeometry(12, 28, 200, 300);
        m_emptyHint->setStyleSheet(QStringLiteral("color: rgb(96, 96, 96);"));
    }
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnCurrentChanged(current); });
}

void ItemSelector::Fill(const ConfigFiles& config)
{
    for (const auto& category : ReadItemCatalogue(config)) {
        auto* root = new QTreeWidgetItem(m_tree, QStringList{Gbk::toQString(category.name)});
        for (const auto& item : category.items)
            new QTreeWidgetItem(root, QStringList{Gbk::toQString(item)});
    }
}

void ItemSelector::OnCurrentChanged(QTreeWidgetItem* current)
{
    if (!current || current->childCount() > 0 || !m_chosen.isEmpty())
        return;
    m_chosen = current->text(0) + QStringLiteral("\r\n");
    emit ItemChosen(m_chosen);
    accept();
}

} // namespace lanjie
