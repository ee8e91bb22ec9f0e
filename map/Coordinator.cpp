/*
 * Keeps the pins, style and position of a map surface in step with the repeater store and reports
 * moves and selections back to it. Store changes arrive through updateMapView and map moves
 * through regionDidChange; both can lead to schedulePins, which snapshots the inputs and starts a
 * cancellable coroutine. That coroutine waits, groups the repeaters on a worker thread and then
 * applies only the difference to the map. A new schedule cancels the previous one, and version and
 * generation numbers keep late results from overwriting newer state.
 */
#include "map/Coordinator.h"

#include "map/GroupRepeaters.h"
#include "map/MapProjection.h"
#include "map/MapSurface.h"
#include "map/TileOverlay.h"
#include "store/MacRepeaterStore.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>
#include <climits>

// A snapshot taken when the grouping is scheduled. The worker reads this and the cancel flag, not
// the coordinator, whose members may change meanwhile.
struct Coordinator::GroupingInput {
    RepeaterSelection records;
    std::optional<MapRepeaterIndex> index;      // records, already prepared
    std::optional<MapRepeaterIndex> wholeIndex; // the list records are picked from, if prepared
    qint64 recordsVersion = 0;
    std::optional<MacRepeater> selectedRepeater;
    std::optional<QString> selectedID;
    MapRect visibleRect;
    double viewWidth = 0;
};

struct Coordinator::GroupingOutput {
    std::optional<MapRepeaterIndex> index;      // the records prepared for grouping
    std::optional<MapRepeaterIndex> wholeIndex; // prepared by this task for the list records are picked from
    std::optional<MapRepeaterGroupList> groups;
};

namespace {

// Timers count whole milliseconds; rounding up keeps the wait at least as long as asked.
int delayMilliseconds(quint64 nanoseconds)
{
    // Dividing before rounding cannot overflow, which adding 999,999 first could. 1,500,000 ns
    // gives 1 + 1 = 2 ms, 2,000,000 ns gives exactly 2, and waits too long for an int are cut to
    // INT_MAX.
    const quint64 milliseconds = nanoseconds / 1000000 + (nanoseconds % 1000000 != 0 ? 1 : 0);
    return milliseconds > quint64(INT_MAX) ? INT_MAX : static_cast<int>(milliseconds);
}

} // namespace

Coordinator::Coordinator(MacRepeaterStore &store, OverlayFactory topographicOverlay, QObject *parent)
    : QObject(parent)
    , m_store(&store)
    , m_movement(new QTimer(this))
    , m_overlayFactory(std::move(topographicOverlay))
{
    m_movement->setSingleShot(true);
    m_movement->setTimerType(Qt::PreciseTimer);
    connect(m_movement, &QTimer::timeout, this,
            [this] { reportCenter(m_movementCenter.latitude, m_movementCenter.longitude); });
}

Coordinator::~Coordinator()
{
    cancelPinTask();
}

void Coordinator::setMap(MapSurface *map)
{
    m_map = map;
    // The QObject side is tracked so that map() turns null once the surface is destroyed. A
    // surface that is not a QObject would make map() return null from the start, hence the
    // assertion.
    m_mapLifetime = dynamic_cast<QObject *>(map);
    Q_ASSERT(!map || m_mapLifetime);
}

MapSurface *Coordinator::map() const
{
    return m_mapLifetime ? m_map : nullptr;
}

void Coordinator::setMoveDelays(quint64 pinDelayNanoseconds, quint64 centerReportDelayNanoseconds)
{
    m_pinDelay = pinDelayNanoseconds;
    m_centerReportDelay = centerReportDelayNanoseconds;
}

// ---- Zoom buttons

void Coordinator::zoomIn()
{
    zoomBy(0.5);
}

void Coordinator::zoomOut()
{
    zoomBy(2);
}

void Coordinator::zoomBy(double factor)
{
    MapSurface *map = this->map();
    if (!map)
        return;
    const MapRect visible = map->visibleMapRect();
    const double world = MapProjection::kMapWorldWidth;
    // Width and height are clamped separately, between the minimum size and the world's width, and
    // the centre stays put. With no limit reached, zooming in on a width of 1000 centred at 5000
    // gives a width of 500 starting at 4750.
    const double width = std::min(std::max(visible.width * factor, kMinimumZoomSize), world);
    const double height = std::min(std::max(visible.height * factor, kMinimumZoomSize), world);
    map->setVisibleMapRect({visible.midX() - width / 2, visible.midY() - height / 2, width, height}, true);
}

// ---- Surface callbacks

void Coordinator::regionDidChange(bool)
{
    MapSurface *map = this->map();
    if (!map || !map->hasRestoredInitialRegion())
        return;
    // Each further change cancels the pending grouping and restarts the report timer, so both wait
    // until the region has been still for their delay.
    schedulePins(m_pinDelay);

    cancelMovement();
    m_movementCenter = map->centerCoordinate();
    m_movement->start(delayMilliseconds(m_centerReportDelay));
}

std::optional<PinAppearance> Coordinator::appearanceFor(const Pin &pin)
{
    const MapRepeaterGroup &group = pin.group();
    const qsizetype count = group.memberCount();
    if (count < 1)
        return std::nullopt;

    PinAppearance appearance;
    appearance.displayPriority = 1000;
    if (count == 1) {
        // Being out of service wins over the service type: a GMRS repeater that is not operational
        // is gray, not orange.
        const MacRepeater &repeater = group.member(0);
        appearance.canShowCallout = true;
        appearance.repeaterGlyph = true;
        if (!repeater.operational)
            appearance.tint = PinAppearance::Tint::gray;
        else if (repeater.isGMRS)
            appearance.tint = PinAppearance::Tint::orange;
        else
            appearance.tint = PinAppearance::Tint::blue;
    } else {
        appearance.tint = PinAppearance::Tint::blue;
        appearance.glyphText = QString::number(count);
    }
    // The topographic tiles carry their own labels; marker titles would cover them.
    if (m_topographicActive) {
        appearance.titleVisible = false;
        appearance.subtitleVisible = false;
    }
    return appearance;
}

void Coordinator::didSelect(const PinPtr &pin)
{
    if (!pin)
        return;
    const MapRepeaterGroup &group = pin->group();
    if (group.memberCount() == 1) {
        // Never written to the store from inside the surface's own callback.
        QTimer::singleShot(0, this, [this, id = group.member(0).id] { selectRepeaterID(id); });
        return;
    }
    if (group.memberCount() < 2)
        return;
    MapSurface *map = this->map();
    if (!map)
        return;
    const MapRect bounds = group.bounds();
    // Members at the same spot have bounds of zero size, which no factor can enlarge; the minimum
    // still gives the zoom an area to show.
    const double width = std::max(bounds.width * kGroupZoomFactor, kMinimumGroupZoomSize);
    const double height = std::max(bounds.height * kGroupZoomFactor, kMinimumGroupZoomSize);
    map->setVisibleMapRect({bounds.midX() - width / 2, bounds.midY() - height / 2, width, height}, true);
    map->deselectAnnotation(pin, false);
}

// ---- Following the store

void Coordinator::updateMapView()
{
    MapSurface *map = this->map();
    if (map)
        applyMapStyle(m_store->mapStyle(), *map);

    if (m_selectedID != m_store->selectedID() || m_revision != m_store->mapRevision()) {
        // A selection change alone keeps the prepared index. When the data or the chosen records
        // change, the index is dropped and the version raised, so a grouping still running on the
        // old records cannot hand its index back.
        if (m_revision != m_store->mapRevision() || !m_records.isSharedWith(m_store->mapRepeaters())) {
            m_recordsIndex.reset();
            ++m_recordsVersion;
        }
        m_revision = m_store->mapRevision();
        m_records = m_store->mapRepeaters();
        if (m_wholeIndex && !m_wholeIndex->preparedFor(m_records.source()))
            m_wholeIndex.reset(); // new data: the old list is not kept alive for nothing
        m_selectedID = m_store->selectedID();
        m_selectedRepeater.reset();
        if (m_selectedID) {
            // The search covers the store's whole list, not the map set, so a selected repeater
            // hidden by a filter can still get a pin. An unknown id leaves no record.
            const MacRepeaterList &all = m_store->repeaters();
            const auto found =
                std::find_if(all.cbegin(), all.cend(), [this](const MacRepeater &r) { return r.id == *m_selectedID; });
            if (found != all.cend())
                m_selectedRepeater = *found;
        }
        schedulePins(0);
    }

    if (const std::optional<GeoCoordinate> destination = m_store->destination()) {
        // Several store signals of one change each bring us here; the map moves once.
        if (m_destinationBeingCleared != destination) {
            m_destinationBeingCleared = destination;
            QPointer<Coordinator> self(this);
            // The store is the timer's context, so the clearing runs even if this coordinator is
            // gone. The destination is compared again because a newer one may have been set in
            // between and must survive.
            QTimer::singleShot(0, m_store, [self, store = m_store, target = *destination] {
                if (store->destination() == target)
                    store->setDestination(std::nullopt);
                if (self && self->m_destinationBeingCleared == target)
                    self->m_destinationBeingCleared.reset();
            });
            if (map)
                map->setCenterCoordinate(*destination, true);
        }
    }
}

void Coordinator::dismantle()
{
    cancelPinTask();
    cancelMovement();
    if (MapSurface *map = this->map())
        map->setDelegate(nullptr);
}

// ---- Pins

void Coordinator::schedulePins(quint64 delayNanoseconds)
{
    // Cancelling comes before the map check, so a pending grouping is dropped even when no new one
    // can start.
    cancelPinTask();
    MapSurface *map = this->map();
    if (!map || !map->hasRestoredInitialRegion())
        return;
    const qint64 generation = ++m_generation;

    auto input = std::make_shared<GroupingInput>();
    input->visibleRect = map->visibleMapRect();
    input->viewWidth = map->boundsWidth();
    input->records = m_records;
    input->index = m_recordsIndex;
    input->wholeIndex = m_wholeIndex;
    input->recordsVersion = m_recordsVersion;
    input->selectedRepeater = m_selectedRepeater;
    input->selectedID = m_selectedID;

    m_pinTask = std::make_shared<std::atomic_bool>(false);
    // Runs detached; the flag and the weak references are all it shares with us.
    runPinTask(QPointer<Coordinator>(this), m_mapLifetime, delayNanoseconds, m_pinTask, generation, std::move(input));
}

// Parameters are taken by value because they must live in the coroutine frame: the caller goes on
// at the first suspension, and a reference to one of its locals would dangle.
QCoro::Task<> Coordinator::runPinTask(QPointer<Coordinator> self, QPointer<QObject> mapLifetime,
                                      quint64 delayNanoseconds, CancelFlag cancelled, qint64 generation,
                                      std::shared_ptr<const GroupingInput> input)
{
    {
        // Even without a delay this waits for the event loop, so that a burst of store
        // signals in one turn starts one grouping.
        QTimer delay;
        delay.setSingleShot(true);
        delay.setTimerType(Qt::PreciseTimer);
        delay.start(delayMilliseconds(delayNanoseconds));
        co_await delay;
    }
    if (cancelled->load())
        co_return;

    QFuture<GroupingOutput> grouping = QtConcurrent::run([input, cancelled] {
        const CancellationCheck isCancelled = [&cancelled] { return cancelled->load(std::memory_order_relaxed); };
        GroupingOutput output;
        output.index = input->index;
        if (!output.index) {
            // Map points and hashes are prepared once per data change, for the whole list;
            // every map set picked from it (a query, a filter) only narrows that.
            std::optional<MapRepeaterIndex> whole = input->wholeIndex;
            if (!whole || !whole->preparedFor(input->records.source())) {
                whole = MapRepeaterIndex::prepare(RepeaterSelection(input->records.source()), isCancelled);
                output.wholeIndex = whole;
            }
            if (whole)
                output.index = whole->select(input->records, isCancelled);
        }
        if (!output.index)
            return output;
        // Works on a copy, so the cached index stays free of the appended repeater and can serve a
        // later, different selection.
        MapRepeaterIndex grouped = *output.index;
        // The selected repeater keeps its pin even when the map set leaves it out.
        if (input->selectedRepeater && !grouped.containsID(input->selectedRepeater->id))
            grouped = grouped.withAppended(*input->selectedRepeater);
        output.groups = groupRepeaters(grouped, input->selectedID, input->visibleRect, input->viewWidth, isCancelled);
        return output;
    });
    const GroupingOutput output = co_await grouping;

    if (!self)
        co_return;
    // Prepared indexes are kept before the cancel check: a map move makes the groups useless but
    // not the preparation, so the next grouping need not repeat it. The version must match, or the
    // index would belong to older records.
    if (output.index && !self->m_recordsIndex && self->m_recordsVersion == input->recordsVersion)
        self->m_recordsIndex = output.index;
    if (output.wholeIndex && output.wholeIndex->preparedFor(self->m_records.source()))
        self->m_wholeIndex = output.wholeIndex;
    if (!output.groups || cancelled->load())
        co_return;
    MapSurface *map = self->map();
    // The generation rules out a result that a newer schedule has overtaken, and the weak pointer
    // a surface destroyed during the grouping.
    if (!mapLifetime || !map || self->m_generation != generation)
        co_return;
    if (self->m_pinTask == cancelled)
        self->m_pinTask.reset();
    self->applyGroups(*output.groups, *map);
}

void Coordinator::cancelPinTask()
{
    if (m_pinTask) {
        m_pinTask->store(true);
        m_pinTask.reset();
    }
}

void Coordinator::cancelMovement()
{
    m_movement->stop();
}

// Pins are matched by group id and compared by signature. With pins A, B and C on the map and new
// groups A unchanged, B changed and D, the pins C and B are removed, B and D are added, and A is
// left untouched.
void Coordinator::applyGroups(const MapRepeaterGroupList &groups, MapSurface &map)
{
    QSet<QString> newIDs;
    newIDs.reserve(groups.size());
    for (const MapRepeaterGroup &group : groups)
        newIDs.insert(group.id());

    QStringList stale;
    for (auto it = m_pins.cbegin(); it != m_pins.cend(); ++it) {
        if (!newIDs.contains(it.key()))
            stale.append(it.key());
    }

    QList<PinPtr> added;
    for (const MapRepeaterGroup &group : groups) {
        const auto existing = m_pins.constFind(group.id());
        if (existing != m_pins.cend()) {
            if ((*existing)->group().signature() == group.signature())
                continue;
            stale.append(group.id());
        }
        added.append(std::make_shared<const Pin>(group));
    }

    // Old pins leave before new ones enter because a changed group reuses its id: taking that id
    // from m_pins after the insert would remove the new pin.
    QList<PinPtr> removed;
    removed.reserve(stale.size());
    for (const QString &id : std::as_const(stale)) {
        if (const PinPtr pin = m_pins.take(id))
            removed.append(pin);
    }
    if (!removed.isEmpty())
        map.removeAnnotations(removed);

    for (const PinPtr &pin : std::as_const(added))
        m_pins.insert(pin->group().id(), pin);
    if (!added.isEmpty())
        map.addAnnotations(added);

    // A replaced pin is a new object that the surface has not selected yet, so the selection is
    // restored here. It applies only when a group's id equals the selected id.
    if (m_selectedID) {
        if (const PinPtr pin = m_pins.value(*m_selectedID)) {
            const QList<PinPtr> selected = map.selectedAnnotations();
            if (!selected.contains(pin))
                map.selectAnnotation(pin, false);
        }
    }
    emit pinsApplied();
}

// ---- Style

void Coordinator::applyMapStyle(MapStyle style, MapSurface &map)
{
    if (m_style == style)
        return;
    // A camera taken before the first region would pin the map to the surface's default.
    std::optional<MapCamera> camera;
    if (map.hasRestoredInitialRegion())
        camera = map.camera();

    if (m_topographicOverlay) {
        map.removeOverlay(m_topographicOverlay);
        m_topographicOverlay.reset();
    }
    setTopographicActive(false, map);

    switch (style) {
    case MapStyle::standard:
        map.setMapType(MapType::standard);
        break;
    case MapStyle::satellite:
        map.setMapType(MapType::satellite);
        break;
    case MapStyle::topographic:
        map.setMapType(MapType::standard);
        if (m_overlayFactory)
            m_topographicOverlay = m_overlayFactory();
        // Without a factory, or when it returns null, the standard map shows no tiles and marker
        // titles stay visible. The style still counts as applied, so the factory is not asked
        // again until the style changes.
        if (m_topographicOverlay) {
            map.addOverlay(m_topographicOverlay, 1);
            setTopographicActive(true, map);
        }
        break;
    }
    m_style = style;

    // Changing the map type must not move or zoom the map.
    if (camera)
        map.setCamera(*camera, false);
}

void Coordinator::setTopographicActive(bool active, MapSurface &map)
{
    if (m_topographicActive == active)
        return;
    // The flag changes before the refresh because appearanceFor reads it to decide whether titles
    // are shown.
    m_topographicActive = active;
    map.refreshAnnotationAppearance();
    emit topographicActiveChanged(active);
}

// ---- Store writes

void Coordinator::reportCenter(double latitude, double longitude)
{
    m_store->updateMapCenter(latitude, longitude);
}

void Coordinator::selectRepeaterID(const QString &id)
{
    // The comparison avoids a needless store write when the repeater picked on the map is already
    // the selected one.
    if (m_store->selectedID() != id)
        m_store->setSelectedID(id);
}
