#include "reflists/PersonnelWindow.h"
#include "ui/WindowPlaces.h"
#include "ui/GbkTyping.h"

#include "core/ConfigFiles.h"
#include "orders/ReferenceLists.h"
#include "platform/GbkQt.h"
#include "platform/MessageBoxes.h"
#include "ui/PlaceholderEdit.h"
#include "ui/UiFonts.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

namespace lanjie {

namespace {

const QString kAdd = QStringLiteral("添加");
const QString kChange = QStringLiteral("修改");

// Same look as the order rows of the main grid: size 24, bold, centred.
QTableWidgetItem* Cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFont(SongFont(24, true));
    item->setTextAlignment(Qt::AlignCenter);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

PersonnelWindow::PersonnelWindow(ConfigFiles& config, MessageBoxes& messages, QWidget* parent)
    : QWidget(parent), m_config(config), m_messages(messages)
{
    setWindowTitle(QStringLiteral("人员添加"));
    setFixedSize(642, 432);

    // Header row is row 0 of the grid itself, so a click on it behaves like any other row.
    m_grid = new QTableWidget(1, 3, this);
    m_grid->setObjectName(QStringLiteral("personnelGrid"));
    m_grid->setGeometry(8, 8, 336, 392);
    m_grid->horizontalHeader()->hide();
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setDefaultSectionSize(30);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setColumnWidth(0, 50);
    m_grid->setColumnWidth(1, 100);
    m_grid->setColumnWidth(2, 150);
    // The phone column takes the rest of the grid: at 150 an eleven-digit number is cut.
    m_grid->horizontalHeader()->setStretchLastSection(true);
    connect(m_grid, &QTableWidget::cellClicked, this, [this](int row, int) { OnCellClicked(row); });

    m_name = new PlaceholderEdit(QStringLiteral("请输入工人姓名"), this);
    m_name->setObjectName(QStringLiteral("nameBox"));
    m_name->setGeometry(352, 7, 280, 56);

    m_phone = new PlaceholderEdit(QStringLiteral("请输入工人电话"), this);
    m_phone->setObjectName(QStringLiteral("phoneBox"));
    m_phone->setGeometry(352, 64, 280, 56);

    m_note = new QPlainTextEdit(this);
    m_note->setObjectName(QStringLiteral("noteBox"));
    m_note->setGeometry(352, 120, 280, 152);

    m_action = new QPushButton(kAdd, this);
    m_action->setObjectName(QStringLiteral("actionButton"));
    m_action->setGeometry(384, 287, 224, 88);
    connect(m_action, &QPushButton::clicked, this, &PersonnelWindow::OnAction);

    FillGrid();
    // What is typed here is stored as GBK: a character it cannot hold is refused as it is typed.
    RefuseTextOutsideGbk(this, m_messages);
}

PersonnelWindow* PersonnelWindow::Open(ConfigFiles& config, MessageBoxes& messages)
{
    auto* window = new PersonnelWindow(config, messages);
    window->setAttribute(Qt::WA_DeleteOnClose);
    PlaceAndRemember(window, config, "人员添加");
    window->show();
    return window;
}

void PersonnelWindow::FillGrid()
{
    m_grid->setRowCount(1);
    const QStringList header{QStringLiteral("序号"), QStringLiteral("姓名"), QStringLiteral("电话")};
    for (int c = 0; c < 3; ++c)
        m_grid->setItem(0, c, Cell(header[c]));

    for (const auto& person : ReadTechnicians(m_config)) {
        const int r = m_grid->rowCount();
        m_grid->setRowCount(r + 1);
        m_grid->setItem(r, 0, Cell(QString::number(r)));
        m_grid->setItem(r, 1, Cell(Gbk::toQString(person.name)));
        m_grid->setItem(r, 2, Cell(Gbk::toQString(person.phone)));
    }
}

void PersonnelWindow::OnCellClicked(int row)
{
    auto text = [this, row](int column) {
        const auto* item = m_grid->item(row, column);
        return item ? item->text() : QString();
    };
    m_name->setText(text(1));
    m_phone->setText(text(2));
    m_action->setText(kChange);
}

void PersonnelWindow::OnAction()
{
    // A box showing its prompt is empty: a prompt is never stored as a name or a number.
    const QString typedName = m_name->EnteredText();
    const QString typedPhone = m_phone->EnteredText();
    const bool change = m_action->text() == kChange;
    // Adding needs both boxes and refuses silently; changing writes whatever the boxes hold, so
    // an empty phone box clears the number.
    if (!change && (typedName.isEmpty() || typedPhone.isEmpty()))
        return;
    const Text name = Gbk::fromQString(typedName);
    const Text phone = Gbk::fromQString(typedPhone);
    auto result = CheckTyped({typedName, typedPhone});
    if (result.Ok())
        result = change ? SetTechnicianPhone(m_config, name, phone) : AddTechnician(m_config, name, phone);
    if (!result.Ok()) {
        // Boxes and mode stay as they are so the operator can correct the entry.
        m_messages.Show(this, QStringLiteral("提示"), ListWriteMessage(result), MessageIcon::Warning);
        return;
    }
    m_messages.Show(this, QStringLiteral("提示"), QStringLiteral("人员添加成功！"), MessageIcon::Information);
    m_name->clear();
    m_phone->clear();
    m_note->clear();
    m_action->setText(kAdd);
    FillGrid();
}

} // namespace lanjie
