#pragma once

#include "map/MapSurface.h"
#include "map/PinAppearance.h"
#include "map/view/MapViewport.h"
#include "map/view/MarkerSprites.h"
#include "map/view/ScaledTileCache.h"
#include "map/view/TileImageStore.h"

#include <QEasingCurve>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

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
    struct Layer {
        quint64 id = 0;
        std::shared_ptr<TileOverlay> overlay;
        int level = 0;
    };
    struct PinEntry {
        PinPtr pin;
        MapPoint point;
        bool appearanceKnown = false;
        std::optional<PinAppearance> appearance;
        // Drawn on first need; the selected label adds the subtitle.
        QImage label;
        QImage selectedLabel;
        qreal labelRatio = 0;
    };
    // One pin in one frame: where its tip lies and whether its label is drawn.
    struct PinItem {
        int entry;
        QPointF tip;
        bool selected;
        bool hidden;
        bool showLabel;
    };
    // One tile image drawn into one rectangle of the view.
    struct TileDraw {
        TileKey key;
        bool whole; // the image drawn whole (not a part of an ancestor)
        const QImage *image;
        QRectF source;
        QRectF target;
    };

    // anchor: a view point that stays over the same map point throughout (zooming).
    void animateTo(const MapCamera &target, const std::optional<QPointF> &anchor = std::nullopt, int durationMs = 250,
                   QEasingCurve::Type easing = QEasingCurve::InOutCubic);
    void stepAnimation(double progress);
    void stopMotion();
    void rebaseDrag(const QPointF &position);
    void zoomAround(const QPointF &anchor, double zoomLevel, bool animated);
    void applyPendingFit();
    MapViewport viewport() const { return {m_camera, QSizeF(size())}; }

    quint64 addLayer(const std::shared_ptr<TileOverlay> &overlay);
    const Layer *baseLayer() const;
    void updateAttribution();

    void planLayer(const Layer &layer, const MapViewport &view, qreal ratio, std::vector<TileDraw> &draws,
                   const QRegion *covered);
    void drawTiles(QPainter &painter, const std::vector<TileDraw> &draws, qreal ratio, const QColor *underlay);

    PinEntry *entryFor(const Pin *pin);
    const std::optional<PinAppearance> &appearanceOf(PinEntry &entry);
    const QImage &labelOf(PinEntry &entry, bool selected, qreal ratio);
    void collectPins(const MapViewport &view, qreal ratio);
    void paintPins(QPainter &painter, qreal ratio);
    void paintUserLocation(QPainter &painter, const MapViewport &view);
    std::optional<QRectF> calloutRect(const PinItem &item);
    void paintCallout(QPainter &painter, const PinItem &item);
    void clearSelection();

    MapSurfaceDelegate *m_delegate = nullptr;
    MapCamera m_camera;
    std::optional<MapRect> m_pendingFit;
    bool m_regionChanged = false;

    MapType m_mapType = MapType::standard;
    std::array<std::optional<Layer>, 2> m_baseLayers;
    QList<Layer> m_overlays; // in drawing order: by level, then as added
    quint64 m_nextLayerID = 1;
    TileImageStore m_tiles;
    ScaledTileCache m_scaledTiles;
    QLabel *m_attribution = nullptr;

    std::vector<PinEntry> m_pins;
    QHash<const Pin *, int> m_pinIndex;
    PinPtr m_selected;
    MarkerSprites m_sprites;
    qreal m_lastRatio = 1;
    bool m_showsUserLocation = false;
    std::optional<GeoCoordinate> m_userLocation;

    // Reused from frame to frame so painting allocates nothing in the steady state.
    std::vector<PinItem> m_items;
    std::vector<QRectF> m_placed;
    std::vector<std::vector<TileDraw>> m_layerDraws;
    struct MissingTile {
        double distance;
        TileKey key;
        std::shared_ptr<TileOverlay> overlay;
    };
    std::vector<MissingTile> m_missing;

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
