#include "core/ChirpCsvExport.h"
#include "support/BenchMain.h"
#include "support/RepeaterGenerator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

// Target: 100,000 repeaters in 100 ms or less.
constexpr qsizetype kRepeaters = 100'000;

const MacRepeaterList &repeaters()
{
    static const MacRepeaterList list = RepeaterGenerator().amateurRepeaters(kRepeaters);
    return list;
}

void exportSelection(benchmark::State &state, const RepeaterSelection &selection)
{
    qsizetype bytes = 0;
    for (auto _ : state) {
        const ChirpCsvExport file = ChirpCsv::exportList(selection);
        if (file.channels != kRepeaters) {
            state.SkipWithError("not every repeater became a channel");
            break;
        }
        bytes = file.csv.size();
        benchmark::DoNotOptimize(file.csv.constData());
    }
    state.SetItemsProcessed(state.iterations() * kRepeaters);
    state.counters["bytes/row"] = double(bytes) / kRepeaters;
}

// The nearby list: a list of its own, in order.
void exportListBench(benchmark::State &state)
{
    exportSelection(state, repeaters());
}

// A search result: positions spread over the merged list.
void exportSearchResultBench(benchmark::State &state)
{
    std::vector<quint32> positions(static_cast<size_t>(kRepeaters));
    std::iota(positions.begin(), positions.end(), 0u);
    // A fixed shuffle, so that every run reads the records in the same scattered order.
    for (size_t i = 0; i < positions.size(); ++i)
        std::swap(positions[i], positions[(i * 7919) % positions.size()]);
    exportSelection(state, RepeaterSelection(repeaters(), std::move(positions)));
}

} // namespace

BENCHMARK(exportListBench)->Unit(benchmark::kMillisecond);
BENCHMARK(exportSearchResultBench)->Unit(benchmark::kMillisecond);
VANTORO_BENCHMARK_MAIN()
