#include "map/Coordinator.h"
#include "map/GroupRepeaters.h"
#include "map/MapProjection.h"
#include "map/view/MapWidget.h"
#include "store/MacRepeaterStore.h"
#include "store/RepeaterSearchState.h"
#include "support/BenchMain.h"
#include "support/GeneratedCacheStore.h"

#include <QApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

// The pins' share of a map move with 100,000 repeaters in the map set: the whole road from
// the pin task's start to the pins on the map (grouping on a worker thread, then the diff),
// and the diff alone, which is what the main thread pays.
namespace {

constexpr qsizetype kRepeaters = 100'000;
constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr double kPanPoints = 100;

// A repeater store opened on an offline cache of generated repeaters (every one of them in
// the map set), with a map widget and its coordinator as the program sets them up.
class Scene
{
    GeneratedCacheStore m_cached{kRepeaters};
    std::optional<MapRepeaterIndex> m_index;

public:
    MacRepeaterStore *store = &m_cached.store();
    MapWidget map;
    std::unique_ptr<Coordinator> coordinator;

    Scene()
    {
        map.resize(kWidth, kHeight);
        coordinator = std::make_unique<Coordinator>(*store);
        coordinator->setMap(&map);
        // The coordinator draws the pins but does not hear of the moves made here: each round
        // starts its pin task itself, without the pause that follows a user's move.
        map.setDelegate(coordinator.get());
        coordinator->updateMapView();
    }

    template <typename Done> static void waitFor(Done done) { GeneratedCacheStore::waitFor(done); }

    // Starts a pin task for the current view and runs the event loop until its pins are on
    // the map. The loop sleeps while the worker groups, so the CPU time measured is the main
    // thread's share of the move.
    void refreshPins()
    {
        QEventLoop loop;
        QObject::connect(coordinator.get(), &Coordinator::pinsApplied, &loop, &QEventLoop::quit);
        coordinator->schedulePins(0);
        loop.exec();
    }

    // Shows or hides the off-air repeaters, as the settings window does, and runs the event
    // loop until the new map set's pins are on the map: the map search on its worker thread,
    // then the pin task for the new set.
    void showUnavailable(bool show)
    {
        const qint64 revision = store->search().mapRevision();
        m_cached.settings().setShowUnavailableRepeaters(show);
        store->search().scheduleSearch(0);
        waitFor([&] { return store->search().mapRevision() != revision; });
        QEventLoop loop;
        QObject::connect(coordinator.get(), &Coordinator::pinsApplied, &loop, &QEventLoop::quit);
        coordinator->updateMapView();
        loop.exec();
    }

    // Moves the camera without a region report reaching the coordinator.
    void placeCamera(const MapCamera &camera)
    {
        map.setDelegate(nullptr);
        map.setCamera(camera, false);
        map.setDelegate(coordinator.get());
    }

    MapRepeaterGroupList groupsFor(const MapCamera &camera)
    {
        placeCamera(camera);
        if (!m_index)
            m_index.emplace(store->search().mapRepeaters());
        return *groupRepeaters(*m_index, std::nullopt, map.visibleMapRect(), map.boundsWidth(), [] { return false; });
    }

    ~Scene()
    {
        map.setDelegate(nullptr);
        coordinator.reset();
    }
};

// Made on first use, gone before the application.
std::unique_ptr<Scene> g_scene;

Scene &scene()
{
    if (!g_scene)
        g_scene = std::make_unique<Scene>();
    return *g_scene;
}

MapCamera cameraAt(double latitude, double longitude, double zoom)
{
    return {MapProjection::mapPoint(latitude, longitude), zoom};
}

MapCamera panned(const MapCamera &camera, double points)
{
    const double scale = std::exp2(camera.zoomLevel - 20);
    return {{camera.center.x + points / scale, camera.center.y + points / 2 / scale}, camera.zoomLevel};
}

// North America about 80 degrees of longitude across the view; a city about 40 km across.
const MapCamera kContinent = cameraAt(42, -98, 4.5);
const MapCamera kCity = cameraAt(47.6062, -122.3321, 11.7);

void counters(benchmark::State &state)
{
    Scene &s = scene();
    state.counters["repeaters"] = static_cast<double>(s.store->search().mapRepeaters().size());
    state.counters["pins"] = static_cast<double>(s.coordinator->pins().size());
}

// (a) A map move: the pin task from its start to the pins on the map, back and forth by
// a small pan, grouping on the worker thread included.
void moveRefresh(benchmark::State &state, const MapCamera &start)
{
    Scene &s = scene();
    const MapCamera cameras[2] = {start, panned(start, kPanPoints)};
    s.placeCamera(cameras[1]);
    s.refreshPins();
    int next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.placeCamera(cameras[next]);
        next = 1 - next;
        state.ResumeTiming();
        s.refreshPins();
    }
    counters(state);
}

void continentalMove(benchmark::State &state)
{
    moveRefresh(state, kContinent);
}

void cityMove(benchmark::State &state)
{
    moveRefresh(state, kCity);
}

// (b) The main thread's part alone: applyGroups with the groups of the next view against
// the pins of the last one, back and forth.
void applyBetween(benchmark::State &state, const MapCamera &from, const MapCamera &to)
{
    Scene &s = scene();
    const MapRepeaterGroupList groups[2] = {s.groupsFor(from), s.groupsFor(to)};
    s.coordinator->applyGroups(groups[0], s.map);
    int next = 1;
    qsizetype changed = 0;
    for (auto _ : state) {
        s.coordinator->applyGroups(groups[next], s.map);
        next = 1 - next;
    }
    // Pins replaced by one step (groups whose id or signature differ between the views).
    for (const MapRepeaterGroup &group : groups[1]) {
        const bool kept = std::any_of(groups[0].cbegin(), groups[0].cend(), [&group](const MapRepeaterGroup &old) {
            return old.id() == group.id() && old.signature() == group.signature();
        });
        changed += kept ? 0 : 1;
    }
    state.counters["groups_from"] = static_cast<double>(groups[0].size());
    state.counters["groups_to"] = static_cast<double>(groups[1].size());
    state.counters["pins_added"] = static_cast<double>(changed);
}

void continentalPanDiff(benchmark::State &state)
{
    applyBetween(state, kContinent, panned(kContinent, kPanPoints));
}

void continentalZoomDiff(benchmark::State &state)
{
    applyBetween(state, kContinent, {kContinent.center, kContinent.zoomLevel + 1});
}

void cityPanDiff(benchmark::State &state)
{
    applyBetween(state, kCity, panned(kCity, kPanPoints));
}

void cityZoomDiff(benchmark::State &state)
{
    applyBetween(state, kCity, {kCity.center, kCity.zoomLevel + 1});
}

// (c) The map set changes with the data unchanged (off-air repeaters shown, then hidden, at
// the continental view): from the store's search to the new pins on the map. The map points
// of the data are prepared once, not again for every set picked from it.
void filterChange(benchmark::State &state)
{
    Scene &s = scene();
    s.placeCamera(kContinent);
    s.refreshPins();
    bool show = true;
    for (auto _ : state) {
        show = !show;
        s.showUnavailable(show);
    }
    if (!show)
        s.showUnavailable(true);
    counters(state);
}

} // namespace

BENCHMARK(continentalMove)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(cityMove)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(continentalPanDiff)->Unit(benchmark::kMillisecond);
BENCHMARK(continentalZoomDiff)->Unit(benchmark::kMillisecond);
BENCHMARK(cityPanDiff)->Unit(benchmark::kMillisecond);
BENCHMARK(cityZoomDiff)->Unit(benchmark::kMillisecond);
BENCHMARK(filterChange)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    keepFreedMemoryForReuse(); // as the program does first
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int status = runBenchmarks(argc, argv);
    g_scene.reset();
    return status;
}
