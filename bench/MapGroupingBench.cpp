#include "map/GroupRepeaters.h"
#include "map/MapProjection.h"
#include "support/RepeaterGenerator.h"

#include <benchmark/benchmark.h>

#include <map>

namespace {

// Generated repeaters around 72 North American cities (each within about ±0.7° of its
// city), the way the map set looks after a refresh.
const MacRepeaterList &repeaters(qsizetype count)
{
    static std::map<qsizetype, MacRepeaterList> lists;
    auto it = lists.find(count);
    if (it == lists.end())
        it = lists.emplace(count, RepeaterGenerator(11).amateurRepeaters(count)).first;
    return it->second;
}

const MapRepeaterIndex &prepared(qsizetype count)
{
    static std::map<qsizetype, MapRepeaterIndex> indexes;
    auto it = indexes.find(count);
    if (it == indexes.end())
        it = indexes.emplace(count, MapRepeaterIndex(repeaters(count))).first;
    return it->second;
}

// The visible rectangle of a view spanning the coordinates.
MapRect rectBetween(double north, double west, double south, double east)
{
    const MapPoint a = MapProjection::mapPoint(north, west);
    const MapPoint b = MapProjection::mapPoint(south, east);
    return {a.x, a.y, b.x - a.x, b.y - a.y};
}

// A centre and a width in metres, at the view's aspect of 1200 x 800 points.
MapRect cityRect(double latitude, double longitude, double widthMeters)
{
    const MapPoint c = MapProjection::mapPoint(latitude, longitude);
    const double width = widthMeters * MapProjection::mapPointsPerMeter(latitude);
    const double height = width * 800 / 1200;
    return {c.x - width / 2, c.y - height / 2, width, height};
}

constexpr double kViewWidth = 1200;

void report(benchmark::State &state, const MapRepeaterGroupList &groups)
{
    qsizetype members = 0;
    for (const MapRepeaterGroup &group : groups)
        members += group.memberCount();
    state.counters["groups"] = static_cast<double>(groups.size());
    state.counters["shown"] = static_cast<double>(members);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void group(benchmark::State &state, const MapRect &rect, const std::optional<QString> &selected)
{
    const MapRepeaterIndex &index = prepared(state.range(0));
    MapRepeaterGroupList groups;
    for (auto _ : state) {
        groups = *groupRepeaters(index, selected, rect, kViewWidth, [] { return false; });
        benchmark::DoNotOptimize(groups.constData());
    }
    report(state, groups);
}

// The whole continent in one view: every record lands in some cell.
void continentalView(benchmark::State &state)
{
    group(state, rectBetween(62, -135, 14, -55), std::nullopt);
}

// A 40 km wide view over Seattle: most records are outside and only tested.
void cityView(benchmark::State &state)
{
    group(state, cityRect(47.6062, -122.3321, 40000), std::nullopt);
}

// The same with a selected repeater far away (the selection group and the id lookup).
void cityViewWithSelection(benchmark::State &state)
{
    const MacRepeaterList &list = repeaters(state.range(0));
    group(state, cityRect(47.6062, -122.3321, 40000), list[list.size() / 2].id);
}

// Zoomed in to 10 km: mostly single-repeater pins.
void streetView(benchmark::State &state)
{
    group(state, cityRect(47.6062, -122.3321, 10000), std::nullopt);
}

// Once per data change: projecting and hashing every record.
void prepareIndex(benchmark::State &state)
{
    const MacRepeaterList &list = repeaters(state.range(0));
    for (auto _ : state) {
        const MapRepeaterIndex index(list);
        benchmark::DoNotOptimize(&index);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The continental view without a prepared index (what every move would cost without one).
void continentalViewUnprepared(benchmark::State &state)
{
    const MacRepeaterList &list = repeaters(state.range(0));
    const MapRect rect = rectBetween(62, -135, 14, -55);
    MapRepeaterGroupList groups;
    for (auto _ : state) {
        groups = *groupRepeaters(list, std::nullopt, rect, kViewWidth);
        benchmark::DoNotOptimize(groups.constData());
    }
    report(state, groups);
}

} // namespace

BENCHMARK(continentalView)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(cityView)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(cityViewWithSelection)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(streetView)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(prepareIndex)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(continentalViewUnprepared)->Arg(100'000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
