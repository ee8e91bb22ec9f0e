/*
 * Describes one pin to assistive technology and carries out its press action. It holds the map by
 * QPointer and the pin by weak_ptr, so it may outlive both, and methods that need them check first
 * and otherwise return empty or null values. Everything is read from the map at the time of the
 * call, so no state here can go stale.
 */
#include "map/view/PinAccessible.h"

#include "map/Pin.h"
#include "map/view/MapWidget.h"

#include <QWidget>
#include <QWindow>

PinAccessible::PinAccessible(MapWidget *map, const std::shared_ptr<const Pin> &pin)
    : m_map(map)
    , m_pin(pin)
{}

bool PinAccessible::isValid() const
{
    const std::shared_ptr<const Pin> pin = m_pin.lock();
    // A pin that still exists but was taken off the map is invalid too, which lets the sweep in
    // MapWidgetAccessible::child drop it.
    return m_map && pin && m_map->annotations().contains(pin);
}

QWindow *PinAccessible::window() const
{
    // The handle belongs to the top-level widget and is null until that has a native window.
    return m_map ? m_map->window()->windowHandle() : nullptr;
}

QAccessibleInterface *PinAccessible::parent() const
{
    return m_map ? QAccessible::queryAccessibleInterface(m_map.data()) : nullptr;
}

QString PinAccessible::text(QAccessible::Text type) const
{
    const std::shared_ptr<const Pin> pin = m_pin.lock();
    if (!m_map || !pin)
        return {};
    switch (type) {
    case QAccessible::Name:
        return pin->title();
    case QAccessible::Description:
        return m_map->accessibleDescriptionOf(pin);
    default:
        return {};
    }
}

QRect PinAccessible::rect() const
{
    const std::shared_ptr<const Pin> pin = m_pin.lock();
    if (!m_map || !pin)
        return {};
    const QRectF marker = m_map->markerRectOf(pin);
    // Stops an empty marker rectangle from being reported as a place on the screen.
    if (marker.isEmpty())
        return {};
    return QRect(m_map->mapToGlobal(marker.topLeft().toPoint()), marker.size().toSize());
}

QAccessible::State PinAccessible::state() const
{
    QAccessible::State state;
    state.selectable = true;
    const std::shared_ptr<const Pin> pin = m_pin.lock();
    state.selected = m_map && pin && m_map->selectedAnnotations().contains(pin);
    // Uses the same test as rect, so a pin without a rectangle is also reported as invisible.
    state.invisible = !m_map || !pin || m_map->markerRectOf(pin).isEmpty();
    return state;
}

void *PinAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast matters because the result is a void pointer: the action base lies at another
    // address than the start of the object.
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface *>(this);
    return nullptr;
}

QStringList PinAccessible::actionNames() const
{
    return {pressAction()};
}

void PinAccessible::doAction(const QString &actionName)
{
    // The local shared pointer keeps the pin alive throughout activateAnnotation, even if that
    // removes it from the map.
    const std::shared_ptr<const Pin> pin = m_pin.lock();
    if (actionName == pressAction() && m_map && pin)
        m_map->activateAnnotation(pin);
}
