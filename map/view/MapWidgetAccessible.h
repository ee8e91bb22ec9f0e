#pragma once

#include <QAccessibleWidget>
#include <QHash>

class MapWidget;
class Pin;

// A map widget with its visible markers as children, in drawing order.
class MapWidgetAccessible : public QAccessibleWidget
{
public:
    explicit MapWidgetAccessible(MapWidget *map);
    ~MapWidgetAccessible() override;

    // Installed once; makes this interface for every MapWidget.
    static void installFactory();

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;

private:
    MapWidget *map() const;

    mutable QHash<const Pin *, QAccessible::Id> m_children;
};
