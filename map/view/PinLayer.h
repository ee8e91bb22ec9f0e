#pragma once

#include "map/MapPoint.h"
#include "map/PinAppearance.h"
#include "map/view/MapViewport.h"
#include "map/view/MarkerSprites.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>

#include <memory>
#include <optional>
#include <vector>

class MapSurfaceDelegate;
class Pin;
class QPainter;

using PinPtr = std::shared_ptr<const Pin>;

// The pins of a map view: their looks (asked of the delegate once per pin), markers, labels,
// the selection and its callout. layOut places the pins of one view; painting and hit tests
// use the last layout. Main thread only.
class PinLayer
{
public:
    // Not owned; null draws every pin in the default look.
    void setDelegate(MapSurfaceDelegate *delegate);
    // Light labels with a dark halo over imagery.
    void setOnDarkMap(bool dark);

    // Pins already present (by identity) are skipped.
    void add(const QList<PinPtr> &pins);
    void remove(const QList<PinPtr> &pins);
    QList<PinPtr> pins() const;
    bool contains(const PinPtr &pin) const { return pin && m_index.contains(pin.get()); }
    const PinPtr &selected() const { return m_selected; }
    // False when nothing changed (the pin is already selected or not on the map).
    bool select(const PinPtr &pin);
    void clearSelection() { m_selected.reset(); }
    // Asks the delegate again for every look.
    void refreshAppearance();

    void layOut(const MapViewport &view, qreal devicePixelRatio);
    void paint(QPainter &painter, qreal devicePixelRatio);
    void paintCallout(QPainter &painter);

    // The topmost pin whose marker (or callout) contains the point; null for none.
    PinPtr pinAt(const QPointF &viewPoint);
    // The callout of the selected pin, if it shows one.
    std::optional<QRectF> selectedCalloutRect() const;
    // The pins whose markers reach into bounds, bottom to top.
    QList<PinPtr> visiblePins(const QRectF &bounds) const;
    QRectF markerRect(const PinPtr &pin, const QRectF &bounds) const;
    std::optional<PinAppearance> appearance(const PinPtr &pin);

private:
    struct Entry {
        PinPtr pin;
        MapPoint point;
        bool appearanceKnown = false;
        std::optional<PinAppearance> appearance;
        // Drawn on first need; the selected label adds the subtitle.
        QImage label;
        QImage selectedLabel;
        qreal labelRatio = 0;
    };
    // One pin in one layout: where its tip lies and what of it is drawn.
    struct Item {
        int entry;
        QPointF tip;
        bool selected;
        bool hidden;
        bool showLabel;
    };

    const std::optional<PinAppearance> &appearanceOf(Entry &entry);
    const QImage &labelOf(Entry &entry, bool selected, qreal ratio);
    void resetLooks();
    std::optional<QRectF> calloutRect(const Item &item) const;

    MapSurfaceDelegate *m_delegate = nullptr;
    bool m_onDarkMap = false;
    std::vector<Entry> m_entries;
    QHash<const Pin *, int> m_index;
    PinPtr m_selected;
    MarkerSprites m_sprites;
    // Reused from layout to layout so that painting allocates nothing in the steady state.
    std::vector<Item> m_items;
    std::vector<QRectF> m_placed;
};
