#pragma once

#include "map/MapSurface.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>

namespace TestSupport {

// A map surface without pixels: keeps the visible rectangle, the pins, the selection, the
// overlays and the map type, records every call that changes them, and tells its delegate
// about region changes and taps as the map widget does (synchronously).
class FakeMapSurface : public QObject, public MapSurface
{
    Q_OBJECT
public:
    explicit FakeMapSurface(double width = 800, double height = 600, QObject *parent = nullptr);

    // ---- MapSurface
    void setDelegate(MapSurfaceDelegate *delegate) override { m_delegate = delegate; }
    MapRect visibleMapRect() const override { return m_visible; }
    void setVisibleMapRect(const MapRect &rect, bool animated) override;
    GeoCoordinate centerCoordinate() const override;
    void setCenterCoordinate(const GeoCoordinate &center, bool animated) override;
    void setRegion(const GeoCoordinate &center, double latitudinalMeters, double longitudinalMeters,
                   bool animated) override;
    double boundsWidth() const override { return m_width; }
    double boundsHeight() const override { return m_height; }
    // As the map widget: the closest zoom shows four view points per map point.
    double closestVisibleWidth() const override { return m_width / 4; }
    bool hasRestoredInitialRegion() const override { return m_restored; }
    void addAnnotations(const QList<PinPtr> &pins) override;
    void removeAnnotations(const QList<PinPtr> &pins) override;
    QList<PinPtr> selectedAnnotations() const override { return m_selected; }
    void selectAnnotation(const PinPtr &pin, bool animated) override;
    void deselectAnnotation(const PinPtr &pin, bool animated) override;
    void refreshAnnotationAppearance() override { ++appearanceRefreshes; }
    void setMapType(MapType type) override;
    MapType mapType() const override { return m_mapType; }
    void addOverlay(const std::shared_ptr<TileOverlay> &overlay, int level) override;
    void removeOverlay(const std::shared_ptr<TileOverlay> &overlay) override;
    QList<std::shared_ptr<TileOverlay>> overlays() const override { return m_overlays; }
    MapCamera camera() const override;
    void setCamera(const MapCamera &camera, bool animated) override;
    void setShowsUserLocation(bool shows) override { showsUserLocation = shows; }
    void setUserLocation(const std::optional<GeoCoordinate> &) override {}

    // ---- Driving it as a user and a layout would
    // Opens on a region as the first layout does, then calls onInitialRegionRestored.
    void restoreInitialRegion(const GeoCoordinate &center, double meters = 100000);
    std::function<void()> onInitialRegionRestored;
    // Moves the view without telling the delegate (a move still in progress).
    void placeVisibleMapRect(const MapRect &rect) { m_visible = rect; }
    // A click on a pin: it becomes the selection, then the delegate hears of it.
    void tap(const PinPtr &pin);
    MapSurfaceDelegate *delegate() const { return m_delegate; }
    // The pins on the map.
    const QList<PinPtr> &annotations() const { return m_annotations; }

    // ---- What was asked of it
    struct RectCall {
        MapRect rect;
        bool animated = false;
    };
    struct CenterCall {
        GeoCoordinate center;
        bool animated = false;
    };
    struct SelectCall {
        PinPtr pin;
        bool animated = false;
    };
    QList<QList<PinPtr>> addCalls;
    QList<QList<PinPtr>> removeCalls;
    QList<SelectCall> selectCalls;
    QList<SelectCall> deselectCalls;
    QList<RectCall> rectCalls;
    QList<CenterCall> centerCalls;
    QList<MapType> mapTypeCalls;
    QList<int> overlayLevels; // one per addOverlay
    int overlayRemovals = 0;
    mutable int cameraReads = 0;
    QList<MapCamera> cameraCalls;
    int appearanceRefreshes = 0;
    bool showsUserLocation = false;

    void clearCalls();

private:
    void changeVisible(const MapRect &rect, bool animated);
    MapCamera cameraOf(const MapRect &rect) const;

    MapSurfaceDelegate *m_delegate = nullptr;
    double m_width;
    double m_height;
    MapRect m_visible;
    bool m_restored = false;
    QList<PinPtr> m_annotations;
    QList<PinPtr> m_selected;
    MapType m_mapType = MapType::standard;
    QList<std::shared_ptr<TileOverlay>> m_overlays;
};

} // namespace TestSupport
