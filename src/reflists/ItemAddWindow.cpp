/*
 * Builds a fixed-size window with a category box, a name box and an add button, and appends the
 * typed item to the chosen category on each click. Category names are read once, at construction.
 * Their raw bytes are kept in a list parallel to the combo entries, so the chosen category is
 * written back unchanged. OnAdd checks the selection, then a non-empty name, then the typed text,
 * before appending; it reports each outcome in a message box.
 */
#include "reflists/ItemAddWindow.h"
#include "ui/WindowPlaces.h"
#include "ui/GbkTyping.h"

#include "core/ConfigFiles.h"
#include "orders/ReferenceLists.h"
#include "platform/GbkQt.h"
#include "platform/MessageBoxes.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace lanjie {

ItemAddWindow::ItemAddWindow(ConfigFiles& config, MessageBoxes& messages, QWidget* parent)
    : QWidget(parent), m_config(config), m_messages(messages)
{
    setWindowTitle(QStringLiteral("项目添加"));
    setFixedSize(328, 333);

    m_category = new QComboBox(this);
    m_category->setObjectName(QStringLiteral("categoryBox"));
    m_category->setGeometry(41, 16, 256, 41);
    m_category->addItem(QStringLiteral("请选择项目分类"));
    // Category i is entry i: entry 0 stays the prompt.
    for (const auto& name : ReadItemCategories(m_config)) {
        // List index i belongs to combo entry i + 1, because entry 0 is the prompt; OnAdd
        // subtracts one to match.
        m_categories.append(QByteArray::fromStdString(name.Bytes()));
        m_category->addItem(Gbk::toQString(name));
    }
    m_category->setCurrentIndex(0);

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("itemNameBox"));
    m_name->setGeometry(41, 88, 256, 56);

    m_add = new QPushButton(QStringLiteral("项目添加"), this);
    m_add->setObjectName(QStringLiteral("addButton"));
    m_add->setGeometry(57, 176, 224, 88);
    connect(m_add, &QPushButton::clicked, this, &ItemAddWindow::OnAdd);
    // What is typed here is stored as GBK: a character it cannot hold is refused as it is typed.
    RefuseTextOutsideGbk(this, m_messages);
}

ItemAddWindow* ItemAddWindow::Open(ConfigFiles& config, MessageBoxes& messages)
{
    auto* window = new ItemAddWindow(config, messages);
    window->setAttribute(Qt::WA_DeleteOnClose);
    PlaceAndRemember(window, config, "项目添加");
    window->show();
    return window;
}

void ItemAddWindow::OnAdd()
{
    const QString title = QStringLiteral("提示");
    // Index 0 is the prompt, and -1 means the box has no current entry; either one blocks the add.
    if (m_category->currentIndex() <= 0) {
        m_messages.Show(this, title, QStringLiteral("请选择项目分类"), MessageIcon::Warning);
        return;
    }
    if (m_name->text().isEmpty()) {
        m_messages.Show(this, title, QStringLiteral("请输入项目信息"), MessageIcon::Warning);
        return;
    }
    // The item is appended only when the typed check passes, and a failure of either the check or
    // the write reaches the same warning below.
    auto result = CheckTyped({m_name->text()});
    if (result.Ok()) {
        const Text category(m_categories.at(m_category->currentIndex() - 1).toStdString());
        result = AppendItem(m_config, category, Gbk::fromQString(m_name->text()));
    }
    if (!result.Ok()) {
        // The typed name stays in the box so nothing is lost.
        m_messages.Show(this, title, ListWriteMessage(result), MessageIcon::Warning);
        return;
    }
    m_messages.Show(this, title, QStringLiteral("项目添加成功！"), MessageIcon::Information);
    m_name->clear();
}

} // namespace lanjie
