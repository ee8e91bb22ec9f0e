#include "core/AppConfig.h"
#include "core/MacRepeaterStore.h"
#include "core/MemoryReuse.h"
#include "core/RepeaterCacheForm.h"
#include "core/ServiceEndpoints.h"
#include "platform/AtomicFile.h"
#include "platform/NetworkHttpClient.h"
#include "platform/QtSettingsStore.h"
#include "sources/RepeaterCSV.h"
#include "support/RepeaterGenerator.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

// Start-up of the store with a full offline cache: reading the cache and the first merges,
// which happen before the first window can show anything.
namespace {

constexpr qsizetype kAmateur = 90'000;
constexpr qsizetype kPerRepository = 5'000;

RepeaterCacheForm::RepeaterCache generatedCache()
{
    const ServiceEndpoints endpoints(QStringLiteral("dovrel.com"));
    RepeaterCacheForm::RepeaterCache cache;
    cache.date = 7.5e8;
    cache.sources[QStringLiteral("ham")] = RepeaterGenerator(1).amateurRepeaters(kAmateur);
    for (const auto &[name, seed] :
         {std::pair{QStringLiteral("GMRS East"), 2}, std::pair{QStringLiteral("gmrs-west"), 3}})
        cache.sources[name] =
            parseRepeaterCSV(QString::fromUtf8(RepeaterGenerator(seed).gmrsCsv(kPerRepository)), name, endpoints);
    return cache;
}

void storeStartupBench(benchmark::State &state)
{
    QTemporaryDir folder;
    const RepeaterCacheForm::RepeaterCache cache = generatedCache();
    qsizetype total = 0;
    for (const auto &[key, list] : cache.sources)
        total += list.size();
    const QByteArray json = RepeaterCacheForm::writeCache(cache);
    const QString cacheFile = folder.filePath(QStringLiteral("repeaters.json"));
    if (const auto error = AtomicFile::write(cacheFile, json)) {
        state.SkipWithError(qPrintable(*error));
        return;
    }
    NetworkHttpClient http;
    QtSettingsStore settings(folder.filePath(QStringLiteral("settings.ini")));
    const AppConfig config = AppConfig::defaults();
    const QString customFile = folder.filePath(QStringLiteral("custom-sources.json"));

    for (auto _ : state) {
        auto store = std::make_unique<MacRepeaterStore>(http, settings, config, Console([](const QString &) {}),
                                                        cacheFile, customFile);
        state.PauseTiming();
        if (store->firstRun() || store->repeaters().size() < total / 2) {
            state.SkipWithError("the cache was not shown at start");
            break;
        }
        store.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["repeaters"] = double(total);
    state.counters["cache_MB"] = double(json.size()) / 1e6;
}

} // namespace

BENCHMARK(storeStartupBench)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char **argv)
{
    keepFreedMemoryForReuse();
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
