#include "map/view/MapWidget.h"

#include "map/MapProjection.h"
#include "map/MapSurfaceDelegate.h"
#include "map/Pin.h"
#include "map/TileOverlay.h"
#include "map/view/Callout.h"
#include "map/view/MapWidgetAccessible.h"
#include "map/view/PinLabel.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QRegion>
#include <QStyleHints>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using MapProjection::kMapWorldWidth;

namespace {

// Decoded tiles kept in memory: about 500 tiles of 256 x 256.
constexpr qsizetype kTileCacheBytes = 128 * 1024 * 1024;
constexpr int kSettleMs = 250;
constexpr double kKeyPanPoints = 120;
// Room around the view in which a pin's marker or label may still reach into it.
constexpr double kPinMargin = 100;
// A fling: the pointer moved at least this fast (points per second) just before release.
constexpr double kFlingSpeed = 250;
constexpr double kFlingSeconds = 0.3;
constexpr double kFlingLongest = 1200;

const QColor kLandColor(0xF2, 0xEF, 0xE9);
const QColor kDarkColor(0x1F, 0x24, 0x2A);

bool isFinite(const MapRect &rect)
{
    return std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.width) && std::isfinite(rect.height);
}

// The rectangle of a tile from its top-left view point and its exact size in view points.
// The corner lies on a device pixel so unscaled tiles blit; the size is rounded up so that
// neighbours meet without seams, and stays the same all over the view so that a tile
// resampled for one frame fits the next.
QRectF tileRect(const QPointF &topLeft, double size, qreal ratio)
{
    const double left = std::round(topLeft.x() * ratio) / ratio;
    const double top = std::round(topLeft.y() * ratio) / ratio;
    const double extent = std::ceil(size * ratio - 1e-6) / ratio;
    return {left, top, extent, extent};
}

QPointF snapped(const QPointF &point, qreal ratio)
{
    return {std::round(point.x() * ratio) / ratio, std::round(point.y() * ratio) / ratio};
}

double shortestX(double from, double to)
{
    const double turns = std::round((from - to) / kMapWorldWidth);
    return to + turns * kMapWorldWidth;
}

} // namespace

MapWidget::MapWidget(QWidget *parent)
    : QWidget(parent)
    , m_tiles(kTileCacheBytes)
{
    MapWidgetAccessible::installFactory();
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    m_camera = MapViewport::clamped({{kMapWorldWidth / 2, kMapWorldWidth / 2}, 2}, QSizeF(size()));
    connect(&m_tiles, &TileImageStore::changed, this, qOverload<>(&QWidget::update));

    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    connect(&m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { stepAnimation(value.toDouble()); });
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        stepAnimation(1);
        finishRegionChange(true);
    });
    m_settleTimer.setSingleShot(true);
    m_settleTimer.setInterval(kSettleMs);
    connect(&m_settleTimer, &QTimer::timeout, this, [this] { finishRegionChange(false); });

    m_attribution = new QLabel(this);
    m_attribution->setObjectName(QStringLiteral("attribution"));
    m_attribution->setTextFormat(Qt::RichText);
    m_attribution->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_attribution->setOpenExternalLinks(false);
    QFont font = m_attribution->font();
    font.setPixelSize(10);
    m_attribution->setFont(font);
    m_attribution->setStyleSheet(QStringLiteral("QLabel { background: rgba(255, 255, 255, 185); color: #333333; "
                                                "padding: 1px 5px; border-top-left-radius: 4px; }"));
    m_attribution->hide();
    connect(m_attribution, &QLabel::linkActivated, this,
            [](const QString &link) { QDesktopServices::openUrl(QUrl(link)); });
}

MapWidget::~MapWidget() = default;

// ---- Layers ---------------------------------------------------------------------------

void MapWidget::setBaseLayer(MapType type, std::shared_ptr<TileOverlay> overlay)
{
    std::optional<Layer> &slot = m_baseLayers[static_cast<size_t>(type)];
    if (slot)
        m_tiles.removeLayer(slot->id);
    slot.reset();
    if (overlay)
        slot = Layer{m_nextLayerID++, std::move(overlay), -1};
    updateAttribution();
    update();
}

const MapWidget::Layer *MapWidget::baseLayer() const
{
    const std::optional<Layer> &slot = m_baseLayers[static_cast<size_t>(m_mapType)];
    return slot ? &*slot : nullptr;
}

void MapWidget::setMapType(MapType type)
{
    if (type == m_mapType)
        return;
    m_mapType = type;
    // Labels change colour with the map.
    for (PinEntry &entry : m_pins) {
        entry.label = {};
        entry.selectedLabel = {};
    }
    updateAttribution();
    update();
}

void MapWidget::addOverlay(const std::shared_ptr<TileOverlay> &overlay, int level)
{
    if (!overlay)
        return;
    removeOverlay(overlay);
    const auto after =
        std::find_if(m_overlays.begin(), m_overlays.end(), [level](const Layer &layer) { return layer.level > level; });
    m_overlays.insert(after, Layer{m_nextLayerID++, overlay, level});
    updateAttribution();
    update();
}

void MapWidget::removeOverlay(const std::shared_ptr<TileOverlay> &overlay)
{
    const auto it = std::find_if(m_overlays.begin(), m_overlays.end(),
                                 [&overlay](const Layer &layer) { return layer.overlay == overlay; });
    if (it == m_overlays.end())
        return;
    m_tiles.removeLayer(it->id);
    m_overlays.erase(it);
    updateAttribution();
    update();
}

QList<std::shared_ptr<TileOverlay>> MapWidget::overlays() const
{
    QList<std::shared_ptr<TileOverlay>> list;
    list.reserve(m_overlays.size());
    for (const Layer &layer : m_overlays)
        list.append(layer.overlay);
    return list;
}

QString MapWidget::attributionText() const
{
    QStringList parts;
    auto add = [&parts](const Layer *layer) {
        if (!layer)
            return;
        QString text = layer->overlay->attribution().trimmed();
        if (text.isEmpty())
            return;
        if (!Qt::mightBeRichText(text))
            text = text.toHtmlEscaped();
        if (!parts.contains(text))
            parts.append(text);
    };
    add(baseLayer());
    for (const Layer &layer : m_overlays)
        add(&layer);
    return parts.join(QStringLiteral(" | "));
}

void MapWidget::updateAttribution()
{
    const QString text = attributionText();
    m_attribution->setText(text);
    m_attribution->setVisible(!text.isEmpty());
    m_attribution->adjustSize();
    m_attribution->move(width() - m_attribution->width(), height() - m_attribution->height());
}

// ---- Camera ---------------------------------------------------------------------------

void MapWidget::setDelegate(MapSurfaceDelegate *delegate)
{
    m_delegate = delegate;
    refreshAnnotationAppearance();
}

MapRect MapWidget::visibleMapRect() const
{
    return viewport().visibleMapRect();
}

void MapWidget::setVisibleMapRect(const MapRect &rect, bool animated)
{
    if (!isFinite(rect) || rect.width < 0 || rect.height < 0 || (rect.width == 0 && rect.height == 0))
        return;
    if (width() <= 0 || height() <= 0) {
        // Fitted once the view has a size.
        m_pendingFit = rect;
        stopMotion();
        moveCamera({rect.center(), m_camera.zoomLevel});
        finishRegionChange(false);
        return;
    }
    const MapCamera target{rect.center(), MapViewport::zoomLevelFitting(rect, QSizeF(size()))};
    setCamera(target, animated);
}

GeoCoordinate MapWidget::centerCoordinate() const
{
    return MapProjection::coordinate(m_camera.center);
}

void MapWidget::setCenterCoordinate(const GeoCoordinate &center, bool animated)
{
    const MapPoint point = MapProjection::mapPoint(center);
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    setCamera({point, m_camera.zoomLevel}, animated);
}

void MapWidget::setRegion(const GeoCoordinate &center, double latitudinalMeters, double longitudinalMeters,
                          bool animated)
{
    const MapPoint point = MapProjection::mapPoint(center);
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    const double perMeter = MapProjection::mapPointsPerMeter(center.latitude);
    const double height = std::max(latitudinalMeters, 0.0) * perMeter;
    const double width = std::max(longitudinalMeters, 0.0) * perMeter;
    setVisibleMapRect({point.x - width / 2, point.y - height / 2, width, height}, animated);
}

void MapWidget::setCamera(const MapCamera &camera, bool animated)
{
    if (!std::isfinite(camera.center.x) || !std::isfinite(camera.center.y) || !std::isfinite(camera.zoomLevel))
        return;
    if (animated && isVisible() && width() > 0 && height() > 0) {
        animateTo(camera);
        return;
    }
    stopMotion();
    moveCamera(camera);
    finishRegionChange(false);
}

void MapWidget::zoomBy(double levels)
{
    zoomAround(QPointF(width() / 2.0, height() / 2.0), m_camera.zoomLevel + levels, true);
}

bool MapWidget::isAnimating() const
{
    return m_animation.state() == QAbstractAnimation::Running;
}

void MapWidget::moveCamera(const MapCamera &camera)
{
    const MapCamera clamped = MapViewport::clamped(camera, QSizeF(size()));
    if (clamped == m_camera)
        return;
    m_camera = clamped;
    m_regionChanged = true;
    update();
}

void MapWidget::finishRegionChange(bool animated)
{
    if (!m_regionChanged)
        return;
    m_regionChanged = false;
    if (m_delegate)
        m_delegate->regionDidChange(animated);
    emit regionChanged(animated);
}

void MapWidget::animateTo(const MapCamera &target, const std::optional<QPointF> &anchor, int durationMs,
                          QEasingCurve::Type easing)
{
    stopMotion();
    m_animationFrom = m_camera;
    m_animationTo = MapViewport::clamped(target, QSizeF(size()));
    m_animationTo.center.x = shortestX(m_animationFrom.center.x, m_animationTo.center.x);
    m_animationAnchor = anchor;
    if (m_animationTo == m_animationFrom) {
        finishRegionChange(true);
        return;
    }
    m_animation.setDuration(durationMs);
    m_animation.setEasingCurve(easing);
    m_animation.start();
}

void MapWidget::stepAnimation(double progress)
{
    const double zoom = m_animationFrom.zoomLevel + (m_animationTo.zoomLevel - m_animationFrom.zoomLevel) * progress;
    if (progress >= 1) {
        moveCamera(m_animationTo);
    } else if (m_animationAnchor) {
        const MapViewport from{m_animationFrom, QSizeF(size())};
        moveCamera(from.zoomedAround(*m_animationAnchor, zoom));
    } else {
        const MapPoint &a = m_animationFrom.center;
        const MapPoint &b = m_animationTo.center;
        moveCamera({{a.x + (b.x - a.x) * progress, a.y + (b.y - a.y) * progress}, zoom});
    }
}

void MapWidget::stopMotion()
{
    if (m_animation.state() != QAbstractAnimation::Stopped)
        m_animation.stop();
    m_settleTimer.stop();
}

void MapWidget::zoomAround(const QPointF &anchor, double zoomLevel, bool animated)
{
    const double zoom =
        std::clamp(zoomLevel, MapViewport::minimumZoomLevel(QSizeF(size())), MapViewport::kMaximumZoomLevel);
    const MapCamera target = viewport().zoomedAround(anchor, zoom);
    if (animated && isVisible()) {
        animateTo(target, anchor);
    } else {
        moveCamera(target);
    }
}

void MapWidget::applyPendingFit()
{
    if (!m_pendingFit || width() <= 0 || height() <= 0)
        return;
    const MapRect rect = *std::exchange(m_pendingFit, std::nullopt);
    moveCamera({rect.center(), MapViewport::zoomLevelFitting(rect, QSizeF(size()))});
}

void MapWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_regionChanged = true;
    applyPendingFit();
    moveCamera(m_camera);
    m_attribution->move(width() - m_attribution->width(), height() - m_attribution->height());
    finishRegionChange(false);
}

void MapWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_tiles.cancelAll();
}

// ---- Pins -----------------------------------------------------------------------------

void MapWidget::addAnnotations(const QList<PinPtr> &pins)
{
    m_pins.reserve(m_pins.size() + pins.size());
    for (const PinPtr &pin : pins) {
        if (!pin || m_pinIndex.contains(pin.get()))
            continue;
        MapPoint point = MapProjection::mapPoint(pin->coordinate());
        if (!std::isfinite(point.x) || !std::isfinite(point.y))
            continue;
        point.x = std::fmod(point.x, kMapWorldWidth);
        if (point.x < 0)
            point.x += kMapWorldWidth;
        m_pinIndex.insert(pin.get(), static_cast<int>(m_pins.size()));
        m_pins.push_back(PinEntry{pin, point, false, std::nullopt, {}, {}, 0});
    }
    update();
}

void MapWidget::removeAnnotations(const QList<PinPtr> &pins)
{
    for (const PinPtr &pin : pins) {
        if (!pin)
            continue;
        const auto found = m_pinIndex.constFind(pin.get());
        if (found == m_pinIndex.constEnd())
            continue;
        const int index = *found;
        m_pinIndex.erase(found);
        const int last = static_cast<int>(m_pins.size()) - 1;
        if (index != last) {
            m_pins[index] = std::move(m_pins[last]);
            m_pinIndex[m_pins[index].pin.get()] = index;
        }
        m_pins.pop_back();
        if (m_selected == pin)
            m_selected.reset();
    }
    update();
}

QList<PinPtr> MapWidget::annotations() const
{
    QList<PinPtr> list;
    list.reserve(static_cast<qsizetype>(m_pins.size()));
    for (const PinEntry &entry : m_pins)
        list.append(entry.pin);
    return list;
}

QList<PinPtr> MapWidget::selectedAnnotations() const
{
    if (!m_selected)
        return {};
    return {m_selected};
}

void MapWidget::selectAnnotation(const PinPtr &pin, bool)
{
    if (!pin || pin == m_selected || !m_pinIndex.contains(pin.get()))
        return;
    m_selected = pin;
    update();
}

void MapWidget::deselectAnnotation(const PinPtr &pin, bool)
{
    if (pin && pin == m_selected)
        clearSelection();
}

void MapWidget::activateAnnotation(const PinPtr &pin)
{
    if (!pin || pin == m_selected || !m_pinIndex.contains(pin.get()))
        return;
    m_selected = pin;
    update();
    if (m_delegate)
        m_delegate->didSelect(pin);
}

QList<PinPtr> MapWidget::visibleAnnotations()
{
    collectPins(viewport(), m_lastRatio);
    QList<PinPtr> pins;
    for (const PinItem &item : m_items) {
        const PinPtr &pin = m_pins[static_cast<size_t>(item.entry)].pin;
        if (!item.hidden && QRectF(rect()).intersects(MarkerSprites::markerRect(item.selected).translated(item.tip)) &&
            !pins.contains(pin))
            pins.append(pin);
    }
    return pins;
}

QRectF MapWidget::markerRectOf(const PinPtr &pin)
{
    const auto found = m_pinIndex.constFind(pin.get());
    if (!pin || found == m_pinIndex.constEnd())
        return {};
    const int index = *found;
    collectPins(viewport(), m_lastRatio);
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        if (it->entry == index && !it->hidden)
            return MarkerSprites::markerRect(it->selected).translated(it->tip).intersected(QRectF(rect()));
    }
    return {};
}

QString MapWidget::accessibleDescriptionOf(const PinPtr &pin)
{
    PinEntry *entry = entryFor(pin.get());
    if (!entry || !appearanceOf(*entry))
        return {};
    const PinAppearance &look = *entry->appearance;
    if (look.glyphText.isEmpty() && look.repeaterGlyph)
        return QStringLiteral("Repeater");
    return pin->subtitle();
}

void MapWidget::clearSelection()
{
    m_selected.reset();
    update();
}

void MapWidget::refreshAnnotationAppearance()
{
    for (PinEntry &entry : m_pins) {
        entry.appearanceKnown = false;
        entry.appearance.reset();
        entry.label = {};
        entry.selectedLabel = {};
    }
    update();
}

void MapWidget::setShowsUserLocation(bool shows)
{
    if (shows == m_showsUserLocation)
        return;
    m_showsUserLocation = shows;
    update();
}

void MapWidget::setUserLocation(const std::optional<GeoCoordinate> &location)
{
    if (location == m_userLocation)
        return;
    m_userLocation = location;
    if (m_showsUserLocation)
        update();
}

MapWidget::PinEntry *MapWidget::entryFor(const Pin *pin)
{
    const auto found = m_pinIndex.constFind(pin);
    return found == m_pinIndex.constEnd() ? nullptr : &m_pins[*found];
}

const std::optional<PinAppearance> &MapWidget::appearanceOf(PinEntry &entry)
{
    if (!entry.appearanceKnown) {
        entry.appearanceKnown = true;
        entry.appearance = m_delegate ? m_delegate->appearanceFor(*entry.pin) : std::optional(PinAppearance{});
    }
    return entry.appearance;
}

const QImage &MapWidget::labelOf(PinEntry &entry, bool selected, qreal ratio)
{
    if (entry.labelRatio != ratio) {
        entry.label = {};
        entry.selectedLabel = {};
        entry.labelRatio = ratio;
    }
    QImage &label = selected ? entry.selectedLabel : entry.label;
    if (label.isNull()) {
        const PinAppearance &look = *entry.appearance;
        const QString title = look.titleVisible ? entry.pin->title() : QString();
        const QString subtitle = selected && look.subtitleVisible ? entry.pin->subtitle() : QString();
        label = pinLabelImage(title, subtitle, m_mapType == MapType::satellite, ratio);
    }
    return label;
}

void MapWidget::collectPins(const MapViewport &view, qreal ratio)
{
    m_items.clear();
    const MapRect visible = view.visibleMapRect();
    const double margin = kPinMargin / view.pointsPerMapPoint();
    const double minX = visible.minX() - margin;
    const double maxX = visible.maxX() + margin;
    const double minY = visible.minY() - margin;
    const double maxY = visible.maxY() + margin;
    const double firstCopy = std::floor(minX / kMapWorldWidth);
    const double lastCopy = std::floor(maxX / kMapWorldWidth);
    const Pin *selected = m_selected.get();

    for (int i = 0, n = static_cast<int>(m_pins.size()); i < n; ++i) {
        PinEntry &entry = m_pins[static_cast<size_t>(i)];
        if (entry.point.y < minY || entry.point.y > maxY)
            continue;
        for (double copy = firstCopy; copy <= lastCopy; ++copy) {
            const double x = entry.point.x + copy * kMapWorldWidth;
            if (x < minX || x > maxX)
                continue;
            if (!appearanceOf(entry))
                break;
            const bool isSelected = entry.pin.get() == selected;
            m_items.push_back({i, view.viewPoint({x, entry.point.y}), isSelected, false, false});
        }
    }
    // Southern markers overlap northern ones; the selected marker is on top of all.
    std::sort(m_items.begin(), m_items.end(), [](const PinItem &a, const PinItem &b) {
        if (a.selected != b.selected)
            return b.selected;
        if (a.tip.y() != b.tip.y())
            return a.tip.y() < b.tip.y();
        return a.entry < b.entry;
    });

    // Markers below the top priority give way to the ones they would cover.
    for (PinItem &item : m_items) {
        const int priority = m_pins[static_cast<size_t>(item.entry)].appearance->displayPriority;
        if (priority >= 1000 || item.selected)
            continue;
        const QRectF rect = MarkerSprites::markerRect(false).translated(item.tip);
        for (const PinItem &other : m_items) {
            if (&other == &item || other.hidden)
                continue;
            const int otherPriority = m_pins[static_cast<size_t>(other.entry)].appearance->displayPriority;
            if ((otherPriority > priority || (otherPriority == priority && other.entry < item.entry)) &&
                MarkerSprites::markerRect(other.selected).translated(other.tip).intersects(rect)) {
                item.hidden = true;
                break;
            }
        }
    }

    // Labels that would overlap a label nearer the top are left out.
    m_placed.clear();
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        if (it->hidden)
            continue;
        const QImage &label = labelOf(m_pins[static_cast<size_t>(it->entry)], it->selected, ratio);
        if (label.isNull())
            continue;
        const QSizeF size = label.deviceIndependentSize();
        const QRectF rect(it->tip.x() - size.width() / 2, it->tip.y() + 1, size.width(), size.height());
        const bool overlaps = std::any_of(m_placed.begin(), m_placed.end(),
                                          [&rect](const QRectF &placed) { return placed.intersects(rect); });
        if (overlaps && !it->selected)
            continue;
        it->showLabel = true;
        m_placed.push_back(rect);
    }
}

void MapWidget::paintPins(QPainter &painter, qreal ratio)
{
    for (const PinItem &item : m_items) {
        if (item.hidden)
            continue;
        PinEntry &entry = m_pins[static_cast<size_t>(item.entry)];
        const MarkerSprites::Sprite &sprite = m_sprites.sprite(*entry.appearance, item.selected, ratio);
        painter.drawImage(snapped(item.tip - sprite.tip, ratio), sprite.image);
        if (item.showLabel) {
            const QImage &label = labelOf(entry, item.selected, ratio);
            const QSizeF size = label.deviceIndependentSize();
            painter.drawImage(snapped(QPointF(item.tip.x() - size.width() / 2, item.tip.y() + 1), ratio), label);
        }
    }
}

std::optional<QRectF> MapWidget::calloutRect(const PinItem &item)
{
    const PinEntry &entry = m_pins[static_cast<size_t>(item.entry)];
    if (!item.selected || item.hidden || !entry.appearance->canShowCallout)
        return std::nullopt;
    const QPointF anchor(item.tip.x(), item.tip.y() + MarkerSprites::markerRect(true).top() - 3);
    return Callout(entry.pin->title(), entry.pin->subtitle(), anchor).rect();
}

void MapWidget::paintCallout(QPainter &painter, const PinItem &item)
{
    const PinEntry &entry = m_pins[static_cast<size_t>(item.entry)];
    if (!item.selected || item.hidden || !entry.appearance->canShowCallout)
        return;
    const QPointF anchor(item.tip.x(), item.tip.y() + MarkerSprites::markerRect(true).top() - 3);
    Callout(entry.pin->title(), entry.pin->subtitle(), anchor).paint(painter);
}

void MapWidget::paintUserLocation(QPainter &painter, const MapViewport &view)
{
    if (!m_showsUserLocation || !m_userLocation)
        return;
    MapPoint point = MapProjection::mapPoint(*m_userLocation);
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    point.x = shortestX(view.camera.center.x, point.x);
    const QPointF centre = view.viewPoint(point);
    if (!QRectF(rect()).adjusted(-20, -20, 20, 20).contains(centre))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 122, 255, 45));
    painter.drawEllipse(centre, 16, 16);
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(centre + QPointF(0, 1), 9, 9);
    painter.setBrush(Qt::white);
    painter.drawEllipse(centre, 9, 9);
    painter.setBrush(QColor(0x00, 0x7A, 0xFF));
    painter.drawEllipse(centre, 6.5, 6.5);
    painter.restore();
}

PinPtr MapWidget::pinAt(const QPointF &viewPoint)
{
    collectPins(viewport(), m_lastRatio);
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        if (it->hidden)
            continue;
        if (const std::optional<QRectF> callout = calloutRect(*it); callout && callout->contains(viewPoint))
            return m_pins[static_cast<size_t>(it->entry)].pin;
    }
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        if (it->hidden)
            continue;
        const QRectF marker = MarkerSprites::markerRect(it->selected).translated(it->tip).adjusted(-2, -2, 2, 2);
        if (marker.contains(viewPoint))
            return m_pins[static_cast<size_t>(it->entry)].pin;
    }
    return nullptr;
}

// ---- Painting -------------------------------------------------------------------------

void MapWidget::planLayer(const Layer &layer, const MapViewport &view, qreal ratio, std::vector<TileDraw> &draws,
                          const QRegion *covered)
{
    draws.clear();
    const TileOverlay &overlay = *layer.overlay;
    const double density = ratio > 1 ? 2 : 1;
    const double tileSize = std::max(overlay.tileSize(), 1);
    const int minimumZ = std::clamp(overlay.minimumZ(), 0, 30);
    const int maximumZ = std::clamp(overlay.maximumZ(), minimumZ, 30);
    const double ideal = view.camera.zoomLevel + std::log2(256 * density / tileSize);
    int z = static_cast<int>(std::floor(ideal + 0.5));
    if (z < minimumZ) {
        // Far below the overlay's range its tiles would be specks: leave it out.
        if (ideal < minimumZ - 1)
            return;
        z = minimumZ;
    }
    z = std::min(z, maximumZ); // deeper views enlarge the deepest tiles

    const qint64 count = qint64(1) << z;
    const double tileMap = kMapWorldWidth / static_cast<double>(count);
    const MapRect visible = view.visibleMapRect();
    const qint64 firstColumn = static_cast<qint64>(std::floor(visible.minX() / tileMap));
    const qint64 lastColumn = static_cast<qint64>(std::ceil(visible.maxX() / tileMap)) - 1;
    const qint64 firstRow = std::max<qint64>(0, static_cast<qint64>(std::floor(visible.minY() / tileMap)));
    const qint64 lastRow = std::min<qint64>(count - 1, static_cast<qint64>(std::ceil(visible.maxY() / tileMap)) - 1);
    if (lastColumn < firstColumn || lastRow < firstRow ||
        (lastColumn - firstColumn + 1) * (lastRow - firstRow + 1) > 4096)
        return;
    const QPointF centre(width() / 2.0, height() / 2.0);
    const double tilePoints = tileMap * view.pointsPerMapPoint();

    for (qint64 row = firstRow; row <= lastRow; ++row) {
        for (qint64 column = firstColumn; column <= lastColumn; ++column) {
            const int x = static_cast<int>(((column % count) + count) % count);
            const int y = static_cast<int>(row);
            const QRectF target =
                tileRect(view.viewPoint({static_cast<double>(column) * tileMap, static_cast<double>(row) * tileMap}),
                         tilePoints, ratio);
            if (covered && QRegion(target.toRect().adjusted(1, 1, -1, -1)).subtracted(*covered).isEmpty())
                continue;
            const TileKey key{layer.id, {x, y, z, density}};
            if (const QImage *image = m_tiles.image(key)) {
                draws.push_back({key, true, image, QRectF(image->rect()), target});
                continue;
            }
            const QPointF offset = target.center() - centre;
            m_missing.push_back({offset.x() * offset.x() + offset.y() * offset.y(), key, layer.overlay});

            // Meanwhile: the nearest cached ancestor, enlarged...
            bool found = false;
            for (int up = 1; up <= 12 && z - up >= minimumZ && !found; ++up) {
                const TileKey parent{layer.id, {x >> up, y >> up, z - up, density}};
                const QImage *image = m_tiles.image(parent);
                if (!image)
                    continue;
                const double part = 1.0 / static_cast<double>(1 << up);
                const double w = image->width() * part;
                const double h = image->height() * part;
                if (w < 1 || h < 1)
                    break;
                const QRectF source((x - (parent.path.x << up)) * w, (y - (parent.path.y << up)) * h, w, h);
                draws.push_back({parent, false, image, source, target});
                found = true;
            }
            // ...or the cached children, reduced.
            if (!found && z + 1 <= maximumZ) {
                for (int i = 0; i < 4; ++i) {
                    const int dx = i & 1;
                    const int dy = i >> 1;
                    const TileKey child{layer.id, {2 * x + dx, 2 * y + dy, z + 1, density}};
                    if (const QImage *image = m_tiles.image(child)) {
                        const double half = tileMap / 2;
                        const double left = static_cast<double>(column) * tileMap + dx * half;
                        const double top = static_cast<double>(row) * tileMap + dy * half;
                        draws.push_back({child, true, image, QRectF(image->rect()),
                                         tileRect(view.viewPoint({left, top}), tilePoints / 2, ratio)});
                    }
                }
            }
        }
    }
}

void MapWidget::drawTiles(QPainter &painter, const std::vector<TileDraw> &draws, qreal ratio, const QColor *underlay)
{
    for (const TileDraw &draw : draws) {
        if (underlay)
            painter.fillRect(draw.target, *underlay);
        const bool exact = draw.source == QRectF(draw.image->rect()) &&
                           std::abs(draw.target.width() * ratio - draw.source.width()) < 0.01 &&
                           std::abs(draw.target.height() * ratio - draw.source.height()) < 0.01;
        if (exact && ratio == 1) {
            painter.drawImage(draw.target.topLeft().toPoint(), *draw.image);
        } else if (const QImage *scaled = draw.whole && !exact
                                              ? m_scaledTiles.scaled(draw.key, *draw.image,
                                                                     QSize(qRound(draw.target.width() * ratio),
                                                                           qRound(draw.target.height() * ratio)),
                                                                     ratio)
                                              : nullptr) {
            painter.drawImage(draw.target.topLeft(), *scaled);
        } else {
            painter.setRenderHint(QPainter::SmoothPixmapTransform, !exact);
            painter.drawImage(draw.target, *draw.image, draw.source);
        }
    }
}

void MapWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The device's scale also when rendering into an image of another density.
    const qreal scale = painter.deviceTransform().m11();
    const qreal ratio = scale > 0 && std::isfinite(scale) ? scale : devicePixelRatioF();
    m_lastRatio = ratio;
    const MapViewport view = viewport();
    const QColor background = m_mapType == MapType::satellite ? kDarkColor : kLandColor;
    painter.fillRect(rect(), background);

    // Overlays are planned first: where one that replaces the map has tiles, the base map is
    // neither drawn nor loaded.
    m_tiles.beginFrame();
    m_scaledTiles.beginFrame(view.camera.zoomLevel);
    m_missing.clear();
    if (m_layerDraws.size() < static_cast<size_t>(m_overlays.size()) + 1)
        m_layerDraws.resize(static_cast<size_t>(m_overlays.size()) + 1);
    QRegion covered;
    bool replaced = false;
    for (qsizetype i = 0; i < m_overlays.size(); ++i) {
        const Layer &layer = m_overlays[i];
        std::vector<TileDraw> &draws = m_layerDraws[static_cast<size_t>(i) + 1];
        planLayer(layer, view, ratio, draws, nullptr);
        if (layer.overlay->canReplaceMapContent()) {
            replaced = true;
            for (const TileDraw &draw : draws)
                covered += draw.target.toAlignedRect();
        }
    }
    std::vector<TileDraw> &baseDraws = m_layerDraws[0];
    baseDraws.clear();
    if (const Layer *base = baseLayer())
        planLayer(*base, view, ratio, baseDraws, replaced ? &covered : nullptr);

    drawTiles(painter, baseDraws, ratio, nullptr);
    for (qsizetype i = 0; i < m_overlays.size(); ++i) {
        const bool replaces = m_overlays[i].overlay->canReplaceMapContent();
        drawTiles(painter, m_layerDraws[static_cast<size_t>(i) + 1], ratio, replaces ? &background : nullptr);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    m_scaledTiles.endFrame();

    // Tiles nearest the centre are asked for first.
    std::sort(m_missing.begin(), m_missing.end(),
              [](const MissingTile &a, const MissingTile &b) { return a.distance < b.distance; });
    for (const MissingTile &missing : m_missing)
        m_tiles.request(missing.key, missing.overlay);
    m_missing.clear();
    m_tiles.endFrame();

    collectPins(view, ratio);
    paintPins(painter, ratio);
    paintUserLocation(painter, view);
    if (!m_items.empty())
        paintCallout(painter, m_items.back());
}

// ---- Input ----------------------------------------------------------------------------

void MapWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    stopMotion();
    m_press = Press{event->position(), m_camera, false};
    m_samples[0] = {event->position(), event->timestamp()};
    m_sampleCount = 1;
    event->accept();
}

void MapWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_press || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPointF delta = event->position() - m_press->position;
    if (!m_press->dragging) {
        if (delta.manhattanLength() < QGuiApplication::styleHints()->startDragDistance())
            return;
        m_press->dragging = true;
        setCursor(Qt::ClosedHandCursor);
    }
    const double scale = MapViewport{m_press->camera, QSizeF(size())}.pointsPerMapPoint();
    const MapPoint start = m_press->camera.center;
    moveCamera({{start.x - delta.x() / scale, start.y - delta.y() / scale}, m_press->camera.zoomLevel});

    // The last few positions give the speed of a fling.
    if (m_sampleCount == static_cast<int>(m_samples.size())) {
        std::move(m_samples.begin() + 1, m_samples.end(), m_samples.begin());
        --m_sampleCount;
    }
    m_samples[static_cast<size_t>(m_sampleCount++)] = {event->position(), event->timestamp()};
    event->accept();
}

void MapWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_press) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const Press press = *std::exchange(m_press, std::nullopt);
    event->accept();
    if (press.dragging) {
        unsetCursor();
        const Sample &last = m_samples[static_cast<size_t>(m_sampleCount - 1)];
        int first = m_sampleCount - 1;
        while (first > 0 && last.time - m_samples[static_cast<size_t>(first - 1)].time <= 80)
            --first;
        const double seconds = (last.time - m_samples[static_cast<size_t>(first)].time) / 1000.0;
        // A pointer that rested before release does not fling.
        if (seconds > 0 && event->timestamp() - last.time <= 60) {
            QPointF velocity = (last.position - m_samples[static_cast<size_t>(first)].position) / seconds;
            const double speed = std::hypot(velocity.x(), velocity.y());
            if (speed >= kFlingSpeed) {
                QPointF travel = velocity * kFlingSeconds;
                const double length = std::hypot(travel.x(), travel.y());
                if (length > kFlingLongest)
                    travel *= kFlingLongest / length;
                const double scale = viewport().pointsPerMapPoint();
                const MapCamera target{{m_camera.center.x - travel.x() / scale, m_camera.center.y - travel.y() / scale},
                                       m_camera.zoomLevel};
                animateTo(target, std::nullopt, 450, QEasingCurve::OutCubic);
                return;
            }
        }
        finishRegionChange(false);
        return;
    }

    // A click: an animation it stopped has ended here.
    finishRegionChange(false);
    if (const PinPtr pin = pinAt(event->position()))
        activateAnnotation(pin);
    else if (m_selected)
        clearSelection();
}

void MapWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // The release that follows belongs to this gesture, not to a click.
    m_press.reset();
    event->accept();
    zoomAround(event->position(), std::floor(m_camera.zoomLevel + 1e-6) + 1, true);
}

void MapWidget::wheelEvent(QWheelEvent *event)
{
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    // A wheel notch (120) zooms by half a level; touchpads send many small steps.
    const double levels = !pixels.isNull() ? pixels.y() / 200.0 : angle.y() / 240.0;
    event->accept();
    if (levels == 0)
        return;
    if (m_animation.state() != QAbstractAnimation::Stopped)
        m_animation.stop();
    zoomAround(event->position(), m_camera.zoomLevel + levels, false);
    rebaseDrag(event->position());
    m_settleTimer.start();
}

bool MapWidget::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // value() is the change of the pinch's scale since the last event.
            const double factor = 1 + gesture->value();
            if (factor > 0) {
                if (m_animation.state() != QAbstractAnimation::Stopped)
                    m_animation.stop();
                zoomAround(gesture->position(), m_camera.zoomLevel + std::log2(factor), false);
                rebaseDrag(gesture->position());
                m_settleTimer.start();
            }
            return true;
        }
    }
    return QWidget::event(event);
}

void MapWidget::rebaseDrag(const QPointF &position)
{
    // A drag goes on from here at the new zoom level.
    if (m_press) {
        m_press->position = position;
        m_press->camera = m_camera;
    }
}

void MapWidget::keyPressEvent(QKeyEvent *event)
{
    QPointF pan;
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomBy(1);
        return;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        zoomBy(-1);
        return;
    case Qt::Key_Left:
        pan = {-kKeyPanPoints, 0};
        break;
    case Qt::Key_Right:
        pan = {kKeyPanPoints, 0};
        break;
    case Qt::Key_Up:
        pan = {0, -kKeyPanPoints};
        break;
    case Qt::Key_Down:
        pan = {0, kKeyPanPoints};
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    if (m_animation.state() != QAbstractAnimation::Stopped)
        m_animation.stop();
    const double scale = viewport().pointsPerMapPoint();
    moveCamera({{m_camera.center.x + pan.x() / scale, m_camera.center.y + pan.y() / scale}, m_camera.zoomLevel});
    m_settleTimer.start();
}
