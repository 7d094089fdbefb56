#include "orders/ItemSelector.h"

#include "core/ConfigFiles.h"
#include "orders/ReferenceLists.h"
#include "platform/GbkQt.h"

#include <QFocusEvent>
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
