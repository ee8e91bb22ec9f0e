#include "core/AmateurDirectory.h"
#include "core/RepeaterCacheForm.h"
#include "core/ServiceEndpoints.h"
#include "support/RepeaterGenerator.h"

#include <benchmark/benchmark.h>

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

void parseAmateurListBench(benchmark::State &state)
{
    const QByteArray &reply = directoryReply();
    const ServiceEndpoints endpoints(QStringLiteral("dovrel.com"));
    for (auto _ : state) {
        const auto result = parseAmateurList(reply, endpoints);
        if (!result || result->size() != kRepeaters) {
            state.SkipWithError("the generated reply did not give every repeater");
            break;
        }
        benchmark::DoNotOptimize(result->constData());
    }
    state.SetBytesProcessed(state.iterations() * reply.size());
    state.counters["bytes/record"] = double(reply.size()) / kRepeaters;
}

void readCacheBench(benchmark::State &state)
{
    const QByteArray json = RepeaterCacheForm::writeCache(cacheDocument());
    for (auto _ : state) {
        const auto cache = RepeaterCacheForm::readCache(json);
        if (!cache || cache->sources.at(QStringLiteral("ham")).size() != kRepeaters) {
            state.SkipWithError("the cache did not read back");
            break;
        }
        benchmark::DoNotOptimize(&*cache);
    }
    state.SetBytesProcessed(state.iterations() * json.size());
    state.counters["bytes/record"] = double(json.size()) / kRepeaters;
}

void writeCacheBench(benchmark::State &state)
{
    const auto &cache = cacheDocument();
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray json = RepeaterCacheForm::writeCache(cache);
        size = json.size();
        benchmark::DoNotOptimize(json.constData());
    }
    state.SetBytesProcessed(state.iterations() * size);
}

} // namespace

BENCHMARK(parseAmateurListBench)->Name("parseAmateurList/100000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(readCacheBench)->Name("readCache/100000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(writeCacheBench)->Name("writeCache/100000")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
