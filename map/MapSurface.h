#pragma once

#include "core/GridLocator.h"
#include "map/MapCamera.h"
#include "map/MapRect.h"
#include "map/MapType.h"

#include <QList>

#include <memory>

class MapSurfaceDelegate;
class Pin;
class TileOverlay;

using PinPtr = std::shared_ptr<const Pin>;

// What the map coordinator needs of a map view, so that it can drive the widget of map/view
// and, in tests, a plain fake. Main thread only. Pins are compared by identity.
class MapSurface
{
public:
    virtual ~MapSurface() = default;

    // Not owned; cleared with nullptr. Called on the main thread only.
    virtual void setDelegate(MapSurfaceDelegate *delegate) = 0;

    // The part of the map-point plane the view shows; x may run past the world's edges when
    // the view straddles the antimeridian.
    virtual MapRect visibleMapRect() const = 0;
    // Shows at least the rectangle (fitted to the view's aspect), centred on its centre.
    virtual void setVisibleMapRect(const MapRect &rect, bool animated) = 0;
    virtual GeoCoordinate centerCoordinate() const = 0;
    virtual void setCenterCoordinate(const GeoCoordinate &center, bool animated) = 0;
    // Centred on center, showing at least the given distances north to south and east to west.
    virtual void setRegion(const GeoCoordinate &center, double latitudinalMeters, double longitudinalMeters,
                           bool animated) = 0;
    // Size of the view in view points (device-independent pixels).
    virtual double boundsWidth() const = 0;
    virtual double boundsHeight() const = 0;
    // The width in map points that the view shows at its closest zoom.
    virtual double closestVisibleWidth() const = 0;

    // False until the surface has opened on its first region; map work waits for it.
    virtual bool hasRestoredInitialRegion() const = 0;

    virtual void addAnnotations(const QList<PinPtr> &pins) = 0;
    virtual void removeAnnotations(const QList<PinPtr> &pins) = 0;
    virtual QList<PinPtr> selectedAnnotations() const = 0;
    virtual void selectAnnotation(const PinPtr &pin, bool animated) = 0;
    virtual void deselectAnnotation(const PinPtr &pin, bool animated) = 0;
    // Asks the delegate again for the look of every pin (after a style change).
    virtual void refreshAnnotationAppearance() = 0;

    virtual void setMapType(MapType type) = 0;
    virtual MapType mapType() const = 0;
    // Level 0: above the base map, below its labels; level 1: above the labels. An overlay
    // that replaces the map content hides the base map wherever it has a tile.
    virtual void addOverlay(const std::shared_ptr<TileOverlay> &overlay, int level) = 0;
    virtual void removeOverlay(const std::shared_ptr<TileOverlay> &overlay) = 0;
    virtual QList<std::shared_ptr<TileOverlay>> overlays() const = 0;

    virtual MapCamera camera() const = 0;
    virtual void setCamera(const MapCamera &camera, bool animated) = 0;

    virtual void setShowsUserLocation(bool shows) = 0;
    // The dot of the user's position; nothing hides it.
    virtual void setUserLocation(const std::optional<GeoCoordinate> &location) = 0;
};
