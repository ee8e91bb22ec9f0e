#include "core/AppConfig.h"
#include "core/ServiceEndpoints.h"
#include "core/Utf8Text.h"
#include "platform/HttpFailure.h"
#include "sources/CustomRepeaterSources.h"
#include "sources/CustomSourceListFile.h"
#include "sources/RepeaterCSV.h"
#include "support/BenchMain.h"
#include "support/RepeaterGenerator.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

namespace {

// Four sources of 25,000 repeaters each: the list file is rewritten whole after every
// download, addition and removal, and read once at start.
constexpr int kSources = 4;
constexpr qsizetype kRowsPerSource = 25'000;

const QList<CustomRepeaterSource> &sources()
{
    static const QList<CustomRepeaterSource> list = [] {
        const QString text = *Utf8Text::decode(RepeaterGenerator().gmrsCsv(kRowsPerSource));
        const ServiceEndpoints endpoints(QStringLiteral("dovrel.com"));
        QList<CustomRepeaterSource> result;
        for (int i = 0; i < kSources; ++i) {
            const QUuid id = QUuid::createUuid();
            result.append(CustomRepeaterSource{id, QUrl(QStringLiteral("https://example.com/lists/%1.csv").arg(i)),
                                               parseRepeaterCSV(text, CustomRepeaterSources::sourceKey(id), endpoints),
                                               752000000.5 + i});
        }
        return result;
    }();
    return list;
}

const QByteArray &listBytes()
{
    static const QByteArray bytes = CustomSourceListFile::write(sources());
    return bytes;
}

void writeListFileBench(benchmark::State &state)
{
    for (auto _ : state) {
        QByteArray bytes = CustomSourceListFile::write(sources());
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.SetBytesProcessed(state.iterations() * listBytes().size());
    state.counters["repeaters"] = double(kSources * kRowsPerSource);
}

void readListFileBench(benchmark::State &state)
{
    for (auto _ : state) {
        auto list = CustomSourceListFile::read(listBytes());
        if (!list || list->size() != kSources) {
            state.SkipWithError("the written list did not read back");
            break;
        }
        benchmark::DoNotOptimize(list->constData());
    }
    state.SetBytesProcessed(state.iterations() * listBytes().size());
    state.counters["repeaters"] = double(kSources * kRowsPerSource);
}

// One source made from a 19 MB CSV (the largest a download may bring is 20,000,000 bytes):
// the list file that every start reads.
const QByteArray &largeSourceListBytes()
{
    static const QByteArray bytes = [] {
        QByteArray csv;
        for (qsizetype rows = 130'000; csv.size() < 19'000'000; rows += 2'000)
            csv = RepeaterGenerator().gmrsCsv(rows);
        const QUuid id = QUuid::createUuid();
        const ServiceEndpoints endpoints(QStringLiteral("dovrel.com"));
        const QList<CustomRepeaterSource> list{CustomRepeaterSource{
            id, QUrl(QStringLiteral("https://example.com/lists/large.csv")),
            parseRepeaterCSV(*Utf8Text::decode(csv), CustomRepeaterSources::sourceKey(id), endpoints), 752000000.5}};
        return CustomSourceListFile::write(list);
    }();
    return bytes;
}

void readLargeSourceListBench(benchmark::State &state)
{
    const QByteArray &bytes = largeSourceListBytes();
    qsizetype repeaters = 0;
    for (auto _ : state) {
        auto list = CustomSourceListFile::read(bytes);
        if (!list || list->size() != 1) {
            state.SkipWithError("the written list did not read back");
            break;
        }
        repeaters = list->first().repeaters.size();
        benchmark::DoNotOptimize(list->constData());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["repeaters"] = double(repeaters);
    state.counters["file MB"] = double(bytes.size()) / 1e6;
}

QCoro::Task<HttpResult> noDownloads(HttpRequest)
{
    co_return HttpFailure::badServerResponse();
}

// Ticks of the timer that watches the main thread's event loop.
constexpr int kTickMs = 5;

double mainThreadCpuMs()
{
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return double(time.tv_sec) * 1e3 + double(time.tv_nsec) / 1e6;
}

// A start with the large list on disk: the time until the list is in, and how long the main
// thread was held meanwhile: the constructor, and the longest piece of work between two turns
// of its event loop (the most CPU time the thread used between two ticks of a 5 ms timer, the
// last piece being the list's arrival). The gap between ticks is reported too; on a loaded
// machine it includes time the thread was not scheduled.
void startWithLargeSourceListBench(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString listFile = folder.filePath(QStringLiteral("custom-sources.json"));
    {
        QFile file(listFile);
        // Argument 0: an empty list, for comparison.
        const QByteArray bytes = state.range(0) == 0 ? QByteArray("[]") : largeSourceListBytes();
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            state.SkipWithError("the list file could not be written");
            return;
        }
    }
    double longestStallMs = 0;
    double longestConstructorMs = 0;
    double longestWorkMs = 0;
    qsizetype repeaters = 0;
    for (auto _ : state) {
        const double cpuBefore = mainThreadCpuMs();
        QElapsedTimer clock;
        clock.start();
        auto sources = std::make_unique<CustomRepeaterSources>(noDownloads, AppConfig::defaults(), listFile);
        longestConstructorMs = std::max(longestConstructorMs, clock.nsecsElapsed() / 1e6);

        QEventLoop loop;
        QObject::connect(sources.get(), &CustomRepeaterSources::loaded, &loop, &QEventLoop::quit);
        QTimer tick;
        tick.setInterval(kTickMs);
        qint64 lastTick = clock.nsecsElapsed();
        double lastCpu = mainThreadCpuMs();
        longestWorkMs = std::max(longestWorkMs, lastCpu - cpuBefore);
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            const double cpu = mainThreadCpuMs();
            longestWorkMs = std::max(longestWorkMs, cpu - lastCpu);
            lastCpu = cpu;
            const qint64 now = clock.nsecsElapsed();
            longestStallMs = std::max(longestStallMs, (now - lastTick) / 1e6 - kTickMs);
            lastTick = now;
        });
        tick.start();
        if (!sources->isLoaded())
            loop.exec();
        const qint64 now = clock.nsecsElapsed();
        longestStallMs = std::max(longestStallMs, (now - lastTick) / 1e6);
        state.SetIterationTime(now / 1e9);
        longestWorkMs = std::max(longestWorkMs, mainThreadCpuMs() - lastCpu);
        repeaters = sources->entries().value(0).repeaters.size();
        state.PauseTiming();
        sources.reset();
        // Objects deleted later may hold the last reference to this round's list; freeing it
        // belongs to this round, not to the next round's start.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["repeaters"] = double(repeaters);
    state.counters["file MB"] = double(QFileInfo(listFile).size()) / 1e6;
    state.counters["constructor ms"] = longestConstructorMs;
    state.counters["longest main-thread stall ms"] = longestStallMs;
    state.counters["longest main-thread work ms"] = longestWorkMs;
}

} // namespace

BENCHMARK(readLargeSourceListBench)->Unit(benchmark::kMillisecond);
BENCHMARK(startWithLargeSourceListBench)->Unit(benchmark::kMillisecond)->UseManualTime()->Arg(0)->Arg(1);
BENCHMARK(writeListFileBench)->Unit(benchmark::kMillisecond);
BENCHMARK(readListFileBench)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    keepFreedMemoryForReuse();
    QCoreApplication application(argc, argv);
    return runBenchmarks(argc, argv);
}
