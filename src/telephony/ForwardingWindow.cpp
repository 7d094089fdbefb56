/*
 * Builds a fixed-size top-level window with a person list, a number label and two dial buttons.
 * The list holds the prompt at index 0, then the technician names in file order. Choosing a name
 * looks its number up in the phone book and writes it into the label. Forward dials the carrier
 * forwarding code for the label's number, after refusing the prompt, an empty item or an empty
 * number. The cancel button dials the cancel code with no checks.
 */
#include "telephony/ForwardingWindow.h"
#include "ui/WindowPlaces.h"

#include "core/AppContext.h"
#include "core/Settings.h"
#include "platform/GbkQt.h"
#include "telephony/PhoneButtons.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace lanjie {

// Qt::Window makes this a top-level window even when a parent is passed.
ForwardingWindow::ForwardingWindow(ConfigFiles& config, MessageBoxes& messages, VoiceBox* box, QWidget* parent)
    : QWidget(parent, Qt::Window), m_config(config), m_messages(messages), m_box(box)
{
    setObjectName(QStringLiteral("forwardingWindow"));
    setWindowTitle(QStringLiteral("夜间值班电话转接"));
    setFixedSize(356, 362);
    move(50, 50);

    m_person = new QComboBox(this);
    m_person->setObjectName(QStringLiteral("personChoice"));
    m_person->setGeometry(27, 32, 296, 32);
    // The prompt takes index 0, so names start at index 1, and Forward treats index 0 as no
    // choice.
    m_person->addItem(Prompt());
    // Empty entries stay as empty items, so the list keeps the numbering of the file.
    for (const Text& name : ReadTechnicianNames(m_config))
        m_person->addItem(Gbk::toQString(name));

    m_number = new QLabel(this);
    m_number->setObjectName(QStringLiteral("numberLabel"));
    m_number->setGeometry(32, 80, 288, 48);
    m_number->setTextFormat(Qt::PlainText); // the phone book is hand-editable: never render it as markup

    m_forward = new QPushButton(QStringLiteral("确认转接"), this);
    m_forward->setObjectName(QStringLiteral("forwardButton"));
    m_forward->setGeometry(24, 152, 296, 56);
    m_cancel = new QPushButton(QStringLiteral("取消转接"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setGeometry(24, 232, 296, 56);

    // These are connected after the items are added, so filling the list calls nothing and the
    // label starts empty.
    connect(m_person, &QComboBox::currentIndexChanged, this, &ForwardingWindow::OnPersonChosen);
    connect(m_forward, &QPushButton::clicked, this, &ForwardingWindow::Forward);
    connect(m_cancel, &QPushButton::clicked, this, &ForwardingWindow::CancelForwarding);
}

ForwardingWindow* ForwardingWindow::Open(AppContext& ctx)
{
    auto* window = new ForwardingWindow(ctx.config, ctx.messages, ctx.voiceBox);
    // The pointer Open returns is deleted along with the window when it is closed.
    window->setAttribute(Qt::WA_DeleteOnClose);
    PlaceAndRemember(window, ctx.config, "夜间转接");
    window->show();
    return window;
}

QString ForwardingWindow::Prompt()
{
    return QStringLiteral("请选择夜间值班人员！");
}

void ForwardingWindow::OnPersonChosen()
{
    // Going back to the prompt leaves the last number shown.
    if (m_person->currentText() == Prompt())
        return;
    // An empty item is looked up as well, and whatever comes back replaces the label, so the label
    // always belongs to the current choice that is not the prompt.
    m_number->setText(Gbk::toQString(PhoneBookNumber(m_config, Gbk::fromQString(m_person->currentText()))));
}

void ForwardingWindow::Forward()
{
    // "*57*0#" would forward the switchboard line to nowhere while the operator is told it worked.
    if (m_person->currentIndex() <= 0 || m_person->currentText().isEmpty()) {
        RefuseDial(m_messages, QStringLiteral("请先选择值班人员"), this);
        return;
    }
    const Text number = Gbk::fromQString(m_number->text());
    if (number.Empty()) {
        RefuseDial(m_messages, QStringLiteral("该师傅没有登记电话"), this);
        return;
    }
    // For a label of 12345 this dials *57*012345#.
    DialThroughVoiceBox(m_box, m_messages, ForwardingCode(number), this);
}

void ForwardingWindow::CancelForwarding()
{
    DialThroughVoiceBox(m_box, m_messages, CancelForwardingCode(), this);
}

} // namespace lanjie
