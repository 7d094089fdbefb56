/*
 * Builds the dispatch window's controls at fixed pixel positions and fills them from the order
 * picked in the grid. The row and identity are fixed when the window opens, so the dispatch
 * targets that order even if another row is picked later. On "确认并派工" the fields are packed into a
 * DispatchRequest that RunDispatch runs on an order worker. The slip is posted back to the window
 * as soon as it exists. The outcome handler then either keeps the order number and closes the
 * window, or re-enables the button and tells the operator why nothing was dispatched. The shared
 * print choice ticks the box at opening and takes its value on each confirm.
 */
#include "dispatch/DispatchWindow.h"
#include "ui/WindowPlaces.h"
#include "ui/GbkTyping.h"

#include "core/AppContext.h"
#include "core/Settings.h"
#include "dispatch/Dispatch.h"
#include "platform/Clock.h"
#include "platform/GbkQt.h"
#include "platform/MessageBoxes.h"
#include "ui/UiFonts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

namespace lanjie {

namespace {

// The family list lets Qt fall back to the next font where the first is missing; 16 pixels bold
// matches the printed slip's 12-point font.
QFont SlipBoxFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("微软雅黑"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(16);
    font.setBold(true);
    return font;
}

// Grid texts keep CR LF; the edit boxes show plain line feeds.
QString ForDisplay(const Text& text)
{
    // Only CR LF pairs become LF; a lone CR in the grid text stays as it is.
    return Gbk::toQString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

DispatchWindow::DispatchWindow(AppContext& ctx, bool& printChoice, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_printChoice(printChoice)
{
    setObjectName(QStringLiteral("dispatchWindow"));
    setWindowTitle(QStringLiteral("岚捷平台"));
    // close() after a dispatch deletes the window, which is why the worker reaches it only through
    // a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kWidth, kHeight);
    // The controls must exist before FillFromOrder writes the order's texts into them.
    BuildControls();
    FillFromOrder();
    // What is typed here is stored as GBK: a character it cannot hold is refused as it is typed.
    RefuseTextOutsideGbk(this, m_ctx.messages);
}

DispatchWindow* DispatchWindow::Open(AppContext& ctx, bool& printChoice)
{
    auto* window = new DispatchWindow(ctx, printChoice);
    // FillFromOrder cleared m_orderFound when no row holds the picked identity; the operator is
    // told, and the window is deleted before it was ever shown.
    if (!window->OrderFound()) {
        window->ShowOrderChanged();
        delete window;
        return nullptr;
    }
    PlaceAndRemember(window, ctx.config, "派工");
    window->show();
    return window;
}

void DispatchWindow::BuildControls()
{
    // Left column, x 10 to 306, holds the editable fields, the technician box, the print choice
    // and the button; the slip box fills the right column, x 320 to 648, of the 655 by 502 window.
    const QFont big = SongFont(29, true);

    m_department = new QLineEdit(this);
    m_department->setObjectName(QStringLiteral("departmentField"));
    m_department->setGeometry(10, 32, 296, 56);
    m_department->setFont(big);

    m_location = new QLineEdit(this);
    m_location->setObjectName(QStringLiteral("locationField"));
    m_location->setGeometry(9, 96, 296, 56);
    m_location->setFont(big);

    m_content = new QPlainTextEdit(this);
    m_content->setObjectName(QStringLiteral("contentField"));
    m_content->setGeometry(10, 160, 296, 112);
    m_content->setFont(big);

    m_technician = new QComboBox(this);
    m_technician->setObjectName(QStringLiteral("technicianBox"));
    m_technician->setGeometry(10, 288, 296, 32);
    m_technician->setFont(big);
    // Typed names are dispatched as they stand; they do not join the list.
    m_technician->setEditable(true);
    m_technician->setInsertPolicy(QComboBox::NoInsert);
    // The combo's own placeholder shows while no item is current; the line edit's shows while the
    // typed text is empty.
    m_technician->setPlaceholderText(QString::fromUtf8(kNoTechnicianUtf8));
    m_technician->lineEdit()->setPlaceholderText(QString::fromUtf8(kNoTechnicianUtf8));

    m_print = new QCheckBox(QStringLiteral("是否打印派工单"), this);
    m_print->setObjectName(QStringLiteral("printChoice"));
    m_print->setGeometry(60, 336, 192, 32);
    m_print->setFont(SongFont(19, true));

    m_confirm = new QPushButton(QStringLiteral("确认并派工"), this);
    m_confirm->setObjectName(QStringLiteral("confirmButton"));
    m_confirm->setGeometry(20, 376, 272, 88);
    m_confirm->setFont(big);
    connect(m_confirm, &QPushButton::clicked, this, &DispatchWindow::OnConfirm);

    m_slip = new QPlainTextEdit(this);
    m_slip->setObjectName(QStringLiteral("slipBox"));
    m_slip->setGeometry(320, 8, 328, 464);
    m_slip->setFont(SlipBoxFont());
}

void DispatchWindow::FillFromOrder()
{
    // The creation steps, in their order.
    m_technician->resize(m_technician->width(), 50);
    // The remembered choice, which OnConfirm overwrites each time.
    m_print->setChecked(m_printChoice);

    for (const Text& name : ReadTechnicianNames(m_ctx.config))
        m_technician->addItem(Gbk::toQString(name));
    // The first configured name is preselected, so a plain confirm dispatches to it; with no names
    // the box stays empty.
    if (m_technician->count() > 0)
        m_technician->setCurrentIndex(0);

    // The window stays with the order it was opened for, even if another row is picked meanwhile.
    const PickedOrder pick = CurrentPick(m_ctx);
    m_row = pick.row;
    m_order = pick.identity;
    const OrderStore& store = m_ctx.orders;
    // A row below 1 (the header row) is not looked up: m_orderFound stays true and OnConfirm later
    // refuses to dispatch.
    if (m_row >= 1) {
        const int row = FindOrderRow(store, m_order, m_row);
        m_orderFound = row >= 1;
        if (!m_orderFound)
            return;
        // The order may have moved since the pick; the fields and the later request use the row it
        // is in now.
        m_row = row;
    }
    // Grid columns 2, 4 and 5 hold department, location and content.
    m_department->setText(ForDisplay(store.CellText(m_row, 2)));
    m_location->setText(ForDisplay(store.CellText(m_row, 4)));
    m_content->setPlainText(ForDisplay(store.CellText(m_row, 5)));
}

QString DispatchWindow::TechnicianText() const
{
    // A name of spaces only counts as empty.
    const QString typed = m_technician->currentText().trimmed();
    // With no configured names and an empty box this gives "请选择派工师傅！"; with names configured but
    // the box cleared it gives "", which RunDispatch also treats as no technician.
    return typed.isEmpty() && m_technician->count() == 0 ? QString::fromUtf8(kNoTechnicianUtf8) : typed;
}

DispatchRequest DispatchWindow::Request() const
{
    DispatchRequest r;
    r.row = m_row;
    r.order = m_order;
    // Content keeps its plain LF breaks here; the slip text turns them into CR LF with WithCrLf.
    r.technician = Gbk::fromQString(TechnicianText());
    r.department = Gbk::fromQString(m_department->text());
    r.location = Gbk::fromQString(m_location->text());
    r.content = Gbk::fromQString(m_content->toPlainText());
    r.print = m_print->isChecked();
    return r;
}

void DispatchWindow::OnConfirm()
{
    if (m_row < 1)
        return; // opened for the header row: there is no order to dispatch
    // Stored before the dispatch, so the choice is remembered even when nothing ends up
    // dispatched.
    m_printChoice = m_print->isChecked();
    // Taken by value: edits made in the window while the worker runs do not reach this dispatch.
    const DispatchRequest request = Request();
    // One press, one dispatch (one slip, one report); on again only when nothing was dispatched.
    m_confirm->setEnabled(false);
    // The window stays usable and may be closed while the worker runs, so the worker holds only
    // this guarded pointer, never `this`.
    QPointer<DispatchWindow> self(this);
    // A local reference lets the worker lambda use the context without capturing the window.
    AppContext& ctx = m_ctx;
    ctx.workers.StartThen(
        [self, &ctx, request] {
            // The slip shows in the window while the routine still holds the lock.
            return RunDispatch(ctx, request, [self](const Text& slip) {
                // The slip is converted on the worker; showing it is posted to the window's
                // thread, since widgets may only be touched there.
                PostToWindow(self, [self, text = Gbk::toQString(slip)] { self->ShowSlip(text); });
            });
        },
        this,
        [this](const DispatchOutcome& outcome) {
            // Closing deletes the window; OrderNumber() is readable only until then.
            if (outcome.dispatched) {
                m_orderNumber = outcome.orderNumber;
                close();
                return;
            }
            // No technician gives no message at all: the button simply comes back.
            m_confirm->setEnabled(true);
            if (outcome.orderChanged)
                ShowOrderChanged();
            else if (outcome.noNumber)
                m_ctx.messages.Show(isVisible() ? this : nullptr, QStringLiteral("提示"),
                                    QString::fromUtf8(kNoOrderNumberUtf8), MessageIcon::Warning);
        });
}

void DispatchWindow::ShowOrderChanged()
{
    // From Open the window was never shown, so the message box gets no parent rather than a hidden
    // one.
    m_ctx.messages.Show(isVisible() ? this : nullptr, QStringLiteral("提示"), QString::fromUtf8(kOrderChangedUtf8),
                        MessageIcon::Warning);
}

void DispatchWindow::ShowSlip(const QString& slip)
{
    m_slip->clear();
    QString shown = slip;
    // Slip lines end in CR LF; the box shows LF line breaks.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_slip->setPlainText(shown);
}

} // namespace lanjie
