/*
 * Shows the map and turns mouse, wheel, pinch and key input into camera changes. After
 * construction the camera changes in moveCamera() alone, which clamps it, marks the region as
 * changed and repaints. The report is separate: finishRegionChange() tells the delegate and emits
 * the signal once a motion is over, be it an animation, a drag, or a run of wheel, pinch or key
 * steps ended by the settle timer. Painting and hit tests both lay the pins out for the current
 * camera first, so they agree on where markers are.
 */
#include "map/view/MapWidget.h"

#include "map/MapProjection.h"
#include "map/MapSurfaceDelegate.h"
#include "map/Pin.h"
#include "map/TileOverlay.h"
#include "map/view/MapWidgetAccessible.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QStyleHints>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using MapProjection::kMapWorldWidth;

namespace {

// Decoded tiles kept in memory: about 500 tiles of 256 x 256.
constexpr qsizetype kTileCacheBytes = 128 * 1024 * 1024;
// Quiet time after the last wheel, pinch or key step before the region change is reported.
constexpr int kSettleMs = 250;
constexpr double kKeyPanPoints = 120;
// A fling: the pointer moved at least this fast (points per second) just before release.
constexpr double kFlingSpeed = 250;
// A fling travels its release speed times this: 1000 points per second gives 300 points. The cap
// below takes over above 4000 points per second.
constexpr double kFlingSeconds = 0.3;
constexpr double kFlingLongest = 1200;
// Centres this close (in map points, well under a millimetre) are the same place; it absorbs
// the rounding of moving the centre onto the first copy of the world.
constexpr double kSameCenterMapPoints = 1e-6;

const QColor kLandColor(0xF2, 0xEF, 0xE9);
const QColor kDarkColor(0x1F, 0x24, 0x2A);

bool isFinite(const MapRect &rect)
{
    return std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.width) && std::isfinite(rect.height);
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
    // Qt does not clear the widget before painting, so paintEvent() has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Set directly, not through moveCamera(), so the starting view does not count as a region
    // change.
    m_camera = MapViewport::clamped({{kMapWorldWidth / 2, kMapWorldWidth / 2}, 2}, QSizeF(size()));
    connect(&m_tiles.store(), &TileImageStore::changed, this, qOverload<>(&QWidget::update));

    // The animated value is just progress from 0 to 1 with the easing applied; stepAnimation()
    // turns it into a camera.
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    connect(&m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { stepAnimation(value.toDouble()); });
    // Emitted when the animation reaches its end, not when stop() cuts it short. Code that stops
    // an animation must therefore see to the report itself.
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        stepAnimation(1);
        finishRegionChange(true);
    });
    // Single shot: each start() while it runs begins the wait again, so a burst of steps ends in
    // one report.
    m_settleTimer.setSingleShot(true);
    m_settleTimer.setInterval(kSettleMs);
    connect(&m_settleTimer, &QTimer::timeout, this, [this] { finishRegionChange(false); });

    m_attribution = new QLabel(this);
    m_attribution->setObjectName(QStringLiteral("attribution"));
    m_attribution->setTextFormat(Qt::RichText);
    m_attribution->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With this off the label emits linkActivated(), which the connection below handles.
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
    // The enum value is the index, so the array in the header needs a slot for each map type.
    std::optional<MapLayer> &slot = m_baseLayers[static_cast<size_t>(type)];
    if (slot)
        m_tiles.store().removeLayer(slot->id);
    slot.reset();
    // The new layer gets a fresh id even if the same overlay is set again. A null overlay leaves
    // the slot empty.
    if (overlay)
        slot = MapLayer{m_nextLayerID++, std::move(overlay), -1};
    updateAttribution();
    update();
}

// The pointer leads into m_baseLayers and holds until setBaseLayer() changes that slot; it is null
// when the current map type has no layer.
const MapLayer *MapWidget::baseLayer() const
{
    const std::optional<MapLayer> &slot = m_baseLayers[static_cast<size_t>(m_mapType)];
    return slot ? &*slot : nullptr;
}

void MapWidget::setMapType(MapType type)
{
    if (type == m_mapType)
        return;
    m_mapType = type;
    m_pins.setOnDarkMap(type == MapType::satellite);
    updateAttribution();
    update();
}

void MapWidget::addOverlay(const std::shared_ptr<TileOverlay> &overlay, int level)
{
    if (!overlay)
        return;
    // Adding an overlay that is already present moves it: it leaves its old place and comes back
    // with a new id at the new level.
    removeOverlay(overlay);
    // Inserting before the first higher level keeps the list sorted and puts equals in order of
    // arrival. With levels 0, 1, 1, 2, a new 1 goes in just before the 2.
    const auto after = std::find_if(m_overlays.begin(), m_overlays.end(),
                                    [level](const MapLayer &layer) { return layer.level > level; });
    m_overlays.insert(after, MapLayer{m_nextLayerID++, overlay, level});
    updateAttribution();
    update();
}

void MapWidget::removeOverlay(const std::shared_ptr<TileOverlay> &overlay)
{
    const auto it = std::find_if(m_overlays.begin(), m_overlays.end(),
                                 [&overlay](const MapLayer &layer) { return layer.overlay == overlay; });
    if (it == m_overlays.end())
        return;
    // The id is read here, before erase() invalidates the iterator.
    m_tiles.store().removeLayer(it->id);
    m_overlays.erase(it);
    updateAttribution();
    update();
}

QList<std::shared_ptr<TileOverlay>> MapWidget::overlays() const
{
    QList<std::shared_ptr<TileOverlay>> list;
    list.reserve(m_overlays.size());
    for (const MapLayer &layer : m_overlays)
        list.append(layer.overlay);
    return list;
}

QString MapWidget::attributionText() const
{
    QStringList parts;
    auto add = [&parts](const MapLayer *layer) {
        if (!layer)
            return;
        QString text = layer->overlay->attribution().trimmed();
        if (text.isEmpty())
            return;
        // The label renders rich text, so plain text is escaped; otherwise a "<" or "&" in it
        // could be taken for markup.
        if (!Qt::mightBeRichText(text))
            text = text.toHtmlEscaped();
        // Layers from the same source share one credit. The comparison comes after trimming and
        // escaping, on the text as it is shown.
        if (!parts.contains(text))
            parts.append(text);
    };
    // Under an overlay that replaces the map content the base map is not drawn, so its
    // credit goes too.
    const bool replaced = std::any_of(m_overlays.cbegin(), m_overlays.cend(),
                                      [](const MapLayer &layer) { return layer.overlay->canReplaceMapContent(); });
    if (!replaced)
        add(baseLayer());
    for (const MapLayer &layer : m_overlays)
        add(&layer);
    return parts.join(QStringLiteral(" | "));
}

void MapWidget::updateAttribution()
{
    const QString text = attributionText();
    m_attribution->setText(text);
    m_attribution->setVisible(!text.isEmpty());
    // The label must take its new size before the move, which places its bottom right corner in
    // the widget's corner.
    m_attribution->adjustSize();
    m_attribution->move(width() - m_attribution->width(), height() - m_attribution->height());
}

// ---- Camera ---------------------------------------------------------------------------

void MapWidget::setDelegate(MapSurfaceDelegate *delegate)
{
    // A bare pointer that the widget does not delete, so the delegate must outlive the widget or
    // be replaced here before it goes.
    m_delegate = delegate;
    m_pins.setDelegate(delegate);
    update();
}

MapRect MapWidget::visibleMapRect() const
{
    return viewport().visibleMapRect();
}

void MapWidget::setVisibleMapRect(const MapRect &rect, bool animated)
{
    // A rectangle with one side of zero is still accepted, as the other side gives a zoom level;
    // with both zero there is nothing to fit.
    if (!isFinite(rect) || rect.width < 0 || rect.height < 0 || (rect.width == 0 && rect.height == 0))
        return;
    // Without a size no zoom level can be computed. The centre moves at once, so it can be read
    // back, and resizeEvent() does the fit later; a second call before that replaces the first.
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
    // Projecting back and forth is not exact: a centre that was set reads back unchanged
    // until the view leaves it, so reporting it does not make it drift.
    if (m_setCenter && std::abs(m_camera.center.x - m_setCenter->point.x) <= kSameCenterMapPoints &&
        std::abs(m_camera.center.y - m_setCenter->point.y) <= kSameCenterMapPoints)
        return m_setCenter->coordinate;
    return MapProjection::coordinate(m_camera.center);
}

void MapWidget::setCenterCoordinate(const GeoCoordinate &center, bool animated)
{
    const MapPoint point = MapProjection::mapPoint(center);
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    // Stored before the camera moves, so a delegate that asks for centerCoordinate() during the
    // report already gets the given value. If clamping shifts the centre, as near the poles, the
    // points differ and the coordinate is computed from the camera instead.
    m_setCenter = SetCenter{center, point};
    setCamera({point, m_camera.zoomLevel}, animated);
}

void MapWidget::setRegion(const GeoCoordinate &center, double latitudinalMeters, double longitudinalMeters,
                          bool animated)
{
    const MapPoint point = MapProjection::mapPoint(center);
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    // Metres are converted at the centre's latitude, and that one factor serves both sides.
    // Negative spans count as zero.
    const double perMeter = MapProjection::mapPointsPerMeter(center.latitude);
    const double height = std::max(latitudinalMeters, 0.0) * perMeter;
    const double width = std::max(longitudinalMeters, 0.0) * perMeter;
    m_setCenter = SetCenter{center, point};
    setVisibleMapRect({point.x - width / 2, point.y - height / 2, width, height}, animated);
}

void MapWidget::setCamera(const MapCamera &camera, bool animated)
{
    // Rejected here because clamped() would replace such values with zoom level 0 or the middle of
    // the world, and the map would jump there.
    if (!std::isfinite(camera.center.x) || !std::isfinite(camera.center.y) || !std::isfinite(camera.zoomLevel))
        return;
    // A hidden or empty widget jumps straight to the camera and reports the change as not
    // animated.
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
    // The comparison uses the clamped camera: dragging on against the northern edge changes
    // nothing and so causes neither a repaint nor a report.
    const MapCamera clamped = MapViewport::clamped(camera, QSizeF(size()));
    if (clamped == m_camera)
        return;
    m_camera = clamped;
    m_regionChanged = true;
    update();
}

void MapWidget::finishRegionChange(bool animated)
{
    // However many moves came before, one report goes out, and none if the camera did not change.
    if (!m_regionChanged)
        return;
    // Cleared before the calls, so a delegate that moves the camera from inside regionDidChange()
    // gets a report for that move too.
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
    // The target may now lie outside the first world; moveCamera() wraps each step back, and the
    // view crosses the date line rather than the whole map.
    m_animationTo.center.x = shortestX(m_animationFrom.center.x, m_animationTo.center.x);
    m_animationAnchor = anchor;
    // Nothing is left to animate, but a motion stopped above may still have an unreported change.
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
    // The last step takes the target as it is, which was clamped in animateTo(), rather than a
    // value rounded on the way.
    if (progress >= 1) {
        moveCamera(m_animationTo);
    } else if (m_animationAnchor) {
        // Computed from the starting camera on each step, so rounding does not add up and the
        // anchor stays over its map point.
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
    // Stops without reporting: m_regionChanged stays set until the next finishRegionChange().
    if (m_animation.state() != QAbstractAnimation::Stopped)
        m_animation.stop();
    m_settleTimer.stop();
}

void MapWidget::zoomAround(const QPointF &anchor, double zoomLevel, bool animated)
{
    // Clamped before the centre is computed. At level 22 a request for 23 would otherwise shift
    // the centre towards the anchor while moveCamera() cut the zoom back, and the map would creep
    // with each wheel step.
    const double zoom =
        std::clamp(zoomLevel, MapViewport::minimumZoomLevel(QSizeF(size())), MapViewport::kMaximumZoomLevel);
    const MapCamera target = viewport().zoomedAround(anchor, zoom);
    if (animated && isVisible()) {
        animateTo(target, anchor);
    } else {
        // No report follows here; the wheel and pinch handlers start the settle timer for it.
        moveCamera(target);
    }
}

void MapWidget::applyPendingFit()
{
    if (!m_pendingFit || width() <= 0 || height() <= 0)
        return;
    // Taken out before use, so the fit happens once and later resizes keep the user's camera.
    const MapRect rect = *std::exchange(m_pendingFit, std::nullopt);
    moveCamera({rect.center(), MapViewport::zoomLevelFitting(rect, QSizeF(size()))});
}

void MapWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new size changes the visible rectangle even when the camera stays the same, which
    // moveCamera() would not notice.
    m_regionChanged = true;
    applyPendingFit();
    // Clamps the camera again for the new size: growing from 256 to 1024 points wide raises the
    // lowest zoom level from 0 to 2.
    moveCamera(m_camera);
    m_attribution->move(width() - m_attribution->width(), height() - m_attribution->height());
    finishRegionChange(false);
}

void MapWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_tiles.store().cancelAll();
}

// ---- Pins -----------------------------------------------------------------------------

double MapWidget::closestVisibleWidth() const
{
    // The view's width in map points at the highest zoom level. One map point covers 2^(22 - 20) =
    // 4 view points there, so an 800-point view gives 200.
    return width() / MapViewport{{{}, MapViewport::kMaximumZoomLevel}, QSizeF(size())}.pointsPerMapPoint();
}

void MapWidget::addAnnotations(const QList<PinPtr> &pins)
{
    m_pins.add(pins);
    update();
}

void MapWidget::removeAnnotations(const QList<PinPtr> &pins)
{
    m_pins.remove(pins);
    update();
}

QList<PinPtr> MapWidget::annotations() const
{
    return m_pins.pins();
}

QList<PinPtr> MapWidget::selectedAnnotations() const
{
    if (!m_pins.selected())
        return {};
    return {m_pins.selected()};
}

// Selecting from code does not call didSelect() here, unlike activateAnnotation(). The unnamed
// flag has no effect.
void MapWidget::selectAnnotation(const PinPtr &pin, bool)
{
    if (m_pins.select(pin))
        update();
}

void MapWidget::deselectAnnotation(const PinPtr &pin, bool)
{
    // A pin that is not the selected one is ignored, so a late call cannot clear a newer
    // selection.
    if (pin && pin == m_pins.selected()) {
        m_pins.clearSelection();
        update();
    }
}

void MapWidget::activateAnnotation(const PinPtr &pin)
{
    if (!m_pins.select(pin))
        return;
    update();
    revealCallout();
    if (m_delegate)
        m_delegate->didSelect(pin);
}

void MapWidget::revealCallout()
{
    // The selection has just changed, so the callout's rectangle has to be laid out before it is
    // read.
    layOutPins();
    const std::optional<QRectF> callout = m_pins.selectedCalloutRect();
    if (!callout)
        return;
    // Moves the map just enough to show the whole bubble, when it fits at all.
    const QRectF room = QRectF(rect()).adjusted(8, 8, -8, -8);
    // dx and dy are how far the bubble sticks out. With its left edge at -12 and the room starting
    // at 8, dx is -20: the camera goes 20 points west and the bubble comes in by 20.
    double dx = 0;
    double dy = 0;
    if (callout->width() <= room.width()) {
        if (callout->left() < room.left())
            dx = callout->left() - room.left();
        else if (callout->right() > room.right())
            dx = callout->right() - room.right();
    }
    // The bubble sits above its marker, so the top edge is the one checked.
    if (callout->height() <= room.height() && callout->top() < room.top())
        dy = callout->top() - room.top();
    if (dx == 0 && dy == 0)
        return;
    const double scale = viewport().pointsPerMapPoint();
    setCamera({{m_camera.center.x + dx / scale, m_camera.center.y + dy / scale}, m_camera.zoomLevel}, true);
}

void MapWidget::refreshAnnotationAppearance()
{
    m_pins.refreshAppearance();
    update();
}

void MapWidget::layOutPins()
{
    // Uses the ratio of the last paint, so hit tests work with the layout on screen; it is 1
    // before the first paint.
    m_pins.layOut(viewport(), m_lastRatio);
}

PinPtr MapWidget::pinAt(const QPointF &viewPoint)
{
    // The camera may have moved since the last paint, so the layout is brought up to date before
    // the query; the methods below do the same.
    layOutPins();
    return m_pins.pinAt(viewPoint);
}

QList<PinPtr> MapWidget::visibleAnnotations()
{
    layOutPins();
    return m_pins.visiblePins(QRectF(rect()));
}

QRectF MapWidget::markerRectOf(const PinPtr &pin)
{
    layOutPins();
    return m_pins.markerRect(pin, QRectF(rect()));
}

QString MapWidget::accessibleDescriptionOf(const PinPtr &pin)
{
    const std::optional<PinAppearance> look = m_pins.appearance(pin);
    if (!look)
        return {};
    if (look->glyphText.isEmpty() && look->repeaterGlyph)
        return QStringLiteral("Repeater");
    return pin->subtitle();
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
    // Kept while the dot is switched off too, so that switching it on shows the latest position.
    m_userLocation = location;
    if (m_showsUserLocation)
        update();
}

void MapWidget::paintUserLocation(QPainter &painter, const MapViewport &view)
{
    if (!m_showsUserLocation || !m_userLocation)
        return;
    MapPoint point = MapProjection::mapPoint(*m_userLocation);
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    // The clamped camera keeps the view no wider than the world, so the copy nearest the centre is
    // the one to draw.
    point.x = shortestX(view.camera.center.x, point.x);
    const QPointF centre = view.viewPoint(point);
    // The margin of 20 exceeds the halo's radius of 16, so a dot just past the edge still shows
    // its part of the halo.
    if (!QRectF(rect()).adjusted(-20, -20, 20, 20).contains(centre))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Painted from the back: the halo, a shadow one point lower, the white disc and the blue dot,
    // which leaves a white ring of 2.5 points.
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

// ---- Painting -------------------------------------------------------------------------

void MapWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The device's scale also when rendering into an image of another density.
    const qreal scale = painter.deviceTransform().m11();
    // A painter turned by 90 degrees has an m11 of 0 and a mirrored one a negative value; both
    // fall back to the widget's own ratio.
    const qreal ratio = scale > 0 && std::isfinite(scale) ? scale : devicePixelRatioF();
    m_lastRatio = ratio;
    const MapViewport view = viewport();
    const QColor background = m_mapType == MapType::satellite ? kDarkColor : kLandColor;
    // The order from here on is the stacking order: background, tiles, pins, the user's position,
    // and the callout over everything. The pins are laid out before they are painted.
    painter.fillRect(rect(), background);
    m_tiles.paint(painter, view, ratio, baseLayer(), m_overlays, background);
    m_pins.layOut(view, ratio);
    m_pins.paint(painter, ratio);
    paintUserLocation(painter, view);
    m_pins.paintCallout(painter);
}

// ---- Input ----------------------------------------------------------------------------

void MapWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The map stops under the pointer. The change made so far is reported on release, or with the
    // drag that follows.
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
        // Until the pointer has gone this far the press still counts as a click.
        if (delta.manhattanLength() < QGuiApplication::styleHints()->startDragDistance())
            return;
        m_press->dragging = true;
        setCursor(Qt::ClosedHandCursor);
    }
    // The centre comes from the camera at the press and the whole distance since, so rounding does
    // not add up. At zoom 18 the scale is 1/4, and 30 points to the right move the centre 120 map
    // points west.
    const double scale = MapViewport{m_press->camera, QSizeF(size())}.pointsPerMapPoint();
    const MapPoint start = m_press->camera.center;
    moveCamera({{start.x - delta.x() / scale, start.y - delta.y() / scale}, m_press->camera.zoomLevel});

    // The last few positions give the speed of a fling.
    if (m_sampleCount == static_cast<int>(m_samples.size())) {
        // The buffer is full: the oldest sample drops out at the front and the rest stay in order
        // of time.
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
    // Cleared before any callback runs, so the drag is already over for code called from here.
    const Press press = *std::exchange(m_press, std::nullopt);
    event->accept();
    if (press.dragging) {
        unsetCursor();
        const Sample &last = m_samples[static_cast<size_t>(m_sampleCount - 1)];
        int first = m_sampleCount - 1;
        // Goes back to the oldest sample at most 80 ms before the last. With samples every 20 ms
        // from 0 to 100, it stops at the one from 20.
        while (first > 0 && last.time - m_samples[static_cast<size_t>(first - 1)].time <= 80)
            --first;
        // A lone sample gives 0 seconds, which the check below turns away before the division.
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
                // The animation reports the change when it ends, hence the return without a report
                // here.
                animateTo(target, std::nullopt, 450, QEasingCurve::OutCubic);
                return;
            }
        }
        finishRegionChange(false);
        return;
    }

    // A click: an animation it stopped has ended here.
    finishRegionChange(false);
    // The report above comes first because activating a pin may start a new animation to reveal
    // its callout.
    if (const PinPtr pin = pinAt(event->position())) {
        activateAnnotation(pin);
    } else if (const PinPtr selected = m_pins.selected()) {
        // A click beside the pins closes the callout. deselectAnnotation() does not tell the
        // delegate, so that follows here.
        deselectAnnotation(selected, false);
        if (m_delegate)
            m_delegate->didDeselect(selected);
    }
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
    // Goes to the next whole level: 3.4 becomes 4 and 4 becomes 5. The small addend makes
    // 3.9999999, a rounded 4, count as 4 and go to 5.
    zoomAround(event->position(), std::floor(m_camera.zoomLevel + 1e-6) + 1, true);
}

void MapWidget::wheelEvent(QWheelEvent *event)
{
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    // A wheel notch (120) zooms by half a level; touchpads send many small steps.
    const double levels = !pixels.isNull() ? pixels.y() / 200.0 : angle.y() / 240.0;
    event->accept();
    // Sideways scrolling ends here: it is accepted but does not change the zoom.
    if (levels == 0)
        return;
    // Zooming goes on from wherever the animation had got to; its pending change is reported when
    // the settle timer runs out.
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
            // The logarithm needs a positive factor. A value of 0.1 gives a factor of 1.1, or
            // about 0.14 levels.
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
        // Without this the next mouse move would start from the camera at the press and undo the
        // zoom.
        m_press->position = position;
        m_press->camera = m_camera;
    }
}

void MapWidget::keyPressEvent(QKeyEvent *event)
{
    QPointF pan;
    switch (event->key()) {
    // Plus and equals, like minus and underscore, share a key on many layouts, so zooming works
    // with or without Shift.
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomBy(1);
        return;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        zoomBy(-1);
        return;
    // The arrows move the camera, not the map: Left shows what lies further west, and Up has a
    // negative y because y grows southwards.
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
    // Panning takes over from a running animation at its current camera.
    if (m_animation.state() != QAbstractAnimation::Stopped)
        m_animation.stop();
    const double scale = viewport().pointsPerMapPoint();
    moveCamera({{m_camera.center.x + pan.x() / scale, m_camera.center.y + pan.y() / scale}, m_camera.zoomLevel});
    // A held key restarts the wait with each repeat, so the change is reported once, after it is
    // let go.
    m_settleTimer.start();
}
