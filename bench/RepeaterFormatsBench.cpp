/*
 * Times three conversions of 100,000 generated repeaters: parsing a directory reply, reading the
 * cache form and writing it. The inputs are built on first use and fetched ahead of the timing
 * loops, so generating them is not timed. Each round times one conversion, then pauses the clock
 * to inspect the result and free it. A parse or read that loses repeaters ends its benchmark with
 * an error instead of a figure.
 */
#include "core/AmateurDirectory.h"
#include "core/RepeaterCacheForm.h"
#include "core/ServiceEndpoints.h"
#include "support/BenchMain.h"
#include "support/RepeaterGenerator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr qsizetype kRepeaters = 100'000;

const QByteArray &directoryReply()
{
    static const QByteArray reply = RepeaterGenerator().amateurDirectory(kRepeaters);
    return reply;
}

const RepeaterCacheForm::RepeaterCache &cacheDocument()
{
    static const RepeaterCacheForm::RepeaterCache cache{
        7.5e8, {{QStringLiteral("ham"), RepeaterGenerator().amateurRepeaters(kRepeaters)}}};
    return cache;
}

// Frees a result outside the timed part. Freeing many small blocks leaves the allocator
// work that it does at its next large request; that is done here as well, so that the
// next measurement does not pay for this one's clean-up.
template <typename T> void discard(T &&value)
{
    {
        // Callers pass std::move, so T is a plain value type and this local takes over the data.
        // It is destroyed at the inner brace, before the allocation below.
        T gone = std::move(value);
    }
    std::free(std::malloc(64 * 1024));
}

void parseAmateurListBench(benchmark::State &state)
{
    const QByteArray &reply = directoryReply();
    const ServiceEndpoints endpoints(QStringLiteral("dovrel.com"));
    // The generator's two forms must describe the same repeaters, or the cache benchmarks
    // would measure other data than this one.
    const RepeaterGenerator generator;
    // A sample of 2,000 is enough to compare the two forms, and it runs before the loop, untimed.
    const auto sample = parseAmateurList(generator.amateurDirectory(2000), endpoints);
    if (!sample || !(*sample == generator.amateurRepeaters(2000))) {
        state.SkipWithError("the generator's directory and records disagree");
        return;
    }
    for (auto _ : state) {
        auto result = parseAmateurList(reply, endpoints);
        benchmark::DoNotOptimize(result);
        state.PauseTiming();
        // Must be worked out before discard, which leaves the result moved from.
        const bool complete = result && result->size() == kRepeaters;
        discard(std::move(result));
        state.ResumeTiming();
        if (!complete) {
            state.SkipWithError("the generated reply did not give every repeater");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * reply.size());
    state.counters["bytes/record"] = double(reply.size()) / kRepeaters;
}

void readCacheBench(benchmark::State &state)
{
    // Written once ahead of the loop, so only reading is timed.
    const QByteArray json = RepeaterCacheForm::writeCache(cacheDocument());
    for (auto _ : state) {
        auto cache = RepeaterCacheForm::readCache(json);
        benchmark::DoNotOptimize(cache);
        state.PauseTiming();
        const bool complete = cache && cache->sources.at(QStringLiteral("ham")).size() == kRepeaters;
        discard(std::move(cache));
        state.ResumeTiming();
        if (!complete) {
            state.SkipWithError("the cache did not read back");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * json.size());
    state.counters["bytes/record"] = double(json.size()) / kRepeaters;
}

void writeCacheBench(benchmark::State &state)
{
    const auto &cache = cacheDocument();
    qsizetype size = 0;
    for (auto _ : state) {
        QByteArray json = RepeaterCacheForm::writeCache(cache);
        benchmark::DoNotOptimize(json.constData());
        state.PauseTiming();
        // Kept for the byte count after the loop, since discard takes the array's contents.
        size = json.size();
        discard(std::move(json));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * size);
}

} // namespace

// The 100000 in these names is plain text and does not follow kRepeaters; change both together.
BENCHMARK(parseAmateurListBench)->Name("parseAmateurList/100000")->Unit(benchmark::kMillisecond);
BENCHMARK(readCacheBench)->Name("readCache/100000")->Unit(benchmark::kMillisecond);
BENCHMARK(writeCacheBench)->Name("writeCache/100000")->Unit(benchmark::kMillisecond);

VANTORO_BENCHMARK_MAIN()
