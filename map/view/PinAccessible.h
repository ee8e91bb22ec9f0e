#pragma once

#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QPointer>

#include <memory>

class MapWidget;
class Pin;

// One marker of a map widget as assistive technology sees it: a button named after the pin's
// title (described as "Repeater" when it shows the repeater glyph) that selects the pin.
class PinAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    PinAccessible(MapWidget *map, const std::shared_ptr<const Pin> &pin);

    const Pin *pin() const { return m_pin.lock().get(); }

    bool isValid() const override;
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<MapWidget> m_map;
    std::weak_ptr<const Pin> m_pin;
};
