#pragma once
// The side toolbar: a narrow window opened for the order picked in column 0 of the order grid,
// with the order and telephone buttons. The picked row is AppContext's selected order row.

#include <QWidget>

class QPushButton;

namespace lanjie {

struct AppContext;

class SideToolbar final : public QWidget
{
    Q_OBJECT

public:
    SideToolbar(AppContext& ctx, QWidget* parent = nullptr);

    QPushButton* DispatchButton() const { return m_dispatch; }
    QPushButton* CompleteButton() const { return m_complete; }
    QPushButton* PhoneButton() const { return m_phone; }
    QPushButton* HangUpButton() const { return m_hangUp; }
    QPushButton* CloseButton() const { return m_close; }

private:
    QPushButton* AddButton(const char* objectName, const QString& caption, int x, int y);

    AppContext& m_ctx;
    QPushButton* m_dispatch = nullptr;
    QPushButton* m_complete = nullptr;
    QPushButton* m_phone = nullptr;
    QPushButton* m_hangUp = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace lanjie
