#include "sources/RepeaterSourcesMerge.h"
#include "support/BenchMain.h"
#include "support/RepeaterGenerator.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr qsizetype kRepeaters = 100'000;
constexpr qsizetype kCopies = 10'000;

// What the store hands over: the directory, then custom sources of which every ninth
// record repeats an earlier one (callsign written in another case, another id).
const MacRepeaterList &mergeInput()
{
    static const MacRepeaterList input = [] {
        MacRepeaterList list = RepeaterGenerator(7).amateurRepeaters(kRepeaters - kCopies);
        list.reserve(kRepeaters);
        for (qsizetype i = 0; i < kCopies; ++i) {
            MacRepeater copy = list[(i * 7919) % (kRepeaters - kCopies)];
            copy.id = QStringLiteral("custom-6F9619FF-8B86-D011-B42D-00C04FC964FF::") + QString::number(i);
            copy.callsign = copy.callsign.toLower();
            copy.pageURL.clear();
            list.append(std::move(copy));
        }
        return list;
    }();
    return input;
}

// With `freeResult` off, the result and the set of each round are freed outside the timed
// region, so that the figure is the merge alone.
template <typename Set> void uniqueRepeaters(benchmark::State &state, bool freeResult)
{
    const MacRepeaterList &input = mergeInput();
    qsizetype kept = 0;
    for (auto _ : state) {
        auto seen = std::make_unique<Set>();
        auto unique = std::make_unique<MacRepeaterList>(RepeaterSourcesMerge::uniqueRepeaters(input, *seen));
        kept = unique->size();
        benchmark::DoNotOptimize(unique->constData());
        if (!freeResult)
            state.PauseTiming();
        unique.reset();
        seen.reset();
        if (!freeResult)
            state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * input.size());
    state.counters["kept"] = double(kept);
}

void uniqueRepeatersBench(benchmark::State &state)
{
    uniqueRepeaters<RepeaterSourcesMerge::SiteSet>(state, false);
}

void uniqueRepeatersAndFreeBench(benchmark::State &state)
{
    uniqueRepeaters<RepeaterSourcesMerge::SiteSet>(state, true);
}

void uniqueRepeatersQSetBench(benchmark::State &state)
{
    uniqueRepeaters<QSet<RepeaterSourcesMerge::Site>>(state, false);
}

// The common case of a list without copies: nothing is dropped and nothing copied.
void uniqueRepeatersNoCopiesBench(benchmark::State &state)
{
    const MacRepeaterList input = mergeInput().first(kRepeaters - kCopies);
    for (auto _ : state) {
        auto seen = std::make_unique<RepeaterSourcesMerge::SiteSet>();
        auto unique = std::make_unique<MacRepeaterList>(RepeaterSourcesMerge::uniqueRepeaters(input, *seen));
        benchmark::DoNotOptimize(unique->constData());
        state.PauseTiming();
        unique.reset();
        seen.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * input.size());
}

} // namespace

BENCHMARK(uniqueRepeatersBench)->Unit(benchmark::kMillisecond);
BENCHMARK(uniqueRepeatersAndFreeBench)->Unit(benchmark::kMillisecond);
BENCHMARK(uniqueRepeatersQSetBench)->Unit(benchmark::kMillisecond);
BENCHMARK(uniqueRepeatersNoCopiesBench)->Unit(benchmark::kMillisecond);
VANTORO_BENCHMARK_MAIN()
