/*
 * Checks when StartupMapView moves to its initial centre: it needs a visible window, a size with
 * both sides above zero, and a centre, whichever of them comes last. The tests supply these
 * conditions step by step, let the event loop run, and count the calls of onInitialRegionRestored.
 * OrderDelegate records the view's own flag at each region change, which shows the order of the
 * move and the flag.
 */
#include "map/view/StartupMapView.h"
#include "map/MapProjection.h"
#include "map/MapSurfaceDelegate.h"

#include <QTest>

#include <cmath>

namespace {

// Records, for every region change, whether the view had restored its region by then.
class OrderDelegate : public MapSurfaceDelegate
{
public:
    explicit OrderDelegate(const MapSurface &surface)
        : m_surface(surface)
    {}

    void regionDidChange(bool) override { restoredAtChange.append(m_surface.hasRestoredInitialRegion()); }
    std::optional<PinAppearance> appearanceFor(const Pin &) override { return PinAppearance{}; }
    void didSelect(const std::shared_ptr<const Pin> &) override {}

    QList<bool> restoredAtChange;

private:
    // A reference, so the surface has to be built before the delegate and stay alive as long as
    // region changes arrive.
    const MapSurface &m_surface;
};

// The tolerance is absolute and inclusive. A NaN on either side compares false, so the check using
// it fails.
bool near(double a, double b, double tolerance)
{
    return std::abs(a - b) <= tolerance;
}

} // namespace

class StartupMapViewTest : public QObject
{
    Q_OBJECT

private slots:
    void restoresOnceWhenShownWithASize();
    void waitsForASizeInsideAWindow();
    void waitsForACentre();
    void plainMapWidgetCountsAsRestored();
};

void StartupMapViewTest::restoresOnceWhenShownWithASize()
{
    StartupMapView view;
    OrderDelegate delegate(view);
    view.setDelegate(&delegate);
    int calls = 0;
    bool restoredInCallback = false;
    view.onInitialRegionRestored = [&] {
        ++calls;
        restoredInCallback = view.hasRestoredInitialRegion();
    };
    view.initialCenter = GeoCoordinate{47.6, -122.3};

    // A size alone, without a window on screen, restores nothing.
    view.resize(800, 600);
    QCoreApplication::processEvents();
    QVERIFY(!view.hasRestoredInitialRegion());
    QCOMPARE(calls, 0);

    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(view.hasRestoredInitialRegion());
    QCOMPARE(calls, 1);
    QVERIFY(restoredInCallback);
    // The restore consumes the centre, so an empty optional here is part of the contract.
    QVERIFY(!view.initialCenter.has_value());
    QVERIFY(near(view.centerCoordinate().latitude, 47.6, 1e-9));
    QVERIFY(near(view.centerCoordinate().longitude, -122.3, 1e-9));
    // 100 km north to south fill the shorter side of the view.
    const double span = 100000 * MapProjection::mapPointsPerMeter(47.6);
    // At 800 by 600 the height is the shorter side, and the width comes to about 4/3 of the span.
    // The tolerance is scaled by the span because map points are large numbers.
    QVERIFY(near(view.visibleMapRect().height, span, 1e-6 * span));
    QVERIFY(view.visibleMapRect().width > span);
    // Region changes before the restore come while the view still says it has not restored.
    QVERIFY(!delegate.restoredAtChange.isEmpty());
    // An empty list would pass this line too, hence the check before it.
    QVERIFY(!delegate.restoredAtChange.contains(true));

    // Never again: not on a resize, not on another show, not for a new centre.
    view.setCenterCoordinate({10, 10}, false);
    // Differs from the centre set just above, so a second restore would show as latitude 0 instead
    // of 10 as well as in the count.
    view.initialCenter = GeoCoordinate{0, 0};
    view.resize(700, 500);
    view.hide();
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(calls, 1);
    QVERIFY(near(view.centerCoordinate().latitude, 10, 1e-9));
}

void StartupMapViewTest::waitsForASizeInsideAWindow()
{
    QWidget window;
    window.resize(640, 480);
    auto *view = new StartupMapView(&window);
    // The child is visible in its window but has no area, which separates visibility from size.
    view->setGeometry(0, 0, 0, 0);
    int calls = 0;
    view->onInitialRegionRestored = [&calls] { ++calls; };
    view->initialCenter = GeoCoordinate{-33.9, 151.2};
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(view->isVisible());
    QVERIFY(!view->hasRestoredInitialRegion());
    QCOMPARE(calls, 0);

    // One side alone is not enough: 0 by 300 is still empty.
    view->setGeometry(0, 0, 0, 300);
    QVERIFY(!view->hasRestoredInitialRegion());

    view->setGeometry(0, 0, 400, 300);
    QTRY_COMPARE(calls, 1);
    QVERIFY(view->hasRestoredInitialRegion());
    QVERIFY(near(view->centerCoordinate().latitude, -33.9, 1e-9));
    QVERIFY(near(view->centerCoordinate().longitude, 151.2, 1e-9));
}

void StartupMapViewTest::waitsForACentre()
{
    StartupMapView view;
    int calls = 0;
    view.onInitialRegionRestored = [&calls] { ++calls; };
    view.resize(500, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(!view.hasRestoredInitialRegion());

    view.initialCenter = GeoCoordinate{51.5, -0.12};
    // The width has to change, since Qt sends no resize event for an unchanged size.
    view.resize(520, 400);
    QTRY_COMPARE(calls, 1);
    QVERIFY(near(view.centerCoordinate().latitude, 51.5, 1e-9));
}

void StartupMapViewTest::plainMapWidgetCountsAsRestored()
{
    MapWidget map;
    QVERIFY(map.hasRestoredInitialRegion());
}

QTEST_MAIN(StartupMapViewTest)
#include "StartupMapViewTest.moc"
