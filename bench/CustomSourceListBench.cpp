#include "core/ServiceEndpoints.h"
#include "core/Utf8Text.h"
#include "sources/CustomRepeaterSources.h"
#include "sources/CustomSourceListFile.h"
#include "sources/RepeaterCSV.h"
#include "support/RepeaterGenerator.h"

#include <benchmark/benchmark.h>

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

} // namespace

BENCHMARK(readLargeSourceListBench)->Unit(benchmark::kMillisecond);
BENCHMARK(writeListFileBench)->Unit(benchmark::kMillisecond);
BENCHMARK(readListFileBench)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
