#pragma once

#include "map/MapSurface.h"
#include "map/PinAppearance.h"
#include "map/view/MapLayer.h"
#include "map/view/MapViewport.h"
#include "map/view/PinLayer.h"
#include "map/view/TileLayerPainter.h"

#include <QEasingCurve>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <array>
#include <optional>

class QLabel;

// A slippy map: raster tile layers (a base map per map type, overlays above it), pins with
// their titles and a callout, and the user's position. Pans by dragging (with a little
// inertia), zooms with the wheel or touchpad around the pointer, by double-click and with
// the keyboard; the world repeats east and west. Main thread only.
class MapWidget : public QWidget, public MapSurface
{
    Q_OBJECT

public:
    explicit MapWidget(QWidget *parent = nullptr);
    ~MapWidget() override;

    // The tiles drawn as the map of a map type; the program injects the real sources.
    void setBaseLayer(MapType type, std::shared_ptr<TileOverlay> overlay);

    void setDelegate(MapSurfaceDelegate *delegate) override;

    MapRect visibleMapRect() const override;
    void setVisibleMapRect(const MapRect &rect, bool animated) override;
    GeoCoordinate centerCoordinate() const override;
    void setCenterCoordinate(const GeoCoordinate &center, bool animated) override;
    void setRegion(const GeoCoordinate &center, double latitudinalMeters, double longitudinalMeters,
                   bool animated) override;
    double boundsWidth() const override { return width(); }
    double boundsHeight() const override { return height(); }
    double closestVisibleWidth() const override;
    bool hasRestoredInitialRegion() const override { return true; }

    void addAnnotations(const QList<PinPtr> &pins) override;
    void removeAnnotations(const QList<PinPtr> &pins) override;
    QList<PinPtr> annotations() const;
    QList<PinPtr> selectedAnnotations() const override;
    void selectAnnotation(const PinPtr &pin, bool animated) override;
    void deselectAnnotation(const PinPtr &pin, bool animated) override;
    void refreshAnnotationAppearance() override;

    void setMapType(MapType type) override;
    MapType mapType() const override { return m_mapType; }
    void addOverlay(const std::shared_ptr<TileOverlay> &overlay, int level) override;
    void removeOverlay(const std::shared_ptr<TileOverlay> &overlay) override;
    QList<std::shared_ptr<TileOverlay>> overlays() const override;

    MapCamera camera() const override { return m_camera; }
    void setCamera(const MapCamera &camera, bool animated) override;

    void setShowsUserLocation(bool shows) override;
    void setUserLocation(const std::optional<GeoCoordinate> &location) override;

    // Zooms by the levels around the view's centre, with animation.
    void zoomBy(double levels);
    bool isAnimating() const;
    // The pin whose marker (or callout) lies under the point, topmost first; null for none.
    PinPtr pinAt(const QPointF &viewPoint);
    // The attribution texts of the layers shown, as the corner label shows them.
    QString attributionText() const;

    // Selects the pin as a click on its marker does; the delegate hears of it.
    void activateAnnotation(const PinPtr &pin);
    // The pins whose markers are drawn, bottom to top.
    QList<PinPtr> visibleAnnotations();
    // The pin's marker in view points; empty when it is not drawn.
    QRectF markerRectOf(const PinPtr &pin);
    // "Repeater" for a marker with the repeater glyph, the subtitle otherwise.
    QString accessibleDescriptionOf(const PinPtr &pin);

signals:
    // The visible rectangle changed and the change has ended (the delegate hears it first).
    void regionChanged(bool animated);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    // Sets the camera at once (clamped), repaints, and notes that the region changed.
    void moveCamera(const MapCamera &camera);
    // Tells the delegate that the region changed, if it did since the last report.
    void finishRegionChange(bool animated);

private:
    // anchor: a view point that stays over the same map point throughout (zooming).
    void animateTo(const MapCamera &target, const std::optional<QPointF> &anchor = std::nullopt, int durationMs = 250,
                   QEasingCurve::Type easing = QEasingCurve::InOutCubic);
    void stepAnimation(double progress);
    void stopMotion();
    void rebaseDrag(const QPointF &position);
    void zoomAround(const QPointF &anchor, double zoomLevel, bool animated);
    void applyPendingFit();
    MapViewport viewport() const { return {m_camera, QSizeF(size())}; }
    // Places the pins for the current camera, for a hit test between frames.
    void layOutPins();
    // Brings the selected pin's callout into view.
    void revealCallout();

    const MapLayer *baseLayer() const;
    void updateAttribution();
    void paintUserLocation(QPainter &painter, const MapViewport &view);

    MapSurfaceDelegate *m_delegate = nullptr;
    MapCamera m_camera;
    // The coordinate last given as the centre and its map point: while the camera stays on
    // that point, centerCoordinate() returns the coordinate as given.
    struct SetCenter {
        GeoCoordinate coordinate;
        MapPoint point;
    };
    std::optional<SetCenter> m_setCenter;
    std::optional<MapRect> m_pendingFit;
    bool m_regionChanged = false;

    MapType m_mapType = MapType::standard;
    std::array<std::optional<MapLayer>, 2> m_baseLayers;
    QList<MapLayer> m_overlays; // in drawing order: by level, then as added
    quint64 m_nextLayerID = 1;
    TileLayerPainter m_tiles;
    QLabel *m_attribution = nullptr;

    PinLayer m_pins;
    qreal m_lastRatio = 1;
    bool m_showsUserLocation = false;
    std::optional<GeoCoordinate> m_userLocation;

    QVariantAnimation m_animation;
    MapCamera m_animationFrom;
    MapCamera m_animationTo;
    std::optional<QPointF> m_animationAnchor;
    QTimer m_settleTimer;

    // The current press of the left button.
    struct Press {
        QPointF position;
        MapCamera camera;
        bool dragging = false;
    };
    std::optional<Press> m_press;
    struct Sample {
        QPointF position;
        quint64 time;
    };
    std::array<Sample, 6> m_samples{};
    int m_sampleCount = 0;
};
