/*
 * Times the construction of the store on a cache file of 100,000 generated repeaters, in two ways.
 * One benchmark builds the store again and again inside this process. The other starts this same
 * executable anew for each round; the child times a single construction and prints the
 * nanoseconds, which the parent reads from its output. Both write the cache file once, ahead of
 * the timed rounds, and report an error when the store comes up without the cached repeaters.
 */
#include "core/AppConfig.h"
#include "core/RepeaterCacheForm.h"
#include "core/ServiceEndpoints.h"
#include "platform/AtomicFile.h"
#include "platform/NetworkHttpClient.h"
#include "platform/QtSettingsStore.h"
#include "sources/RepeaterCSV.h"
#include "store/MacRepeaterStore.h"
#include "support/BenchMain.h"
#include "support/RepeaterGenerator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

// Start-up of the store with a full offline cache: reading the cache and the first merges,
// which happen before the first window can show anything.
namespace {

// With the two GMRS lists this makes 90,000 + 2 × 5,000 = 100,000 repeaters.
constexpr qsizetype kAmateur = 90'000;
constexpr qsizetype kPerRepository = 5'000;

RepeaterCacheForm::RepeaterCache generatedCache()
{
    const ServiceEndpoints endpoints(QStringLiteral("dovrel.com"));
    RepeaterCacheForm::RepeaterCache cache;
    cache.date = 7.5e8;
    cache.sources[QStringLiteral("ham")] = RepeaterGenerator(1).amateurRepeaters(kAmateur);
    // The GMRS lists are generated as CSV and parsed under their source's name. The fixed seeds
    // give both benchmarks the same cache.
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
        // No events have run since the constructor returned, so the repeaters must be there
        // already. Fewer than 100,000 / 2 = 50,000 fails the round, which keeps a quick start on
        // an unread cache from passing as a good time.
        if (store->firstRun() || store->repeaters().size() < total / 2) {
            state.SkipWithError("the cache was not shown at start");
            break;
        }
        // The store is destroyed and the events still queued are run while the clock is paused, so
        // that this work is neither timed here nor carried into the next round.
        store.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["repeaters"] = double(total);
    state.counters["cache_MB"] = double(json.size()) / 1e6;
}

// The same start-up in a process of its own, as the program meets it: nothing of the cache
// is in memory yet and every page is touched for the first time.
constexpr char kChildFlag[] = "--startup-child";

int startupChild(const QString &folder)
{
    NetworkHttpClient http;
    QtSettingsStore settings(folder + QStringLiteral("/settings.ini"));
    // Started after the HTTP client and the settings exist, so the figure covers the store's
    // constructor and not the launch of the process.
    QElapsedTimer timer;
    timer.start();
    MacRepeaterStore store(http, settings, AppConfig::defaults(), Console([](const QString &) {}),
                           folder + QStringLiteral("/repeaters.json"), folder + QStringLiteral("/custom-sources.json"));
    const qint64 nanoseconds = timer.nsecsElapsed();
    // The exit code 1 makes the parent discard the round.
    if (store.firstRun() || store.repeaters().isEmpty())
        return 1;
    std::printf("%lld\n", static_cast<long long>(nanoseconds));
    return 0;
}

void storeStartupFreshProcessBench(benchmark::State &state)
{
    QTemporaryDir folder;
    if (const auto error = AtomicFile::write(folder.filePath(QStringLiteral("repeaters.json")),
                                             RepeaterCacheForm::writeCache(generatedCache()))) {
        state.SkipWithError(qPrintable(*error));
        return;
    }
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildFlag), folder.path()});
        bool measured = false;
        // A child that runs past two minutes, exits with another code than 0 or prints something
        // that is no number leaves `measured` false.
        const qint64 nanoseconds = child.waitForFinished(120000) && child.exitCode() == 0
                                       ? child.readAllStandardOutput().trimmed().toLongLong(&measured)
                                       : 0;
        if (!measured) {
            state.SkipWithError("the start-up process failed");
            break;
        }
        // The library expects seconds: 250,000,000 ns become 0.25.
        state.SetIterationTime(double(nanoseconds) / 1e9);
    }
}

} // namespace

BENCHMARK(storeStartupFreshProcessBench)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(storeStartupBench)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char **argv)
{
    keepFreedMemoryForReuse();
    QCoreApplication application(argc, argv);
    // Checked before runBenchmarks(), which would refuse the child's flag as an unrecognized
    // argument.
    if (argc == 3 && std::strcmp(argv[1], kChildFlag) == 0)
        return startupChild(QString::fromLocal8Bit(argv[2]));
    return runBenchmarks(argc, argv);
}
