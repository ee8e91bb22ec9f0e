#include "core/RepeaterSearch.h"
#include "core/RepeaterSearchIndex.h"
#include "support/BenchMain.h"
#include "support/RepeaterGenerator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

// Generated repeaters around 72 North American cities, with callsigns, cities, modes and
// notes of the usual kinds; about 8 % are off the air.
const MacRepeaterList &repeaters(qsizetype count)
{
    static std::map<qsizetype, MacRepeaterList> lists;
    auto it = lists.find(count);
    if (it == lists.end())
        it = lists.emplace(count, RepeaterGenerator(5).amateurRepeaters(count)).first;
    return it->second;
}

// Prepared once per data set, as the store does once per data change.
std::shared_ptr<const RepeaterSearchIndex> prepared(qsizetype count)
{
    static std::map<qsizetype, std::shared_ptr<const RepeaterSearchIndex>> indexes;
    auto it = indexes.find(count);
    if (it == indexes.end()) {
        auto index = std::make_shared<const RepeaterSearchIndex>(repeaters(count));
        index->prepared();
        it = indexes.emplace(count, std::move(index)).first;
    }
    return it->second;
}

// Denver, one of the generator's cities: a full nearby list.
constexpr GeoCoordinate kDenver{39.7392, -104.9903};

SearchSnapshot snapshot(qsizetype count, const QString &query)
{
    SearchSnapshot s;
    s.repeaters = prepared(count);
    s.query = query;
    s.center = kDenver;
    return s; // the default show settings: amateur and GMRS, on the air only
}

void run(benchmark::State &state, const QString &query, FilterMode mode)
{
    const SearchSnapshot s = snapshot(state.range(0), query);
    const CancellationCheck notCancelled = [] { return false; };
    qsizetype found = 0;
    for (auto _ : state) {
        auto result = RepeaterSearch::filterRepeaters(s, mode, notCancelled);
        found = result->size();
        // The store keeps the nearby list as a list of its own, copied by the search's
        // background work; the map set stays a selection.
        MacRepeaterList list = mode == FilterMode::list ? result->toList() : MacRepeaterList();
        benchmark::DoNotOptimize(list.constData());
        benchmark::DoNotOptimize(&*result);
        // The store releases replaced lists on the thread pool, apart from any search.
        state.PauseTiming();
        result.reset();
        list = MacRepeaterList();
        state.ResumeTiming();
    }
    state.counters["found"] = static_cast<double>(found);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The nearby list while the search field is empty: the records within 50 km, nearest first.
void nearbyEmptyQuery(benchmark::State &state)
{
    run(state, QString(), FilterMode::list);
}

// Typing a callsign prefix: matches all over the continent, sorted by distance.
void nearbyTextQuery(benchmark::State &state)
{
    run(state, QStringLiteral("kd5"), FilterMode::list);
}

// A word of the notes that many records share.
void nearbyCommonWordQuery(benchmark::State &state)
{
    run(state, QStringLiteral("Network"), FilterMode::list);
}

// A frequency in megahertz: output or input within 100 Hz, and the digits in the texts.
void nearbyFrequencyQuery(benchmark::State &state)
{
    run(state, QStringLiteral("146.94"), FilterMode::list);
}

// The map set for the default filters: every amateur and GMRS repeater on the air.
void mapEmptyQuery(benchmark::State &state)
{
    run(state, QString(), FilterMode::map);
}

void mapTextQuery(benchmark::State &state)
{
    run(state, QStringLiteral("kd5"), FilterMode::map);
}

// Once per data change: the folded texts, unit vectors and frequencies of every record.
void prepareIndex(benchmark::State &state)
{
    const MacRepeaterList &records = repeaters(state.range(0));
    for (auto _ : state) {
        const RepeaterSearchIndex index(records);
        benchmark::DoNotOptimize(index.prepared().get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

// With --benchmark_repetitions, the fastest run next to mean and median: the machine may be
// busy with other work.
double fastest(const std::vector<double> &runs)
{
    return *std::min_element(runs.begin(), runs.end());
}

void sizes(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
}

BENCHMARK(nearbyEmptyQuery)->Apply(sizes);
BENCHMARK(nearbyTextQuery)->Apply(sizes);
BENCHMARK(nearbyCommonWordQuery)->Apply(sizes);
BENCHMARK(nearbyFrequencyQuery)->Apply(sizes);
BENCHMARK(mapEmptyQuery)->Apply(sizes);
BENCHMARK(mapTextQuery)->Apply(sizes);
BENCHMARK(prepareIndex)->Apply(sizes);

VANTORO_BENCHMARK_MAIN()
