/*
 * Presents the map's pins to assistive technology as accessible children, ahead of the widget's
 * ordinary children. Pins take the first indexes and the base class's children follow, an order
 * that childCount, child and indexOfChild must share. Pin interfaces are made on demand in child
 * and registered with Qt, and their ids stay cached by pin address until a sweep or the destructor
 * deletes them.
 */
#include "map/view/MapWidgetAccessible.h"

#include "map/Pin.h"
#include "map/view/MapWidget.h"
#include "map/view/PinAccessible.h"

namespace {

QAccessibleInterface *makeInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String("MapWidget") || className == QLatin1String("StartupMapView")) {
        if (auto *map = qobject_cast<MapWidget *>(object))
            return new MapWidgetAccessible(map);
    }
    // Null tells Qt that this factory does not handle the object.
    return nullptr;
}

} // namespace

MapWidgetAccessible::MapWidgetAccessible(MapWidget *map)
    : QAccessibleWidget(map, QAccessible::Grouping, QStringLiteral("Map"))
{}

MapWidgetAccessible::~MapWidgetAccessible()
{
    // Qt's registry holds the interfaces that child registered and would keep them after this
    // object is gone.
    for (const QAccessible::Id id : std::as_const(m_children))
        QAccessible::deleteAccessibleInterface(id);
}

void MapWidgetAccessible::installFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

MapWidget *MapWidgetAccessible::map() const
{
    return static_cast<MapWidget *>(widget());
}

int MapWidgetAccessible::childCount() const
{
    // With 3 pins and 2 child widgets the count is 5, and index 3 is the first widget.
    return static_cast<int>(map()->visibleAnnotations().size()) + QAccessibleWidget::childCount();
}

QAccessibleInterface *MapWidgetAccessible::child(int index) const
{
    const QList<PinPtr> pins = map()->visibleAnnotations();
    if (index >= pins.size())
        return QAccessibleWidget::child(index - static_cast<int>(pins.size()));
    if (index < 0)
        return nullptr;
    const PinPtr &pin = pins[index];
    // A new pin may get the address of a freed one, so a cached interface counts only if its own
    // weak reference still leads to this pin.
    if (const auto found = m_children.constFind(pin.get()); found != m_children.constEnd()) {
        auto *existing = dynamic_cast<PinAccessible *>(QAccessible::accessibleInterface(*found));
        if (existing && existing->pin() == pin.get())
            return existing;
        m_children.erase(found);
    }
    // Interfaces of pins that left the map go before the table grows.
    if (m_children.size() > 2 * pins.size() + 16) {
        // With 10 visible pins the sweep starts once more than 36 ids are cached.
        for (auto it = m_children.begin(); it != m_children.end();) {
            QAccessibleInterface *stale = QAccessible::accessibleInterface(*it);
            if (!stale || !stale->isValid()) {
                QAccessible::deleteAccessibleInterface(*it);
                it = m_children.erase(it);
            } else {
                ++it;
            }
        }
    }
    auto *created = new PinAccessible(map(), pin);
    m_children.insert(pin.get(), QAccessible::registerAccessibleInterface(created));
    return created;
}

int MapWidgetAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const QList<PinPtr> pins = map()->visibleAnnotations();
    const auto *pinChild = dynamic_cast<const PinAccessible *>(child);
    if (!pinChild) {
        const int index = QAccessibleWidget::indexOfChild(child);
        // A negative result must pass unshifted: with 3 pins, -1 would become 2, the index of a
        // pin.
        return index < 0 ? index : index + static_cast<int>(pins.size());
    }
    const Pin *pin = pinChild->pin();
    for (qsizetype i = 0; i < pins.size(); ++i) {
        if (pins[i].get() == pin)
            return static_cast<int>(i);
    }
    return -1;
}

QAccessibleInterface *MapWidgetAccessible::childAt(int x, int y) const
{
    // Accessibility calls use screen coordinates, while the map is asked in its own.
    const PinPtr pin = map()->pinAt(map()->mapFromGlobal(QPoint(x, y)));
    if (!pin)
        return QAccessibleWidget::childAt(x, y);
    const QList<PinPtr> pins = map()->visibleAnnotations();
    const qsizetype index = pins.indexOf(pin);
    return index < 0 ? nullptr : child(static_cast<int>(index));
}
