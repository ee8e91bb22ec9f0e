/*
 * Keeps the pins of a map, places them for a viewport and answers painting and hit tests from that
 * placement. Entries last as long as the pin is present, while items are rebuilt by layOut and
 * refer to entries by index. Adding or removing pins or refreshing looks therefore empties the
 * items, and nothing is painted or hit until the next layOut. An item exists only for an entry
 * whose look is known and present, which is why later steps read the appearance without checking.
 */
#include "map/view/PinLayer.h"

#include "map/MapProjection.h"
#include "map/MapSurfaceDelegate.h"
#include "map/Pin.h"
#include "map/view/Callout.h"
#include "map/view/PinLabel.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

using MapProjection::kMapWorldWidth;

namespace {

// Room around the view in which a pin's marker or label may still reach into it.
constexpr double kMargin = 100;

QPointF snapped(const QPointF &point, qreal ratio)
{
    // Rounds to whole device pixels so that images are not blurred: at ratio 2, 10.3 becomes 20.6,
    // then 21, then 10.5.
    return {std::round(point.x() * ratio) / ratio, std::round(point.y() * ratio) / ratio};
}

QPointF calloutAnchor(const QPointF &tip)
{
    // Three points above the top of a selected marker; top() is negative, so adding it moves up.
    return {tip.x(), tip.y() + MarkerSprites::markerRect(true).top() - 3};
}

} // namespace

void PinLayer::setDelegate(MapSurfaceDelegate *delegate)
{
    m_delegate = delegate;
    // Looks obtained from the previous delegate must not survive the change.
    refreshAppearance();
}

void PinLayer::setOnDarkMap(bool dark)
{
    if (dark == m_onDarkMap)
        return;
    m_onDarkMap = dark;
    // Only label colours depend on this, so layout and marker sprites stay; a null image makes
    // labelOf draw again.
    for (Entry &entry : m_entries) {
        entry.label = {};
        entry.selectedLabel = {};
    }
}

void PinLayer::add(const QList<PinPtr> &pins)
{
    m_entries.reserve(m_entries.size() + static_cast<size_t>(pins.size()));
    for (const PinPtr &pin : pins) {
        if (!pin || m_index.contains(pin.get()))
            continue;
        MapPoint point = MapProjection::mapPoint(pin->coordinate());
        // A pin without a finite position is left out of the index too, so contains reports false
        // for it.
        if (!std::isfinite(point.x) || !std::isfinite(point.y))
            continue;
        // Brings x into one world width W, as layOut expects: 1.25 W becomes 0.25 W, and -0.25 W
        // becomes 0.75 W through the addition below.
        point.x = std::fmod(point.x, kMapWorldWidth);
        if (point.x < 0)
            point.x += kMapWorldWidth;
        // The size before the push is the index the new entry will get. Indexing at once also
        // catches a pin listed twice in the same call.
        m_index.insert(pin.get(), static_cast<int>(m_entries.size()));
        m_entries.push_back(Entry{pin, point, false, std::nullopt, {}, {}, 0});
    }
    m_items.clear();
}

void PinLayer::remove(const QList<PinPtr> &pins)
{
    for (const PinPtr &pin : pins) {
        if (!pin)
            continue;
        const auto found = m_index.constFind(pin.get());
        if (found == m_index.constEnd())
            continue;
        const int index = *found;
        m_index.erase(found);
        const int last = static_cast<int>(m_entries.size()) - 1;
        if (index != last) {
            // The last entry fills the gap, so nothing else has to move. Removing B from A, B, C,
            // D leaves A, D, C, and D's index must be set to 1. The order of entries is thus not
            // kept.
            m_entries[static_cast<size_t>(index)] = std::move(m_entries[static_cast<size_t>(last)]);
            m_index[m_entries[static_cast<size_t>(index)].pin.get()] = index;
        }
        m_entries.pop_back();
        if (m_selected == pin)
            m_selected.reset();
    }
    // Items hold entry indexes, which the moves above may have made wrong.
    m_items.clear();
}

QList<PinPtr> PinLayer::pins() const
{
    QList<PinPtr> list;
    list.reserve(static_cast<qsizetype>(m_entries.size()));
    for (const Entry &entry : m_entries)
        list.append(entry.pin);
    return list;
}

bool PinLayer::select(const PinPtr &pin)
{
    // The pin must be on the map, so the selection refers to an existing entry; remove keeps this
    // true by resetting it. Items carry their own selected flag, so a change shows after the next
    // layOut.
    if (!pin || pin == m_selected || !contains(pin))
        return false;
    m_selected = pin;
    return true;
}

void PinLayer::refreshAppearance()
{
    for (Entry &entry : m_entries) {
        entry.appearanceKnown = false;
        entry.appearance.reset();
        entry.label = {};
        entry.selectedLabel = {};
    }
    // The existing items rely on looks that were just discarded.
    m_items.clear();
}

std::optional<PinAppearance> PinLayer::appearance(const PinPtr &pin)
{
    const auto found = m_index.constFind(pin.get());
    if (!pin || found == m_index.constEnd())
        return std::nullopt;
    return appearanceOf(m_entries[static_cast<size_t>(*found)]);
}

const std::optional<PinAppearance> &PinLayer::appearanceOf(Entry &entry)
{
    if (!entry.appearanceKnown) {
        // A separate flag is needed because an empty look is a valid answer, meaning that the pin
        // is not drawn. Without it the delegate would be asked again for such a pin in every
        // layout.
        entry.appearanceKnown = true;
        entry.appearance = m_delegate ? m_delegate->appearanceFor(*entry.pin) : std::optional(PinAppearance{});
    }
    return entry.appearance;
}

const QImage &PinLayer::labelOf(Entry &entry, bool selected, qreal ratio)
{
    // Both images belong to one pixel ratio, so a move to a screen with another ratio discards
    // them together.
    if (entry.labelRatio != ratio) {
        entry.label = {};
        entry.selectedLabel = {};
        entry.labelRatio = ratio;
    }
    QImage &label = selected ? entry.selectedLabel : entry.label;
    if (label.isNull()) {
        // Requires a present look; callers pass only entries that have an item.
        const PinAppearance &look = *entry.appearance;
        const QString title = look.titleVisible ? entry.pin->title() : QString();
        const QString subtitle = selected && look.subtitleVisible ? entry.pin->subtitle() : QString();
        label = pinLabelImage(title, subtitle, m_onDarkMap, ratio);
    }
    return label;
}

void PinLayer::layOut(const MapViewport &view, qreal ratio)
{
    m_items.clear();
    const MapRect visible = view.visibleMapRect();
    // Turns the margin from view points into map units: at 0.5 view points per map point, 100
    // becomes 200.
    const double margin = kMargin / view.pointsPerMapPoint();
    const double minX = visible.minX() - margin;
    const double maxX = visible.maxX() + margin;
    const double minY = visible.minY() - margin;
    const double maxY = visible.maxY() + margin;
    // Numbers the world copies the view touches. With W as world width, a view from 0.9 W to 1.1 W
    // touches copies 0 and 1, and a pin at 0.05 W appears only in copy 1, at 1.05 W. Left of zero
    // the numbers are negative.
    const double firstCopy = std::floor(minX / kMapWorldWidth);
    const double lastCopy = std::floor(maxX / kMapWorldWidth);
    const Pin *selected = m_selected.get();

    for (int i = 0, n = static_cast<int>(m_entries.size()); i < n; ++i) {
        Entry &entry = m_entries[static_cast<size_t>(i)];
        if (entry.point.y < minY || entry.point.y > maxY)
            continue;
        // Near the antimeridian a pin may show on two copies of the world.
        for (double copy = firstCopy; copy <= lastCopy; ++copy) {
            const double x = entry.point.x + copy * kMapWorldWidth;
            if (x < minX || x > maxX)
                continue;
            // Looks are asked for only once a pin comes into range. An absent look holds for every
            // copy, so the rest are skipped.
            if (!appearanceOf(entry))
                break;
            m_items.push_back({i, view.viewPoint({x, entry.point.y}), entry.pin.get() == selected, false, false});
        }
    }
    // Southern markers overlap northern ones; the selected marker is on top of all.
    std::sort(m_items.begin(), m_items.end(), [](const Item &a, const Item &b) {
        // Puts the selected pin last, which paintCallout and selectedCalloutRect rely on. The
        // entry index breaks ties so that markers at equal height do not change places between
        // layouts.
        if (a.selected != b.selected)
            return b.selected;
        if (a.tip.y() != b.tip.y())
            return a.tip.y() < b.tip.y();
        return a.entry < b.entry;
    });

    // Markers below the top priority give way to the ones they would cover.
    for (Item &item : m_items) {
        const int priority = m_entries[static_cast<size_t>(item.entry)].appearance->displayPriority;
        // Priorities from 1000 up and the selected marker are never hidden, though they can hide
        // others.
        if (priority >= 1000 || item.selected)
            continue;
        const QRectF rect = MarkerSprites::markerRect(false).translated(item.tip);
        for (const Item &other : m_items) {
            if (&other == &item || other.hidden)
                continue;
            const int otherPriority = m_entries[static_cast<size_t>(other.entry)].appearance->displayPriority;
            // With priorities 750 and 500 the 500 gives way; between equals the lower entry index
            // stays, so two markers cannot hide each other. Markers already hidden are passed
            // over, which makes the result depend on the drawing order.
            if ((otherPriority > priority || (otherPriority == priority && other.entry < item.entry)) &&
                MarkerSprites::markerRect(other.selected).translated(other.tip).intersects(rect)) {
                item.hidden = true;
                break;
            }
        }
    }

    // Labels that would overlap a label nearer the top are left out.
    m_placed.clear();
    // Goes from top to bottom, so the selected label and then the southern ones claim their space
    // first.
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        // The callout of a selected pin says all its label would.
        if (it->hidden || (it->selected && m_entries[static_cast<size_t>(it->entry)].appearance->canShowCallout))
            continue;
        const QImage &label = labelOf(m_entries[static_cast<size_t>(it->entry)], it->selected, ratio);
        if (label.isNull())
            continue;
        const QSizeF size = label.deviceIndependentSize();
        // Centred one point below the tip; paint repeats this formula and has to agree with it.
        const QRectF rect(it->tip.x() - size.width() / 2, it->tip.y() + 1, size.width(), size.height());
        const bool overlaps = std::any_of(m_placed.begin(), m_placed.end(),
                                          [&rect](const QRectF &placed) { return placed.intersects(rect); });
        // The selected label is shown even where it overlaps.
        if (overlaps && !it->selected)
            continue;
        it->showLabel = true;
        m_placed.push_back(rect);
    }
}

void PinLayer::paint(QPainter &painter, qreal ratio)
{
    for (const Item &item : m_items) {
        if (item.hidden)
            continue;
        Entry &entry = m_entries[static_cast<size_t>(item.entry)];
        // The reference is used up within this pass, before another sprite call can invalidate it.
        const MarkerSprites::Sprite &sprite = m_sprites.sprite(*entry.appearance, item.selected, ratio);
        // Subtracting the tip's place in the image puts that point on the pin's position.
        painter.drawImage(snapped(item.tip - sprite.tip, ratio), sprite.image);
        if (item.showLabel) {
            const QImage &label = labelOf(entry, item.selected, ratio);
            const QSizeF size = label.deviceIndependentSize();
            painter.drawImage(snapped(QPointF(item.tip.x() - size.width() / 2, item.tip.y() + 1), ratio), label);
        }
    }
}

std::optional<QRectF> PinLayer::calloutRect(const Item &item) const
{
    const Entry &entry = m_entries[static_cast<size_t>(item.entry)];
    if (!item.selected || item.hidden || !entry.appearance->canShowCallout)
        return std::nullopt;
    // Built from the same texts and anchor as in paintCallout, so the area that takes hits is the
    // one painted.
    return Callout(entry.pin->title(), entry.pin->subtitle(), calloutAnchor(item.tip)).rect();
}

void PinLayer::paintCallout(QPainter &painter)
{
    // The selected pin, if drawn, is the last item.
    if (m_items.empty())
        return;
    const Item &item = m_items.back();
    const Entry &entry = m_entries[static_cast<size_t>(item.entry)];
    if (!item.selected || item.hidden || !entry.appearance->canShowCallout)
        return;
    Callout(entry.pin->title(), entry.pin->subtitle(), calloutAnchor(item.tip)).paint(painter);
}

std::optional<QRectF> PinLayer::selectedCalloutRect() const
{
    if (m_items.empty())
        return std::nullopt;
    return calloutRect(m_items.back());
}

PinPtr PinLayer::pinAt(const QPointF &viewPoint)
{
    // Callouts are tried before all markers, so a callout lying over another pin's marker takes
    // the hit.
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        if (const std::optional<QRectF> callout = calloutRect(*it); callout && callout->contains(viewPoint))
            return m_entries[static_cast<size_t>(it->entry)].pin;
    }
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        if (it->hidden)
            continue;
        // Two extra points on each side make small markers easier to hit: 28 by 39.9 grows to 32
        // by 43.9.
        const QRectF marker = MarkerSprites::markerRect(it->selected).translated(it->tip).adjusted(-2, -2, 2, 2);
        if (marker.contains(viewPoint))
            return m_entries[static_cast<size_t>(it->entry)].pin;
    }
    return nullptr;
}

QList<PinPtr> PinLayer::visiblePins(const QRectF &bounds) const
{
    QList<PinPtr> pins;
    for (const Item &item : m_items) {
        const PinPtr &pin = m_entries[static_cast<size_t>(item.entry)].pin;
        // A pin shown on two world copies has two items but is listed once, at its lower position
        // in the drawing order.
        if (!item.hidden && bounds.intersects(MarkerSprites::markerRect(item.selected).translated(item.tip)) &&
            !pins.contains(pin))
            pins.append(pin);
    }
    return pins;
}

QRectF PinLayer::markerRect(const PinPtr &pin, const QRectF &bounds) const
{
    const auto found = m_index.constFind(pin.get());
    if (!pin || found == m_index.constEnd())
        return {};
    // Searching from the top finds the uppermost copy of a pin that is shown twice.
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        if (it->entry == *found && !it->hidden)
            return MarkerSprites::markerRect(it->selected).translated(it->tip).intersected(bounds);
    }
    return {};
}
