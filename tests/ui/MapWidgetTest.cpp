/*
 * Exercises a map widget through its public calls and through synthetic mouse, wheel, key and
 * accessibility events: camera and region fitting, panning, zooming, tile loading, pins and
 * credits. Tiles come from an in-memory overlay that paints each zoom level in one colour, so a
 * test can tell from a single pixel which level is on screen. A recording delegate notes region
 * changes and user selections. Interaction tests set the camera, show the window, wait until it is
 * exposed and clear the recorded changes before they act, so that what they count comes from the
 * action alone.
 */
#include "map/view/MapWidget.h"
#include "core/AppConfig.h"
#include "map/MapProjection.h"
#include "map/MapSurfaceDelegate.h"
#include "map/Pin.h"
#include "map/TileOverlay.h"
#include "map/TileSession.h"
#include "map/TileSources.h"
#include "platform/CancelToken.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <qcorosignal.h>

#include <climits>
#include <cmath>

using namespace MapProjection;

namespace {

// Width of the whole world in map points. At zoom z the world is 256 * 2^z view points wide, so
// 256 * exp2(z) / W, often called scale below, turns map points into view points.
constexpr double W = kMapWorldWidth;

// Carries nothing but a signal, which gives a coroutine something to wait on. It keeps no state:
// an emission releases those already waiting, and a tile held later needs another one.
class Gate : public QObject
{
    Q_OBJECT

signals:
    void opened();
};

// Encodes a real PNG, so the widget's own decoding is part of what the tests run. The image is 256
// by 256 pixels, the tile size the zoom arithmetic here assumes.
QByteArray solidPng(const QColor &colour)
{
    QImage image(256, 256, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Answers every tile with a PNG of one colour per zoom level, from memory. Tiles from
// heldFromZ on wait until the gate opens or their request is cancelled.
class SolidTileOverlay : public TileOverlay
{
public:
    // Passing true for replaces makes the overlay claim that it covers the base map, which changes
    // both what is drawn and which credits are listed.
    explicit SolidTileOverlay(std::function<QColor(int z)> colour, bool replaces = false)
        : m_colour(std::move(colour))
        , m_replaces(replaces)
    {}

    QString urlTemplate() const override { return QStringLiteral("memory:{z}/{x}/{y}"); }
    int maximumZ() const override { return 19; }
    bool canReplaceMapContent() const override { return m_replaces; }
    QString attribution() const override { return attributionText; }

    // Notes the request before anything can suspend, so requested holds tiles in the order asked,
    // including those that later fail or are cancelled.
    QCoro::Task<TileResult> loadTile(TilePath path, std::shared_ptr<CancelToken> cancel) override
    {
        requested.append(path);
        // The gate is the context object of this connection, so the connection ends with the
        // overlay and the captured this cannot be used after it. The note is made whenever the
        // token fires, for held and unheld tiles alike.
        QObject::connect(cancel.get(), &CancelToken::cancelled, &gate, [this, path] { cancelled.append(path); });
        // The level is compared once, on arrival. Changing heldFromZ later neither frees a tile
        // that is already waiting nor holds one that has passed.
        if (path.z >= heldFromZ) {
            // The waiter joins two signals into one, since the coroutine awaits a single signal:
            // the gate opening or this request being cancelled. It lives in the coroutine's frame,
            // so each held tile has its own.
            Gate waiter;
            QObject::connect(&gate, &Gate::opened, &waiter, &Gate::opened);
            QObject::connect(cancel.get(), &CancelToken::cancelled, &waiter, &Gate::opened);
            auto opened = qCoro(&waiter, &Gate::opened);
            co_await opened;
        }
        // Either signal may have ended the wait, so cancellation is checked first; a cancelled
        // tile returns no image even if the overlay is also set to fail.
        if (cancel->isCancelled())
            co_return TileResult{{}, QStringLiteral("cancelled")};
        // Read after the wait, so a test can change the outcome of tiles that are still held.
        if (failing)
            co_return TileResult{{}, QStringLiteral("unreachable")};
        co_return TileResult{solidPng(m_colour(path.z)), {}};
    }

    // The default lies above every real level, so tiles are answered without waiting until a test
    // lowers it; 0 holds them all.
    int heldFromZ = INT_MAX;
    bool failing = false;
    Gate gate;
    QList<TilePath> requested;
    QList<TilePath> cancelled;
    QString attributionText;

private:
    std::function<QColor(int)> m_colour;
    bool m_replaces;
};

QColor levelColour(int z)
{
    static const QColor colours[] = {QColor(200, 30, 30),  QColor(30, 160, 30),  QColor(30, 30, 200),
                                     QColor(200, 200, 30), QColor(30, 200, 200), QColor(200, 30, 200)};
    return colours[z % 6];
}

// Stands in for the browser: records the addresses the desktop is asked to open.
class UrlCatcher : public QObject
{
    Q_OBJECT

public slots:
    // Called by name through Qt's meta-object system, so it has to stay a slot and match the
    // "open" given to setUrlHandler.
    void open(const QUrl &url) { opened.append(url); }

public:
    QList<QUrl> opened;
};

// Records what the map reports. The lists keep order and repeats, so comparing a whole list checks
// both how often and in which order calls came.
class RecordingDelegate : public MapSurfaceDelegate
{
public:
    void regionDidChange(bool animated) override { regionChanges.append(animated); }
    std::optional<PinAppearance> appearanceFor(const Pin &pin) override
    {
        // Counted before the hidden check, so a pin that gets no marker still counts as asked
        // about.
        ++appearanceRequests;
        if (hidden.contains(&pin))
            return std::nullopt;
        PinAppearance look;
        look.canShowCallout = true;
        look.repeaterGlyph = true;
        return look;
    }
    void didSelect(const std::shared_ptr<const Pin> &pin) override { selections.append(pin); }
    void didDeselect(const std::shared_ptr<const Pin> &pin) override { deselections.append(pin); }

    QList<bool> regionChanges;
    QList<PinPtr> selections;
    QList<PinPtr> deselections;
    // Pins listed here get no appearance. The pointers are only compared, and the test keeps the
    // pins themselves alive.
    QSet<const Pin *> hidden;
    int appearanceRequests = 0;
};

// Builds the smallest group a pin can stand for: one repeater, at the given coordinate, in a
// rectangle of one map point. The id also ends the callsign, so "N" becomes "W1N" and pins can be
// told apart.
PinPtr pinAt(const QString &id, const GeoCoordinate &where)
{
    MacRepeater repeater;
    repeater.id = id;
    repeater.callsign = QStringLiteral("W1") + id;
    repeater.latitude = where.latitude;
    repeater.longitude = where.longitude;
    repeater.frequency = 146940000;
    repeater.mode = QStringLiteral("FM");
    repeater.operational = true;
    const MapPoint point = mapPoint(where);
    return std::make_shared<const Pin>(MapRepeaterGroup(id, {repeater}, 1, where, MapRect{point.x, point.y, 1, 1}));
}

// Inverse of the world width formula: a world 1024 points wide gives log2(1024 / 256) = 2.
double zoomFor(double worldWidthPoints)
{
    return std::log2(worldWidthPoints / 256);
}

// Delivers the event at once, without the event queue, so the camera can be read on the next line.
// A null pixelDelta stands for a mouse wheel, a filled one for a touchpad.
void sendWheel(QWidget &widget, const QPointF &position, QPoint pixelDelta, QPoint angleDelta)
{
    QWheelEvent event(position, widget.mapToGlobal(position), pixelDelta, angleDelta, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &event);
}

// The tolerance is absolute and inclusive; callers that want a relative one multiply it by the
// expected size themselves.
bool near(double a, double b, double tolerance)
{
    return std::abs(a - b) <= tolerance;
}

// Compares with plain equality because QCOMPARE treats nearly equal doubles as the same. On a
// mismatch it prints 17 significant digits, enough to tell any two different doubles apart.
bool sameCoordinate(const GeoCoordinate &a, const GeoCoordinate &b)
{
    if (a.latitude == b.latitude && a.longitude == b.longitude)
        return true;
    qWarning("%.17g, %.17g is not %.17g, %.17g", a.latitude, a.longitude, b.latitude, b.longitude);
    return false;
}

// The colour in the middle of the view, where no pin or label is drawn in these tests.
QColor colourAt(MapWidget &map, QPoint point)
{
    // Renders the widget on the spot, so the result is what a repaint would show now, without
    // waiting for tiles. The point is used as a pixel position, so it equals a view position at a
    // device pixel ratio of 1.
    return map.grab().toImage().pixelColor(point);
}

} // namespace

class MapWidgetTest : public QObject
{
    Q_OBJECT

private slots:
    void visibleRectFollowsSizeAndZoom_data();
    void visibleRectFollowsSizeAndZoom();
    void visibleRectRunsPastTheAntimeridian();
    void setRegionShowsAtLeastTheSpans_data();
    void setRegionShowsAtLeastTheSpans();
    void rectSetBeforeLayoutIsFittedOnFirstSize();
    void centreReadsBackAsSetUntilTheViewMoves_data();
    void centreReadsBackAsSetUntilTheViewMoves();
    void centreKeptInTheWorldIsNotTheOneSet();
    void wheelZoomKeepsThePointUnderThePointer_data();
    void wheelZoomKeepsThePointUnderThePointer();
    void dragPansByTheDragDistance_data();
    void dragPansByTheDragDistance();
    void animatedChangesReportOnceAtTheEnd_data();
    void animatedChangesReportOnceAtTheEnd();
    void arrowKeysPanAndReportWhenTheyRest();
    void doubleClickZoomsInAroundThePointer();
    void tilesThatLeaveTheViewAreCancelled();
    void parentTileStandsInWhileChildLoads();
    void failedTilesAreAskedForAgainOnlyWhenNeededAgain();
    void replacingOverlayHidesTheBaseMap();
    void highDensityScreensAskForDeeperTiles();
    void clickSelectsTheTopmostPin();
    void clickOnEmptyMapDeselectsAndDragDoesNotSelect();
    void calloutNearTheEdgeIsBroughtIntoView();
    void appearanceIsAskedOncePerPin();
    void attributionListsTheShownLayers();
    void attributionLinksOpenInTheBrowser();
    void topographicAttributionKeepsTheTokenOut_data();
    void topographicAttributionKeepsTheTokenOut();
    void markersAreAccessibleButtons();
};

void MapWidgetTest::visibleRectFollowsSizeAndZoom_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("expectedZoom");

    // At zoom 2 the world is 256 * 4 = 1024 points wide, twice the 512 of the view, so the zoom is
    // kept as given.
    QTest::newRow("world twice the view") << QSize(512, 256) << 2.0 << 2.0;
    QTest::newRow("fractional zoom") << QSize(800, 600) << 7.25 << 7.25;
    QTest::newRow("deep zoom") << QSize(640, 480) << 18.5 << 18.5;
    // The world never gets narrower than the view, nor deeper than level 22.
    QTest::newRow("below the lowest zoom") << QSize(1024, 300) << 0.5 << 2.0;
    // For the row above, zoom 0.5 would make the world about 362 points wide in a 1024-point view,
    // so it is raised to log2(1024 / 256) = 2. This row is cut at the other end.
    QTest::newRow("above the deepest zoom") << QSize(640, 480) << 25.0 << 22.0;
}

void MapWidgetTest::visibleRectFollowsSizeAndZoom()
{
    QFETCH(QSize, size);
    QFETCH(double, zoom);
    QFETCH(double, expectedZoom);

    MapWidget map;
    map.resize(size);
    const MapPoint centre = mapPoint(40, -100);
    map.setCamera({centre, zoom}, false);

    QCOMPARE(map.camera().zoomLevel, expectedZoom);
    // Uses the expected zoom, not the one asked for, so the limited rows are checked against the
    // view that really results. At zoom 2 and 512 points the visible width comes to half of W.
    const double pointsPerMapPoint = 256 * std::exp2(expectedZoom) / W;
    const MapRect rect = map.visibleMapRect();
    // Sizes are compared relative to the rectangle, because its width in map points shrinks by
    // half with each level.
    QVERIFY(near(rect.width, size.width() / pointsPerMapPoint, 1e-6 * rect.width));
    QVERIFY(near(rect.height, size.height() / pointsPerMapPoint, 1e-6 * rect.height));
    QVERIFY(near(rect.midX(), centre.x, 1e-3));
    QVERIFY(near(rect.midY(), centre.y, 1e-3));
    QVERIFY(near(map.centerCoordinate().latitude, 40, 1e-9));
    QVERIFY(near(map.centerCoordinate().longitude, -100, 1e-9));
}

void MapWidgetTest::visibleRectRunsPastTheAntimeridian()
{
    MapWidget map;
    map.resize(800, 600);
    map.setCenterCoordinate({0, 179.9}, false);
    // At zoom 6 the world is 16384 points wide, so an 800-point view spans about 17.6 degrees.
    // Centred on 179.9 it reaches about 188.7, beyond the edge, and the rectangle is expected to
    // run past W and not to wrap.
    map.setCamera({map.camera().center, 6}, false);
    const MapRect rect = map.visibleMapRect();
    QVERIFY(rect.maxX() > W);
    QVERIFY(rect.minX() < W);

    // Across the edge the centre comes back into the world.
    map.setCenterCoordinate({0, 181}, false);
    QVERIFY(near(map.centerCoordinate().longitude, -179, 1e-9));
    // Only the centre is brought back into the range from 0 up to, but not including, W. The
    // visible rectangle may still cross the edge, as checked above.
    QVERIFY(map.camera().center.x >= 0 && map.camera().center.x < W);

    // Near the pole the view stops at the world's northern edge.
    map.setCenterCoordinate({85.05, 0}, false);
    QVERIFY(near(map.visibleMapRect().minY(), 0, 1e-6));
}

void MapWidgetTest::setRegionShowsAtLeastTheSpans_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("northSouth");
    QTest::addColumn<double>("eastWest");

    QTest::newRow("square region, wide view") << QSize(800, 600) << 47.6 << 100000.0 << 100000.0;
    QTest::newRow("square region, tall view") << QSize(300, 700) << 47.6 << 100000.0 << 100000.0;
    // The width decides here: 20000 m over 800 points is 25 m per point, so the 600-point height
    // shows 15000 m, well over the 1000 asked for.
    QTest::newRow("equator, wide region") << QSize(800, 600) << 0.0 << 1000.0 << 20000.0;
    // The height decides here: 50000 m over 500 points is 100 m per point, so the 1000-point width
    // shows 100000 m.
    QTest::newRow("far north, tall region") << QSize(1000, 500) << 69.0 << 50000.0 << 2000.0;
    QTest::newRow("southern hemisphere") << QSize(640, 640) << -33.9 << 5000.0 << 5000.0;
}

void MapWidgetTest::setRegionShowsAtLeastTheSpans()
{
    QFETCH(QSize, size);
    QFETCH(double, latitude);
    QFETCH(double, northSouth);
    QFETCH(double, eastWest);

    MapWidget map;
    RecordingDelegate delegate;
    map.resize(size);
    // Set after the resize, so the list holds only what setRegion itself reports.
    map.setDelegate(&delegate);
    map.setRegion({latitude, 12.5}, northSouth, eastWest, false);

    const MapRect rect = map.visibleMapRect();
    // Map points per metre depend on the latitude in this projection, so the spans are converted
    // at the region's own centre.
    const double perMeter = mapPointsPerMeter(latitude);
    const double height = northSouth * perMeter;
    const double width = eastWest * perMeter;
    // The tiny factor forgives rounding, since one side is meant to match its span exactly and
    // could come out a hair short.
    QVERIFY2(rect.height >= height * (1 - 1e-9), qPrintable(QString::number(rect.height / height)));
    QVERIFY2(rect.width >= width * (1 - 1e-9), qPrintable(QString::number(rect.width / width)));
    // Fitted: one of the two spans fills its side of the view exactly.
    QVERIFY(near(rect.height, height, 1e-6 * height) || near(rect.width, width, 1e-6 * width));
    QVERIFY(near(map.centerCoordinate().latitude, latitude, 1e-9));
    QVERIFY(near(map.centerCoordinate().longitude, 12.5, 1e-9));
    // Read without waiting: a change that is not animated is reported before setRegion returns,
    // once, and marked false.
    QCOMPARE(delegate.regionChanges, QList<bool>{false});
}

void MapWidgetTest::centreReadsBackAsSetUntilTheViewMoves_data()
{
    // Chooses the call under test: 0 for setRegion, any other value for setCenterCoordinate.
    QTest::addColumn<int>("how");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<bool>("animated");

    // Coordinates whose projection there and back is off in the last digits.
    QTest::newRow("region") << 0 << 37.8 << -122.4 << false;
    QTest::newRow("region, animated") << 0 << -33.9 << 151.2 << true;
    QTest::newRow("centre") << 1 << 47.6 << -122.3 << false;
    // The animation takes the short way east over the antimeridian, then comes back into
    // the first copy of the world.
    QTest::newRow("centre, animated across the antimeridian") << 1 << 51.5 << -179.88 << true;
}

void MapWidgetTest::centreReadsBackAsSetUntilTheViewMoves()
{
    QFETCH(int, how);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(bool, animated);
    const GeoCoordinate target{latitude, longitude};

    MapWidget map;
    RecordingDelegate delegate;
    map.setDelegate(&delegate);
    map.resize(640, 480);
    // Starting at longitude 179.9 matters for the last row: its target of -179.88 lies 0.22
    // degrees to the east but 359.78 to the west.
    map.setCamera({mapPoint(51.5, 179.9), 9}, false);
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));
    // Drops what setup reported, so the counts below start from zero.
    delegate.regionChanges.clear();

    if (how == 0)
        map.setRegion(target, 100000, 100000, animated);
    else
        map.setCenterCoordinate(target, animated);
    QTRY_COMPARE(delegate.regionChanges.size(), 1);
    QVERIFY(!map.isAnimating());
    // Exactly what was set, as the map reports it after the move (QCOMPARE would allow for
    // the drift this is about).
    QVERIFY(sameCoordinate(map.centerCoordinate(), target));

    // Zooming about the centre and setting the same camera again leave the centre in place.
    map.setCamera({map.camera().center, map.camera().zoomLevel + 1}, false);
    // Passing the camera's own centre back in must not make the map forget the coordinate it was
    // given and fall back to one computed from the projection.
    map.setCamera(map.camera(), false);
    QVERIFY(sameCoordinate(map.centerCoordinate(), target));

    // Once the view moves, the centre is the view's own again.
    map.setFocus();
    QTest::keyClick(&map, Qt::Key_Right);
    QTRY_COMPARE(delegate.regionChanges.size(), 3);
    const GeoCoordinate moved = map.centerCoordinate();
    // Right moves the view east. In the antimeridian row the start is -179.88, so a small step
    // east still gives a larger longitude.
    QVERIFY(moved.longitude > longitude);
    // After a pan the reported centre must equal the camera centre converted back, digit for
    // digit, which shows that the remembered coordinate has been dropped.
    QVERIFY(sameCoordinate(moved, coordinate(map.camera().center)));
}

void MapWidgetTest::centreKeptInTheWorldIsNotTheOneSet()
{
    // Near the pole the view stops at the world's edge; the centre reported is where it stopped.
    MapWidget map;
    map.resize(640, 480);
    // At zoom 3 the world is 2048 points tall, so in a 480-point view the centre has to stay 240
    // points from the northern edge. Latitude 85 lies only a few points from it, so the centre
    // ends up further south.
    map.setCamera({mapPoint(0, 0), 3}, false);
    map.setCenterCoordinate({85, 10}, false);
    QVERIFY(map.centerCoordinate().latitude < 85);
    QVERIFY(sameCoordinate(map.centerCoordinate(), coordinate(map.camera().center)));
}

void MapWidgetTest::rectSetBeforeLayoutIsFittedOnFirstSize()
{
    MapWidget map;
    // With no size there is no scale to fit the rectangle to, so the map has to keep it until it
    // gets one.
    map.resize(0, 0);
    const MapPoint centre = mapPoint(51.5, -0.12);
    const MapRect wanted{centre.x - 5000, centre.y - 2500, 10000, 5000};
    map.setVisibleMapRect(wanted, false);
    map.resize(1000, 400);
    // Qt holds back the resize event of a hidden widget until it is shown, so the window is shown
    // before the fit is read.
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));
    const MapRect rect = map.visibleMapRect();
    QVERIFY(near(rect.midX(), centre.x, 1e-3));
    QVERIFY(near(rect.midY(), centre.y, 1e-3));
    // Height decides the fit: 5000 / 400 is 12.5 map points per view point against 10000 / 1000 =
    // 10 for the width. The visible width becomes 12500, which is why it is only checked as a
    // minimum.
    QVERIFY(near(rect.height, 5000, 1e-3));
    QVERIFY(rect.width >= 10000);
}

void MapWidgetTest::wheelZoomKeepsThePointUnderThePointer_data()
{
    QTest::addColumn<QPointF>("pointer");
    QTest::addColumn<QPoint>("pixelDelta");
    QTest::addColumn<QPoint>("angleDelta");
    QTest::addColumn<double>("levels");

    // One notch of 120 is half a level, so 240 angle units make a whole one; the last row follows
    // with 15 / 240 = 0.0625.
    QTest::newRow("notch in, off centre") << QPointF(100, 80) << QPoint() << QPoint(0, 120) << 0.5;
    QTest::newRow("notch out, corner") << QPointF(790, 590) << QPoint() << QPoint(0, -120) << -0.5;
    // Both deltas are filled in and disagree on purpose: 30 pixels give 0.15 levels at 200 pixels
    // per level, while the angle alone would give 24 / 240 = 0.1. The row passes only if pixels
    // take precedence.
    QTest::newRow("touchpad pixels") << QPointF(300, 450) << QPoint(0, 30) << QPoint(0, 24) << 0.15;
    QTest::newRow("small angle step") << QPointF(640, 20) << QPoint() << QPoint(0, 15) << 0.0625;
}

void MapWidgetTest::wheelZoomKeepsThePointUnderThePointer()
{
    QFETCH(QPointF, pointer);
    QFETCH(QPoint, pixelDelta);
    QFETCH(QPoint, angleDelta);
    QFETCH(double, levels);

    MapWidget map;
    RecordingDelegate delegate;
    map.setDelegate(&delegate);
    map.resize(800, 600);
    map.setCamera({mapPoint(45, 7), 9}, false);
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));
    delegate.regionChanges.clear();

    // Finds the map point under the pointer from its fraction of the view, using the rectangle
    // shown at the time of the call, so the same helper serves before and after the zoom.
    auto underPointer = [&map, &pointer] {
        const MapRect rect = map.visibleMapRect();
        return MapPoint{rect.x + pointer.x() / map.width() * rect.width,
                        rect.y + pointer.y() / map.height() * rect.height};
    };
    const MapPoint before = underPointer();
    sendWheel(map, pointer, pixelDelta, angleDelta);
    // A second step shows that the steps add up and that the anchor does not drift between them.
    // The first row goes from 9 to 10.
    sendWheel(map, pointer, pixelDelta, angleDelta);
    QVERIFY(near(map.camera().zoomLevel, 9 + 2 * levels, 1e-9));
    const MapPoint after = underPointer();
    QVERIFY2(near(before.x, after.x, 1e-3) && near(before.y, after.y, 1e-3),
             qPrintable(QStringLiteral("moved by %1, %2").arg(after.x - before.x).arg(after.y - before.y)));
    // Reported once, when the wheel has come to rest.
    QVERIFY(delegate.regionChanges.isEmpty());
    QTRY_COMPARE(delegate.regionChanges, QList<bool>{false});
}

void MapWidgetTest::dragPansByTheDragDistance_data()
{
    QTest::addColumn<double>("longitude");
    QTest::addColumn<QPoint>("drag");

    QTest::newRow("right and down") << 10.0 << QPoint(120, 45);
    QTest::newRow("left and up") << 10.0 << QPoint(-200, -30);
    // At zoom 12 the start lies about 29 points short of the antimeridian. Dragging 300 points to
    // the left moves the centre east across it, to the far side of the world's range.
    QTest::newRow("across the antimeridian") << 179.99 << QPoint(-300, 0);
}

void MapWidgetTest::dragPansByTheDragDistance()
{
    QFETCH(double, longitude);
    QFETCH(QPoint, drag);

    MapWidget map;
    RecordingDelegate delegate;
    map.setDelegate(&delegate);
    map.resize(800, 600);
    map.setCamera({mapPoint(40, longitude), 12}, false);
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));
    delegate.regionChanges.clear();
    const MapPoint before = map.camera().center;
    const double scale = 256 * std::exp2(12) / W;

    const QPoint start(400, 300);
    QTest::mousePress(&map, Qt::LeftButton, {}, start);
    // Moves in quarters, as a real pointer would, and ends at the full distance. Only the total
    // counts below.
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(&map, start + drag * step / 4);
    QTest::mouseRelease(&map, Qt::LeftButton, {}, start + drag);

    // At release the map has followed the pointer exactly; any fling comes after.
    const MapPoint after = map.camera().center;
    double dx = after.x - before.x;
    // Takes the shorter way around. In the antimeridian row the centre wraps, so the raw
    // difference is close to -W; rounding gives -1 turn, and adding W back leaves the true 300
    // points.
    dx -= std::round(dx / W) * W;
    // The centre moves against the drag: pulling the map 120 points to the right shows what lies
    // 120 points further west. The y check works the same way, with y growing southwards.
    QVERIFY2(near(dx, -drag.x() / scale, 1e-6), qPrintable(QString::number(dx * scale)));
    QVERIFY(near(after.y - before.y, -drag.y() / scale, 1e-6));
    QVERIFY(after.x >= 0 && after.x < W);
    // A fling after the release must be folded into the same report, so one drag makes one change,
    // and nothing may still be moving when it comes.
    QTRY_COMPARE(delegate.regionChanges.size(), 1);
    QVERIFY(!map.isAnimating());
    QVERIFY(delegate.selections.isEmpty());
}

void MapWidgetTest::animatedChangesReportOnceAtTheEnd_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("centre") << 0;
    QTest::newRow("visible rectangle") << 1;
    QTest::newRow("camera") << 2;
    QTest::newRow("zoom in") << 3;
    QTest::newRow("a second animation interrupts the first") << 4;
    QTest::newRow("plus key") << 5;
    QTest::newRow("minus key") << 6;
}

void MapWidgetTest::animatedChangesReportOnceAtTheEnd()
{
    QFETCH(int, kind);

    MapWidget map;
    RecordingDelegate delegate;
    map.setDelegate(&delegate);
    map.resize(800, 600);
    map.setCamera({mapPoint(40, -100), 8}, false);
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));
    delegate.regionChanges.clear();
    // The signal is watched beside the delegate, since both are told of a change and both must
    // hear of it once.
    QSignalSpy spy(&map, &MapWidget::regionChanged);

    const MapPoint target = mapPoint(42, -95);
    MapCamera expected{target, 8};
    switch (kind) {
    case 0:
        map.setCenterCoordinate({42, -95}, true);
        break;
    case 1:
        map.setVisibleMapRect({target.x - 40000, target.y - 30000, 80000, 60000}, true);
        // 80000 by 60000 has the same 4:3 shape as the view, so both sides fit at 100 map points
        // per view point. The world is then W / 100 points wide, from which the zoom follows.
        expected = {target, zoomFor(800.0 / 80000 * W)};
        break;
    case 2:
        expected = {target, 10.5};
        map.setCamera(expected, true);
        break;
    case 3:
        // The centre is read before the zoom starts, since it must come out unchanged; only the
        // level goes from 8 to 9.
        expected = {map.camera().center, 9};
        map.zoomBy(1);
        break;
    case 4:
        // Starts a move that never finishes. It must not report when the second replaces it, so
        // the total stays at one and the camera ends at the second target.
        map.setCenterCoordinate({10, 10}, true);
        map.setCenterCoordinate({42, -95}, true);
        break;
    case 5:
        expected = {map.camera().center, 9};
        QTest::keyClick(&map, Qt::Key_Plus);
        break;
    case 6:
        expected = {map.camera().center, 7};
        QTest::keyClick(&map, Qt::Key_Minus);
        break;
    }
    QVERIFY(map.isAnimating());
    // Changes are reported at the end of an animation, so nothing may have arrived while it is
    // still running.
    QVERIFY(delegate.regionChanges.isEmpty());
    QTRY_VERIFY(!map.isAnimating());
    // The value true marks the change as animated, in contrast to wheel, arrow keys and drags that
    // settle later.
    QCOMPARE(delegate.regionChanges, QList<bool>{true});
    QCOMPARE(spy.size(), 1);
    QVERIFY(near(map.camera().center.x, expected.center.x, 1e-3));
    QVERIFY(near(map.camera().center.y, expected.center.y, 1e-3));
    QVERIFY(near(map.camera().zoomLevel, expected.zoomLevel, 1e-9));
}

void MapWidgetTest::arrowKeysPanAndReportWhenTheyRest()
{
    MapWidget map;
    RecordingDelegate delegate;
    map.setDelegate(&delegate);
    map.resize(800, 600);
    map.setCamera({mapPoint(40, -100), 8}, false);
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));
    delegate.regionChanges.clear();
    const MapPoint before = map.camera().center;
    const double scale = 256 * std::exp2(8) / W;

    QTest::keyClick(&map, Qt::Key_Right);
    QTest::keyClick(&map, Qt::Key_Right);
    QTest::keyClick(&map, Qt::Key_Up);
    // Each press pans 120 points, so two to the right make 240. The shift is there at once,
    // without an animation.
    QVERIFY(near((map.camera().center.x - before.x) * scale, 240, 1e-6));
    // Up is negative because y grows southwards from the northern edge.
    QVERIFY(near((map.camera().center.y - before.y) * scale, -120, 1e-6));
    QVERIFY(delegate.regionChanges.isEmpty());
    // Three quick presses give one report, once the keys have been at rest, and it counts as not
    // animated.
    QTRY_COMPARE(delegate.regionChanges, QList<bool>{false});
}

void MapWidgetTest::doubleClickZoomsInAroundThePointer()
{
    MapWidget map;
    RecordingDelegate delegate;
    map.setDelegate(&delegate);
    map.resize(800, 600);
    map.setCamera({mapPoint(40, -100), 8.4}, false);
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));
    delegate.regionChanges.clear();
    const QPoint pointer(200, 450);
    const MapRect rect = map.visibleMapRect();
    // The pointer sits a quarter across and three quarters down the view, well away from the
    // centre, so a zoom about the centre would fail the checks below.
    const MapPoint before{rect.x + pointer.x() * rect.width / 800, rect.y + pointer.y() * rect.height / 600};

    QTest::mouseDClick(&map, Qt::LeftButton, {}, pointer);
    QTRY_VERIFY(!map.isAnimating());
    // From 8.4 the double click goes to the next whole level, 9, not one full level further to
    // 9.4.
    QCOMPARE(map.camera().zoomLevel, 9.0);
    const MapRect after = map.visibleMapRect();
    QVERIFY(near(after.x + pointer.x() * after.width / 800, before.x, 1e-3));
    QVERIFY(near(after.y + pointer.y() * after.height / 600, before.y, 1e-3));
    QCOMPARE(delegate.regionChanges, QList<bool>{true});
}

void MapWidgetTest::tilesThatLeaveTheViewAreCancelled()
{
    auto overlay = std::make_shared<SolidTileOverlay>(levelColour);
    // Holds every tile, so requests stay open and there is something left to cancel when the view
    // moves.
    overlay->heldFromZ = 0;
    MapWidget map;
    map.setBaseLayer(MapType::standard, overlay);
    map.resize(512, 512);
    map.setCamera({mapPoint(40, -100), 10}, false);
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));
    QTRY_VERIFY(!overlay->requested.isEmpty());
    // Takes a copy, because requested keeps growing once the view moves.
    const QList<TilePath> first = overlay->requested;
    QVERIFY(overlay->cancelled.isEmpty());
    // A whole zoom at normal density asks for tiles of exactly that level.
    for (const TilePath &path : first)
        QCOMPARE(path.z, 10);

    map.setCenterCoordinate({-30, 120}, false);
    // Equal sizes together with the loop below mean that each tile of the old view was cancelled,
    // and cancelled once.
    QTRY_COMPARE(overlay->cancelled.size(), first.size());
    for (const TilePath &path : first)
        QVERIFY(overlay->cancelled.contains(path));
    // The tiles of the new view are asked for and stay on their way.
    QTRY_VERIFY(overlay->requested.size() > first.size());
    const TilePath last = overlay->requested.last();
    QVERIFY(!overlay->cancelled.contains(last));
    QVERIFY(!first.contains(last));

    // A small move keeps the tiles that are still needed.
    const qsizetype cancelledBefore = overlay->cancelled.size();
    map.setCamera({{map.camera().center.x + 50, map.camera().center.y}, 10}, false);
    // Forces a paint, so any cancelling caused by the small move would have shown up before the
    // count is compared.
    map.grab();
    QCOMPARE(overlay->cancelled.size(), cancelledBefore);
}

void MapWidgetTest::parentTileStandsInWhileChildLoads()
{
    auto overlay = std::make_shared<SolidTileOverlay>(levelColour);
    // Level 3 loads at once while level 4 waits, which keeps the moment between the two levels
    // open for inspection.
    overlay->heldFromZ = 4;
    MapWidget map;
    map.setBaseLayer(MapType::standard, overlay);
    map.resize(600, 400);
    map.setCamera({mapPoint(20, 30), 3}, false);
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));
    const QPoint middle(300, 200);
    // Waits until level 3 is really on screen, since only a loaded tile can stand in later.
    QTRY_COMPARE(colourAt(map, middle), levelColour(3));

    map.setCamera({map.camera().center, 4.2}, false);
    // The level-4 tiles wait; level 3 is drawn enlarged in their place.
    QCOMPARE(colourAt(map, middle), levelColour(3));
    // The corner is checked as well as the middle, so that one lucky tile does not pass for full
    // cover. Neither check waits: the first paint after the zoom must already be filled.
    QCOMPARE(colourAt(map, QPoint(10, 10)), levelColour(3));
    // The requests have to exist before the gate opens, because an emission with nobody waiting is
    // lost and the tiles would stay held for good.
    QTRY_VERIFY(std::any_of(overlay->requested.begin(), overlay->requested.end(),
                            [](const TilePath &path) { return path.z == 4; }));

    emit overlay->gate.opened();
    QTRY_COMPARE(colourAt(map, middle), levelColour(4));
    QTRY_COMPARE(colourAt(map, QPoint(590, 390)), levelColour(4));

    // Back out: cached children stand in for the parent level while it loads.
    overlay->heldFromZ = 0;
    overlay->requested.clear();
    map.setCamera({map.camera().center, 3.6}, false);
    // Every new request is now held, so this colour can only come from level 4 tiles that were
    // already loaded. It has to appear in the first paint, without a blank in between.
    QCOMPARE(colourAt(map, middle), levelColour(4));
}

void MapWidgetTest::failedTilesAreAskedForAgainOnlyWhenNeededAgain()
{
    auto overlay = std::make_shared<SolidTileOverlay>(levelColour);
    overlay->failing = true;
    MapWidget map;
    map.setBaseLayer(MapType::standard, overlay);
    map.resize(400, 300);
    const MapCamera home{mapPoint(40, -100), 9};
    map.setCamera(home, false);
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));
    QTRY_VERIFY(!overlay->requested.isEmpty());
    const QList<TilePath> first = overlay->requested;

    // Repainting does not hammer the source with the same failed tiles.
    map.grab();
    map.grab();
    // Compares the whole list, so one repeated request for a failed tile would be enough to fail.
    QCOMPARE(overlay->requested, first);

    // Once out of view and back, they are asked for again, and now they arrive.
    map.setCenterCoordinate({-40, 100}, false);
    map.grab();
    // The source recovers while the map looks elsewhere, and the list is emptied after that view
    // has asked for its tiles, so what follows belongs to the return alone.
    overlay->failing = false;
    overlay->requested.clear();
    map.setCamera(home, false);
    map.grab();
    // A failure must be forgotten once its tile has left the view; a lasting record of it would
    // leave holes in the map after the source recovered.
    for (const TilePath &path : first)
        QVERIFY(overlay->requested.contains(path));
    QTRY_COMPARE(colourAt(map, QPoint(200, 150)), levelColour(9));
}

void MapWidgetTest::replacingOverlayHidesTheBaseMap()
{
    // Three flat colours tell the layers apart at a pixel: red for the base, blue for the
    // replacing overlay, and a green with zero alpha that must leave no trace.
    auto base = std::make_shared<SolidTileOverlay>([](int) { return QColor(200, 30, 30); });
    auto replacing = std::make_shared<SolidTileOverlay>([](int) { return QColor(30, 30, 200); }, true);
    auto translucent = std::make_shared<SolidTileOverlay>([](int) { return QColor(0, 255, 0, 0); });
    MapWidget map;
    map.setBaseLayer(MapType::standard, base);
    map.addOverlay(translucent, 0);
    map.resize(400, 300);
    map.setCamera({mapPoint(0, 0), 5}, false);
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));
    // A transparent overlay lets the base map through.
    QTRY_COMPARE(colourAt(map, QPoint(200, 150)), QColor(200, 30, 30));

    replacing->heldFromZ = 0;
    // Emptied before the replacing overlay goes on, so the check near the end covers the whole
    // time the base map is hidden.
    base->requested.clear();
    map.addOverlay(replacing, 1);
    // The base map goes at once: until the overlay's tiles arrive, the background shows.
    const QColor land(0xF2, 0xEF, 0xE9);
    // Read without waiting while the overlay's tiles are held: neither the red base nor any blue
    // may be there yet.
    QCOMPARE(colourAt(map, QPoint(200, 150)), land);
    emit replacing->gate.opened();
    QTRY_COMPARE(colourAt(map, QPoint(200, 150)), QColor(30, 30, 200));
    QCOMPARE(map.overlays().size(), 2);
    // The overlay added at level 1 comes after the one at level 0.
    QCOMPARE(map.overlays().last(), replacing);

    // Nor is the base map loaded, not even where the overlay's tiles fail.
    replacing->failing = true;
    // Lifts the hold so that tiles fail straight away and do not merely stay on their way. Moving
    // to zoom 7 makes the map need tiles it has not loaded yet.
    replacing->heldFromZ = INT_MAX;
    map.setCamera({map.camera().center, 7}, false);
    map.grab();
    QTRY_VERIFY(std::any_of(replacing->requested.begin(), replacing->requested.end(),
                            [](const TilePath &path) { return path.z == 7; }));
    // Paints once more after the failed requests, giving the map its chance to fall back to the
    // base before the list is checked.
    map.grab();
    QVERIFY(base->requested.isEmpty());

    map.removeOverlay(replacing);
    QCOMPARE(map.overlays().size(), 1);
    // With the overlay gone the base map has to load tiles for zoom 7 that it was never asked for,
    // so the colour is waited for.
    QTRY_COMPARE(colourAt(map, QPoint(200, 150)), QColor(200, 30, 30));
}

void MapWidgetTest::highDensityScreensAskForDeeperTiles()
{
    auto overlay = std::make_shared<SolidTileOverlay>(levelColour);
    MapWidget map;
    map.setBaseLayer(MapType::standard, overlay);
    map.resize(300, 200);
    map.setCamera({mapPoint(10, 10), 6}, false);

    // 600 by 400 pixels at a ratio of 2 is the widget's 300 by 200 points, so the render imitates
    // a high density screen whatever the test machine has.
    QImage image(600, 400, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    map.render(&image);
    QVERIFY(!overlay->requested.isEmpty());
    for (const TilePath &path : std::as_const(overlay->requested)) {
        // At zoom 6 a level 7 tile covers 128 points, which is 256 pixels here, so each pixel of
        // the tile meets one of the screen. Level 6 would be drawn enlarged and blurred.
        QCOMPARE(path.z, 7);
        QCOMPARE(path.scale, 2.0);
    }
    // The lambda runs again on every try. It blanks the image first, so a colour left over from an
    // earlier render cannot pass, and pixel (300, 200) is the middle of the view.
    QTRY_VERIFY([&] {
        image.fill(Qt::black);
        map.render(&image);
        return image.pixelColor(300, 200) == levelColour(7);
    }());
}

void MapWidgetTest::clickSelectsTheTopmostPin()
{
    MapWidget map;
    RecordingDelegate delegate;
    map.setDelegate(&delegate);
    map.resize(800, 600);
    map.setCamera({mapPoint(45, -93), 12}, false);
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));

    const double scale = 256 * std::exp2(12) / W;
    // Turns a view position into a coordinate, so pins can be placed by the pixel they should
    // appear at. It relies on the camera staying put until the pins have been built.
    auto coordinateAt = [&](QPointF view) {
        const MapRect rect = map.visibleMapRect();
        return coordinate({rect.x + view.x() / scale, rect.y + view.y() / scale});
    };
    // north's marker is overlapped by south's, whose tip lies 10 points lower.
    const PinPtr north = pinAt(QStringLiteral("N"), coordinateAt({400, 300}));
    const PinPtr south = pinAt(QStringLiteral("S"), coordinateAt({404, 310}));
    const PinPtr apart = pinAt(QStringLiteral("A"), coordinateAt({600, 300}));
    const PinPtr hidden = pinAt(QStringLiteral("H"), coordinateAt({200, 300}));
    delegate.hidden.insert(hidden.get());
    map.addAnnotations({north, south, apart, hidden});

    // The marker's head sits above its tip.
    QTest::mouseClick(&map, Qt::LeftButton, {}, QPoint(402, 290));
    // The click is 10 points above north's tip and 20 above south's, within both markers, and
    // south, the one in front, must win.
    QCOMPARE(map.selectedAnnotations(), QList<PinPtr>{south});
    QCOMPARE(delegate.selections, QList<PinPtr>{south});

    // The tip is at (600, 300), so this click lands 26 points above it, on the head.
    QTest::mouseClick(&map, Qt::LeftButton, {}, QPoint(600, 274));
    QCOMPARE(map.selectedAnnotations(), QList<PinPtr>{apart});
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(delegate.selections, (QList<PinPtr>{south, apart}));

    // The selected pin again, or its callout above it: nothing new to tell.
    QTest::mouseClick(&map, Qt::LeftButton, {}, QPoint(600, 274));
    // 85 points above the tip is past the marker and on the open callout. It must not count as
    // empty map, which would clear the selection.
    QTest::mouseClick(&map, Qt::LeftButton, {}, QPoint(600, 215));
    QCOMPARE(map.selectedAnnotations(), QList<PinPtr>{apart});
    QCOMPARE(delegate.selections.size(), 2);

    // A pin the delegate draws no marker for cannot be hit.
    QTest::mouseClick(&map, Qt::LeftButton, {}, QPoint(200, 274));
    // The click falls through to the map itself, which clears the selection of the earlier pin.
    // The count of selections stays at two.
    QVERIFY(map.selectedAnnotations().isEmpty());
    QCOMPARE(delegate.selections.size(), 2);

    // Removing the selected pin clears the selection.
    map.selectAnnotation(north, false);
    QCOMPARE(map.selectedAnnotations(), QList<PinPtr>{north});
    // 26 points above north's tip finds north while it is selected, although south's marker stands
    // close by.
    QVERIFY(map.pinAt(QPointF(400, 274)) == north);
    map.removeAnnotations({north});
    QVERIFY(map.selectedAnnotations().isEmpty());
    // Four pins were added and one removed. The hidden pin still counts, because having no marker
    // does not take it off the map.
    QCOMPARE(map.annotations().size(), 3);
    QVERIFY(map.pinAt(QPointF(402, 290)) == south);
}

void MapWidgetTest::clickOnEmptyMapDeselectsAndDragDoesNotSelect()
{
    MapWidget map;
    RecordingDelegate delegate;
    map.setDelegate(&delegate);
    map.resize(800, 600);
    map.setCamera({mapPoint(45, -93), 12}, false);
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));
    const PinPtr pin = pinAt(QStringLiteral("P"), coordinate(map.camera().center));
    map.addAnnotations({pin});
    map.selectAnnotation(pin, false);
    // A selection made from code is not reported; the delegate hears only of what the user does.
    QVERIFY(delegate.selections.isEmpty());

    // A drag that starts on a marker moves the map and selects nothing.
    map.deselectAnnotation(pin, false);
    // The pin stands in the middle of the view, so the press is 25 points above its tip, on the
    // marker.
    QTest::mousePress(&map, Qt::LeftButton, {}, QPoint(400, 275));
    QTest::mouseMove(&map, QPoint(450, 275));
    QTest::mouseRelease(&map, Qt::LeftButton, {}, QPoint(450, 275));
    QVERIFY(map.selectedAnnotations().isEmpty());
    QVERIFY(delegate.selections.isEmpty());
    // Covers both the deselectAnnotation call above, which came from code, and the drag, which
    // selected nothing that could be cleared.
    QVERIFY(delegate.deselections.isEmpty());

    // The delegate hears of a selection the user cleared, and only then.
    map.selectAnnotation(pin, false);
    QTest::mouseClick(&map, Qt::LeftButton, {}, QPoint(100, 500));
    QVERIFY(map.selectedAnnotations().isEmpty());
    QVERIFY(delegate.selections.isEmpty());
    QCOMPARE(delegate.deselections, QList<PinPtr>{pin});
    QTest::mouseClick(&map, Qt::LeftButton, {}, QPoint(100, 500));
    // The second click on empty map finds nothing selected, so there is nothing to report.
    QCOMPARE(delegate.deselections.size(), 1);
}

void MapWidgetTest::calloutNearTheEdgeIsBroughtIntoView()
{
    MapWidget map;
    RecordingDelegate delegate;
    map.setDelegate(&delegate);
    map.resize(800, 600);
    map.setCamera({mapPoint(45, -93), 12}, false);
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));
    const double scale = 256 * std::exp2(12) / W;
    const MapRect rect = map.visibleMapRect();
    // A marker whose tip is 60 points below the top edge: its callout reaches past it.
    const PinPtr pin = pinAt(QStringLiteral("T"), coordinate({rect.x + 790 / scale, rect.y + 60 / scale}));
    map.addAnnotations({pin});
    // Emptied after setup, so the one change expected below is the move that brings the callout
    // into view.
    delegate.regionChanges.clear();

    QTest::mouseClick(&map, Qt::LeftButton, {}, QPoint(790, 35));
    QCOMPARE(delegate.selections, QList<PinPtr>{pin});
    QVERIFY(map.isAnimating());
    QTRY_VERIFY(!map.isAnimating());
    QCOMPARE(delegate.regionChanges, QList<bool>{true});
    // The map moved down and left, so the marker now stands lower and further in.
    const MapPoint tip = mapPoint(pin->coordinate());
    const MapRect moved = map.visibleMapRect();
    // The tip started 60 points down and 790 across, so it has to move by more than 40 points down
    // and 30 to the left.
    QVERIFY((tip.y - moved.y) * scale > 100);
    QVERIFY((tip.x - moved.x) * scale < 760);
}

void MapWidgetTest::appearanceIsAskedOncePerPin()
{
    MapWidget map;
    RecordingDelegate delegate;
    map.setDelegate(&delegate);
    map.resize(400, 300);
    map.setCamera({mapPoint(0, 0), 10}, false);
    const PinPtr inView = pinAt(QStringLiteral("V"), {0, 0});
    const PinPtr farAway = pinAt(QStringLiteral("F"), {50, 50});
    map.addAnnotations({inView, farAway});
    map.grab();
    map.grab();
    // Two paints give one request: the pin in view is asked about when first needed and the answer
    // is kept. The other, 50 degrees away at zoom 10, is not asked about at all.
    QCOMPARE(delegate.appearanceRequests, 1);
    map.refreshAnnotationAppearance();
    map.grab();
    // A refresh drops the kept answers, so the visible pin is asked about once more, and the
    // distant one still is not.
    QCOMPARE(delegate.appearanceRequests, 2);
}

void MapWidgetTest::attributionListsTheShownLayers()
{
    auto standard = std::make_shared<SolidTileOverlay>(levelColour);
    standard->attributionText = QStringLiteral("© Street & Co");
    auto satellite = std::make_shared<SolidTileOverlay>(levelColour);
    satellite->attributionText = QStringLiteral("Imagery © Orbit");
    auto topo = std::make_shared<SolidTileOverlay>(levelColour, true);
    topo->attributionText = QStringLiteral("<a href=\"https://example.invalid/about\">Topo</a>");

    MapWidget map;
    map.setBaseLayer(MapType::standard, standard);
    map.setBaseLayer(MapType::satellite, satellite);
    // The label shows rich text, so a plain ampersand has to arrive escaped. The standard layer is
    // credited without being chosen, since the map starts with that type.
    QCOMPARE(map.attributionText(), QStringLiteral("© Street &amp; Co"));
    map.setMapType(MapType::satellite);
    QCOMPARE(map.attributionText(), QStringLiteral("Imagery © Orbit"));
    map.setMapType(MapType::standard);
    // An overlay drawn over the base map adds its credit.
    auto hillshade = std::make_shared<SolidTileOverlay>(levelColour);
    hillshade->attributionText = QStringLiteral("Relief © Hills");
    map.addOverlay(hillshade, 0);
    QCOMPARE(map.attributionText(), QStringLiteral("© Street &amp; Co | Relief © Hills"));
    // One that replaces the map hides the base map, and its credit with it.
    map.addOverlay(topo, 1);
    // The text with a link goes in unchanged, so its markup still works as a link. Credits follow
    // the overlay levels, 0 before 1.
    QCOMPARE(map.attributionText(), QStringLiteral("Relief © Hills | ") + topo->attributionText);
    map.setMapType(MapType::satellite);
    // Switching the type underneath a replacing overlay changes nothing, because the satellite
    // layer is hidden just as the standard one was.
    QCOMPARE(map.attributionText(), QStringLiteral("Relief © Hills | ") + topo->attributionText);
    map.setMapType(MapType::standard);
    map.removeOverlay(hillshade);
    QCOMPARE(map.attributionText(), topo->attributionText);
    map.removeOverlay(topo);
    // With both overlays gone the base map's credit returns, which shows it was only left out and
    // not lost.
    QCOMPARE(map.attributionText(), QStringLiteral("© Street &amp; Co"));
}

void MapWidgetTest::attributionLinksOpenInTheBrowser()
{
    auto topo = std::make_shared<SolidTileOverlay>(levelColour, true);
    topo->attributionText = QStringLiteral("(c) <a href=\"https://example.invalid/about\">Topo</a>");
    MapWidget map;
    map.resize(600, 400);
    map.addOverlay(topo, 1);
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));
    auto *label = map.findChild<QLabel *>(QStringLiteral("attribution"));
    QVERIFY(label);
    QVERIFY(label->isVisible());
    QCOMPARE(label->text(), topo->attributionText);
    // The label itself must not open links, or they would open twice.
    QVERIFY(!label->openExternalLinks());

    UrlCatcher browser;
    // Takes over https for the whole process, so following the link lands in the catcher and
    // starts no real browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    // The link is reached and followed from the keyboard, as a click would.
    label->setFocus();
    // Tab moves the focus within the label to its first link, and Return then follows it.
    QTest::keyClick(label, Qt::Key_Tab);
    QTest::keyClick(label, Qt::Key_Return);
    // Removed before the comparison, since a failing QCOMPARE returns from the function and would
    // leave the handler pointing at a destroyed object.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(browser.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.invalid/about"))});
}

void MapWidgetTest::topographicAttributionKeepsTheTokenOut_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("credit");

    QTest::newRow("provider with a token") << QStringLiteral("pk.SECRET-t0ken") << QStringLiteral("Improve This Map");
    QTest::newRow("open source without one") << QString() << QStringLiteral("OpenTopoMap");
}

void MapWidgetTest::topographicAttributionKeepsTheTokenOut()
{
    QFETCH(QString, token);
    QFETCH(QString, credit);
    // Declared first and so destroyed last: the folder outlives the session that was given its
    // path.
    QTemporaryDir folder;
    TileSession session(folder.path());
    AppConfig config = AppConfig::defaults();
    // Every provider value set here, so the build's own defaults do not decide the case.
    config.topoApiBase = QStringLiteral("https://tiles.example.invalid");
    config.topoAccount = QStringLiteral("acct");
    config.topoStyle = QStringLiteral("outdoors");
    config.topoToken = token;
    const TileSources sources(session, config);
    const std::shared_ptr<TileOverlay> topographic = sources.topographicOverlay();
    // The request address has to carry the token exactly when there is one. This makes sure the
    // later checks have something to keep out.
    QCOMPARE(topographic->urlTemplate().contains(QStringLiteral("access_token")), !token.isEmpty());

    MapWidget map;
    map.resize(600, 400);
    map.setBaseLayer(MapType::standard, sources.baseOverlay(MapType::standard));
    QCOMPARE(map.attributionText(), QStringLiteral("© OpenStreetMap contributors"));
    map.addOverlay(topographic, 1);
    const QString shown = map.findChild<QLabel *>(QStringLiteral("attribution"))->text();
    // The overlay's own credit alone: the base map it hides is not credited.
    QCOMPARE(shown, topographic->attribution());
    QCOMPARE(map.attributionText(), shown);
    QVERIFY(shown.contains(credit));
    QVERIFY(!shown.contains(QStringLiteral("access_token")));
    // Without a token these checks would fail for no reason, since every string contains the empty
    // one.
    if (!token.isEmpty()) {
        QVERIFY(!shown.contains(token));
        // The token could also slip through in percent-encoded form inside a link, where the plain
        // search would miss it.
        QVERIFY(!shown.contains(QString::fromLatin1(QUrl::toPercentEncoding(token))));
    }
}

void MapWidgetTest::markersAreAccessibleButtons()
{
    MapWidget map;
    RecordingDelegate delegate;
    map.setDelegate(&delegate);
    map.resize(600, 400);
    map.setCamera({mapPoint(45, -93), 12}, false);
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));
    const PinPtr inView = pinAt(QStringLiteral("V"), coordinate(map.camera().center));
    const PinPtr outside = pinAt(QStringLiteral("O"), {10, 10});
    map.addAnnotations({inView, outside});

    QAccessibleInterface *mapInterface = QAccessible::queryAccessibleInterface(&map);
    QVERIFY(mapInterface);
    QList<QAccessibleInterface *> buttons;
    // The map may have other accessible children, such as its label, so they are filtered by role
    // before the markers are counted.
    for (int i = 0; i < mapInterface->childCount(); ++i) {
        QAccessibleInterface *child = mapInterface->child(i);
        if (child && child->role() == QAccessible::Button)
            buttons.append(child);
    }
    // Only the pin in view has a button; the one far outside is left out, as there is nothing on
    // screen to press.
    QCOMPARE(buttons.size(), 1);
    QAccessibleInterface *marker = buttons.first();
    QCOMPARE(marker->text(QAccessible::Name), inView->title());
    QCOMPARE(marker->text(QAccessible::Description), QStringLiteral("Repeater"));
    QCOMPARE(mapInterface->indexOfChild(marker), 0);
    // Accessible rectangles are in screen coordinates, so the map's own rectangle is moved there
    // before the two are compared.
    QVERIFY(map.rect().translated(map.mapToGlobal(QPoint())).contains(marker->rect().center()));

    // Pressing through accessibility counts as the user's doing: unlike selectAnnotation, it
    // reports the selection to the delegate.
    marker->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(map.selectedAnnotations(), QList<PinPtr>{inView});
    QCOMPARE(delegate.selections, QList<PinPtr>{inView});
    QVERIFY(marker->state().selected);
}

// The generated moc file is included below because this source itself defines Q_OBJECT classes,
// and their signals and slots need that code in the same unit.
QTEST_MAIN(MapWidgetTest)
#include "MapWidgetTest.moc"
