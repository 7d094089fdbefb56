#include "ui/WindowPlaces.h"

#include "core/Settings.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <string>

namespace lanjie {
namespace {

// How much of a remembered place must lie on a screen (its title bar at least) to be used.
constexpr int kVisibleEnough = 48;

QWidget* VisibleTopLevel(const char* objectName, const QWidget* except)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != except && w->isVisible() && w->objectName() == QLatin1String(objectName))
            return w;
    }
    return nullptr;
}

QRect AvailableAround(const QPoint& point)
{
    QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

bool OnAScreen(const QRect& frame)
{
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect seen = screen->availableGeometry().intersected(frame);
        if (seen.width() >= kVisibleEnough && seen.height() >= kVisibleEnough / 2)
            return true;
    }
    return false;
}

// Inside `area` as far as the window's size allows, its top-left corner never off it.
QPoint Clamped(QPoint topLeft, const QSize& size, const QRect& area)
{
    topLeft.setX(std::max(area.left(), std::min(topLeft.x(), area.right() + 1 - size.width())));
    topLeft.setY(std::max(area.top(), std::min(topLeft.y(), area.bottom() + 1 - size.height())));
    return topLeft;
}

// The first place of a window: centred on the main window, beside a live caller's intake window.
QPoint DefaultPlace(const QWidget* window)
{
    const QSize size = window->frameGeometry().size().expandedTo(window->size());
    const QWidget* main = VisibleTopLevel("mainWindow", window);
    const QPoint centre = main ? main->frameGeometry().center() : AvailableAround(QPoint(0, 0)).center();
    const QRect area = AvailableAround(centre);
    QPoint topLeft = Clamped(centre - QPoint(size.width() / 2, size.height() / 2), size, area);
    if (const QWidget* intake = VisibleTopLevel("intakeWindow", window)) {
        const QRect caller = intake->frameGeometry();
        if (QRect(topLeft, size).intersects(caller)) {
            // Right of it when there is room, else left of it, else below it.
            if (caller.right() + 1 + size.width() <= area.right() + 1)
                topLeft = QPoint(caller.right() + 1, topLeft.y());
            else if (caller.left() - size.width() >= area.left())
                topLeft = QPoint(caller.left() - size.width(), topLeft.y());
            else
                topLeft = QPoint(topLeft.x(), caller.bottom() + 1);
            topLeft = Clamped(topLeft, size, area);
        }
    }
    return topLeft;
}

bool Resizable(const QWidget* window)
{
    return window->minimumSize() != window->maximumSize();
}

// Keeps the place of its window when the window is hidden (closing hides it first).
class PlaceKeeper final : public QObject
{
public:
    PlaceKeeper(QWidget* window, ConfigFiles& config, const char* name)
        : QObject(window), m_window(window), m_config(config), m_name(name)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Hide && m_window && m_window->isWindow())
            Keep();
        return QObject::eventFilter(watched, event);
    }

private:
    void Keep()
    {
        const bool maximised = m_window->isMaximized();
        // A maximised window keeps the place it is restored to, and that it was maximised.
        const QRect normal = maximised ? m_window->normalGeometry() : QRect(m_window->pos(), m_window->size());
        if (normal.width() <= 0 || normal.height() <= 0)
            return;
        WriteWindowPlace(m_config, m_name, {normal.x(), normal.y(), normal.width(), normal.height(), maximised});
    }

    QPointer<QWidget> m_window;
    ConfigFiles& m_config;
    std::string m_name;
};

} // namespace

void PlaceAndRemember(QWidget* window, ConfigFiles& config, const char* name)
{
    const auto place = ReadWindowPlace(config, name);
    const QSize size = place && Resizable(window) ? QSize(place->width, place->height) : window->size();
    if (place && OnAScreen(QRect(QPoint(place->x, place->y), size))) {
        if (Resizable(window))
            window->resize(size);
        window->move(place->x, place->y);
        if (place->maximised && Resizable(window))
            window->setWindowState(window->windowState() | Qt::WindowMaximized);
    } else {
        window->move(DefaultPlace(window));
    }
    new PlaceKeeper(window, config, name);
}

} // namespace lanjie
