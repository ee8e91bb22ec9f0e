#include "core/ServiceEndpoints.h"
#include "core/Utf8Text.h"
#include "sources/CsvTokenizer.h"
#include "sources/RepeaterCSV.h"
#include "support/BenchMain.h"
#include "support/RepeaterGenerator.h"

#include <benchmark/benchmark.h>

namespace {

constexpr qsizetype kRows = 100'000;

const QByteArray &csvBytes()
{
    static const QByteArray bytes = RepeaterGenerator().gmrsCsv(kRows);
    return bytes;
}

const QString &csvText()
{
    static const QString text = *Utf8Text::decode(csvBytes());
    return text;
}

// Throughput is counted in bytes of the downloaded UTF-8 body. With `freeResult` off, the
// records of each round are freed outside the timed region, so
// that the figure is the parse alone; with it on, freeing is timed as well.
void parseRepeaterCsv(benchmark::State &state, bool freeResult)
{
    const QString &text = csvText();
    const ServiceEndpoints endpoints(QStringLiteral("dovrel.com"));
    const QString key = QStringLiteral("Colorado");
    for (auto _ : state) {
        MacRepeaterList repeaters = parseRepeaterCSV(text, key, endpoints);
        if (repeaters.size() != kRows) {
            state.SkipWithError("the generated text did not give every repeater");
            break;
        }
        benchmark::DoNotOptimize(repeaters.constData());
        if (!freeResult) {
            state.PauseTiming();
            repeaters = MacRepeaterList();
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(state.iterations() * csvBytes().size());
    state.counters["bytes/row"] = double(csvBytes().size()) / kRows;
}

void parseRepeaterCsvBench(benchmark::State &state)
{
    parseRepeaterCsv(state, false);
}

void parseAndFreeRepeaterCsvBench(benchmark::State &state)
{
    parseRepeaterCsv(state, true);
}

// The tokenizing share of the parse: every row and cell of the text, nothing built.
void tokenizerPassBench(benchmark::State &state)
{
    const QString &text = csvText();
    for (auto _ : state) {
        CsvTokenizer tokenizer(text);
        qsizetype cells = 0;
        while (tokenizer.readRow())
            cells += tokenizer.cells().size();
        benchmark::DoNotOptimize(cells);
    }
    state.SetBytesProcessed(state.iterations() * csvBytes().size());
}

void decodeUtf8Bench(benchmark::State &state)
{
    const QByteArray &bytes = csvBytes();
    for (auto _ : state) {
        const auto text = Utf8Text::decode(bytes);
        benchmark::DoNotOptimize(text->constData());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// A body with many non-ASCII cells: the decoder leaves its ASCII fast path and the
// tokenizer meets commas before letters of other scripts.
const QByteArray &internationalCsvBytes()
{
    static const QByteArray bytes = [] {
        QByteArray out = csvBytes();
        out.replace(",FM,", ",\xD0\xA4\xD0\x9C,"); // Cyrillic mode in every row
        out.replace("Seattle", "\xE6\x9D\xB1\xE4\xBA\xAC");
        out.replace("Denver", "Z\xC3\xBCrich");
        return out;
    }();
    return bytes;
}

void decodeAndParseInternationalBench(benchmark::State &state)
{
    const QByteArray &bytes = internationalCsvBytes();
    const ServiceEndpoints endpoints(QStringLiteral("dovrel.com"));
    const QString key = QStringLiteral("custom-6F9619FF-8B86-D011-B42D-00C04FC964FF");
    for (auto _ : state) {
        const auto text = Utf8Text::decode(bytes);
        const MacRepeaterList repeaters = parseRepeaterCSV(*text, key, endpoints);
        if (repeaters.size() != kRows) {
            state.SkipWithError("the generated text did not give every repeater");
            break;
        }
        benchmark::DoNotOptimize(repeaters.constData());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

// A body just under the 20,000,000-byte cap of a custom source, in the shapes that cost the
// reader most; each must be read (decoded and parsed) in well under a second.
void hostileCsvBench(benchmark::State &state)
{
    const auto shape = RepeaterGenerator::CsvShape(state.range(0));
    const QByteArray bytes = RepeaterGenerator::hostileCsv(shape, 19'999'000);
    const ServiceEndpoints endpoints(QStringLiteral("dovrel.com"));
    const QString key = QStringLiteral("custom-6F9619FF-8B86-D011-B42D-00C04FC964FF");
    for (auto _ : state) {
        const auto text = Utf8Text::decode(bytes);
        const MacRepeaterList repeaters = parseRepeaterCSV(*text, key, endpoints);
        benchmark::DoNotOptimize(repeaters.constData());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

} // namespace

BENCHMARK(hostileCsvBench)
    ->ArgName("shape")
    ->DenseRange(0, int(RepeaterGenerator::CsvShape::emptyLines))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(parseRepeaterCsvBench)->Unit(benchmark::kMillisecond);
BENCHMARK(parseAndFreeRepeaterCsvBench)->Unit(benchmark::kMillisecond);
BENCHMARK(tokenizerPassBench)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeUtf8Bench)->Unit(benchmark::kMillisecond);
BENCHMARK(decodeAndParseInternationalBench)->Unit(benchmark::kMillisecond);
VANTORO_BENCHMARK_MAIN()
