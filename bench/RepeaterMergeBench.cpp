#include "sources/RepeaterSourcesMerge.h"
#include "support/RepeaterGenerator.h"

#include <benchmark/benchmark.h>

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

void uniqueRepeatersBench(benchmark::State &state)
{
    const MacRepeaterList &input = mergeInput();
    qsizetype kept = 0;
    for (auto _ : state) {
        QSet<RepeaterSourcesMerge::Site> seen;
        const MacRepeaterList unique = RepeaterSourcesMerge::uniqueRepeaters(input, seen);
        kept = unique.size();
        benchmark::DoNotOptimize(unique.constData());
    }
    state.SetItemsProcessed(state.iterations() * input.size());
    state.counters["kept"] = double(kept);
}

} // namespace

BENCHMARK(uniqueRepeatersBench)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
