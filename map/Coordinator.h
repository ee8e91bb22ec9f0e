#pragma once

#include "core/GridLocator.h"
#include "core/MacRepeater.h"
#include "core/MapStyle.h"
#include "map/MapRepeaterGroup.h"
#include "map/MapRepeaterIndex.h"
#include "map/MapSurfaceDelegate.h"
#include "map/Pin.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class MacRepeaterStore;
class MapSurface;
class QTimer;
class TileOverlay;

// Keeps one map surface in step with the repeater store: groups the map set into pins on a
// background thread after every data change and map move, replaces only the pins whose group
// changed, applies the map style, reports taps and where the map came to rest, and zooms.
//
// Main thread only. The surface is held weakly (it must be a QObject); pending work holds the
// coordinator weakly as well, so either may go away while a grouping or a delay is pending.
class Coordinator : public QObject, public MapSurfaceDelegate
{
    Q_OBJECT
public:
    // Makes the overlay of the topographic style; nothing leaves that style without one.
    using OverlayFactory = std::function<std::shared_ptr<TileOverlay>()>;

    // The pause after a map move before the pins follow, and before the centre is reported.
    static constexpr quint64 kPinDelayNanoseconds = 120000000;
    static constexpr quint64 kCenterReportDelayNanoseconds = 200000000;
    // Grouping pins are zoomed into at least this many map points per axis.
    static constexpr double kMinimumGroupZoomSize = 1000;
    static constexpr double kGroupZoomFactor = 1.4;
    // The zoom buttons never go closer than this many map points per axis.
    static constexpr double kMinimumZoomSize = 100;

    // The store must outlive the coordinator.
    explicit Coordinator(MacRepeaterStore &store, OverlayFactory topographicOverlay = {}, QObject *parent = nullptr);
    ~Coordinator() override;

    // The surface served; it must be a QObject so that it can be held weakly. Does not make
    // the coordinator its delegate.
    void setMap(MapSurface *map);
    // Nothing once the surface is gone.
    MapSurface *map() const;

    // ---- Operations of the zoom buttons and the surface
    void zoomIn();
    void zoomOut();
    void regionDidChange(bool animated) override;
    std::optional<PinAppearance> appearanceFor(const Pin &pin) override;
    void didSelect(const PinPtr &pin) override;
    void didDeselect(const PinPtr &pin) override;

    // ---- Operations of the map view that embeds the coordinator
    // Brings the map in line with the store: the style, the pins after a change of the map set
    // or the selection. Called on every change of the store.
    void updateMapView();
    // Moves the map to a destination the map place asks for, animated; nothing without a map.
    void moveToDestination(const GeoCoordinate &destination);
    // Ends the pending pin work and centre report and detaches from the surface.
    void dismantle();

    // ---- Internal steps, public for the map view and for tests
    // Groups the map set for the visible rectangle after the delay (0: as soon as the event loop
    // is free) and applies the groups unless a newer call came meanwhile. Nothing before the
    // surface has opened on its first region.
    void schedulePins(quint64 delayNanoseconds);
    void applyGroups(const MapRepeaterGroupList &groups, MapSurface &map);
    void applyMapStyle(MapStyle style, MapSurface &map);
    void reportCenter(double latitude, double longitude);
    void selectRepeaterID(const QString &id);
    // True when zooming in as a tap on the group does would leave its members together: they
    // lie closer than the grid of the closest zoom can part, or the map already shows no more
    // than that zoom would.
    static bool zoomCannotSplit(const MapRepeaterGroup &group, const MapSurface &map);

    // Replaces the pauses after a map move (tests use longer or shorter ones).
    void setMoveDelays(quint64 pinDelayNanoseconds, quint64 centerReportDelayNanoseconds);

    // ---- State
    // True exactly while the topographic overlay is on the map; pins then hide their titles.
    bool topographicActive() const { return m_topographicActive; }
    const std::optional<MapStyle> &style() const { return m_style; }
    const std::shared_ptr<TileOverlay> &topographicOverlay() const { return m_topographicOverlay; }
    // The pins on the map by group id.
    const QHash<QString, PinPtr> &pins() const { return m_pins; }
    // The number of pin tasks started so far.
    qint64 generation() const { return m_generation; }
    qint64 revision() const { return m_revision; }
    const RepeaterSelection &records() const { return m_records; }
    const std::optional<QString> &selectedID() const { return m_selectedID; }
    const std::optional<MacRepeater> &selectedRepeater() const { return m_selectedRepeater; }

signals:
    void topographicActiveChanged(bool active);
    // A grouping reached the map (whether or not any pin changed).
    void pinsApplied();
    // The user tapped a group that zooming cannot split: the map view offers its members, and
    // selectRepeaterID takes the one chosen.
    void memberMenuRequested(const PinPtr &pin);

private:
    struct GroupingInput;
    struct GroupingOutput;
    using CancelFlag = std::shared_ptr<std::atomic_bool>;

    static QCoro::Task<> runPinTask(QPointer<Coordinator> self, QPointer<QObject> mapLifetime, quint64 delayNanoseconds,
                                    CancelFlag cancelled, qint64 generation,
                                    std::shared_ptr<const GroupingInput> input);
    void cancelPinTask();
    void cancelMovement();
    void setTopographicActive(bool active, MapSurface &map);
    void zoomBy(double factor);

    MacRepeaterStore *m_store;
    MapSurface *m_map = nullptr;
    QPointer<QObject> m_mapLifetime; // the surface as a QObject: empty once it is destroyed
    std::optional<MapStyle> m_style;
    std::shared_ptr<TileOverlay> m_topographicOverlay;
    qint64 m_revision = -1;
    RepeaterSelection m_records;
    std::optional<QString> m_selectedID;
    std::optional<MacRepeater> m_selectedRepeater;
    QHash<QString, PinPtr> m_pins;
    QTimer *m_movement = nullptr;   // the pending centre report
    GeoCoordinate m_movementCenter; // what it reports
    CancelFlag m_pinTask;           // set: a pin task is pending; setting the flag cancels it
    qint64 m_generation = 0;

    OverlayFactory m_overlayFactory;
    quint64 m_pinDelay = kPinDelayNanoseconds;
    quint64 m_centerReportDelay = kCenterReportDelayNanoseconds;
    bool m_topographicActive = false;
    // records prepared for grouping, made by the first grouping after they changed; every
    // later map move only regroups them.
    std::optional<MapRepeaterIndex> m_recordsIndex;
    qint64 m_recordsVersion = 0;
    // The whole list the records are picked from, prepared once per data change.
    std::optional<MapRepeaterIndex> m_wholeIndex;
};
