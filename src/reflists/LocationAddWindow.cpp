/*
 * Shows a fixed-size window with one name box and an add button that appends the typed location to
 * the location list. Open builds a window that deletes itself on close, hands it to
 * PlaceAndRemember under its title, and shows it. Each click checks the typed text and appends it.
 * The box is cleared only when both steps succeed.
 */
#include "reflists/LocationAddWindow.h"
#include "ui/WindowPlaces.h"
#include "ui/GbkTyping.h"

#include "core/ConfigFiles.h"
#include "orders/ReferenceLists.h"
#include "platform/GbkQt.h"
#include "platform/MessageBoxes.h"

#include <QLineEdit>
#include <QPushButton>

namespace lanjie {

LocationAddWindow::LocationAddWindow(ConfigFiles& config, MessageBoxes& messages, QWidget* parent)
    : QWidget(parent), m_config(config), m_messages(messages)
{
    setWindowTitle(QStringLiteral("位置添加"));
    setFixedSize(315, 250);

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("locationNameBox"));
    m_name->setGeometry(26, 23, 256, 56);

    m_add = new QPushButton(QStringLiteral("位置添加"), this);
    m_add->setObjectName(QStringLiteral("addButton"));
    m_add->setGeometry(42, 111, 224, 88);
    connect(m_add, &QPushButton::clicked, this, &LocationAddWindow::OnAdd);
    // What is typed here is stored as GBK: a character it cannot hold is refused as it is typed.
    RefuseTextOutsideGbk(this, m_messages);
}

LocationAddWindow* LocationAddWindow::Open(ConfigFiles& config, MessageBoxes& messages)
{
    auto* window = new LocationAddWindow(config, messages);
    window->setAttribute(Qt::WA_DeleteOnClose);
    PlaceAndRemember(window, config, "位置添加");
    window->show();
    return window;
}

void LocationAddWindow::OnAdd()
{
    // An empty box returns without any message, unlike the item window, which warns.
    if (m_name->text().isEmpty())
        return;
    auto result = CheckTyped({m_name->text()});
    if (result.Ok())
        result = AppendLocation(m_config, Gbk::fromQString(m_name->text()));
    // A failed check or a failed write leaves the typed name in the box.
    if (!result.Ok()) {
        m_messages.Show(this, QStringLiteral("提示"), ListWriteMessage(result), MessageIcon::Warning);
        return;
    }
    m_messages.Show(this, QStringLiteral("提示"), QStringLiteral("位置添加成功！"), MessageIcon::Information);
    m_name->clear();
}

} // namespace lanjie
