/*
 * Builds a fixed-size top-level window of five buttons. Four of them call one of AppContext's
 * hooks, and a button whose hook is unset does nothing beyond what its handler shows. The window
 * deletes itself once it is closed.
 */
#include "app/SideToolbar.h"

#include "core/AppContext.h"
#include "ui/UiFonts.h"

#include <QPointer>
#include <QPushButton>

namespace lanjie {

SideToolbar::SideToolbar(AppContext& ctx, QWidget* parent) : QWidget(parent, Qt::Window), m_ctx(ctx)
{
    setObjectName(QStringLiteral("sideToolbar"));
    setWindowTitle(QStringLiteral("岚捷平台"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(194, 453);

    m_dispatch = AddButton("dispatchButton", QStringLiteral("派工"), 18, 12);
    m_complete = AddButton("completeButton", QStringLiteral("完成"), 18, 92);
    m_phone = AddButton("phoneButton", QStringLiteral("电话"), 18, 176);
    m_hangUp = AddButton("hangUpButton", QStringLiteral("挂断"), 18, 256);
    m_close = AddButton("closeButton", QStringLiteral("关闭"), 18, 340);

    // The dispatch hook runs if it is set, and the toolbar closes either way.
    connect(m_dispatch, &QPushButton::clicked, this, [this] {
        if (m_ctx.hooks.openDispatch)
            m_ctx.hooks.openDispatch();
        close();
    });
    connect(m_complete, &QPushButton::clicked, this, [this] {
        if (!m_ctx.hooks.completeOrder)
            return;
        // The completion runs on a worker and closes the toolbar when it is done.
        const QPointer<QObject> self(this);
        // One press, one completion: the button stays off while the completion runs.
        m_complete->setEnabled(false);
        // completeOrder takes a callback for when it finishes and returns whether it started. On
        // false the button comes back on at once; otherwise it stays off until the toolbar closes.
        const bool started = m_ctx.hooks.completeOrder([self, this] { PostToWindow(self, [this] { close(); }); });
        if (!started)
            m_complete->setEnabled(true);
    });
    connect(m_phone, &QPushButton::clicked, this, [this] {
        if (m_ctx.hooks.callTechnician)
            m_ctx.hooks.callTechnician();
    });
    connect(m_hangUp, &QPushButton::clicked, this, [this] {
        if (m_ctx.hooks.hangUp)
            m_ctx.hooks.hangUp();
    });
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
}

QPushButton* SideToolbar::AddButton(const char* objectName, const QString& caption, int x, int y)
{
    auto* button = new QPushButton(caption, this);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setGeometry(x, y, 152, 72);
    button->setFont(SongFont(29, true));
    return button;
}

} // namespace lanjie
