// Unpacking a full-size instruction archive, against zlib alone inflating the same
// entries: the checks, CRC-32 and file writes should add little to the inflation itself.

#include "instructions/InstructionArchive.h"
#include "support/BenchMain.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QList>
#include <QTemporaryDir>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Locates one member's raw deflate data inside the archive bytes, so that the zlib-only run can go
// straight to it without parsing any ZIP headers. Both sizes are in bytes, and the uncompressed
// one sets exactly how much output room inflation gets.
struct Entry {
    qint64 dataOffset = 0;
    qint64 compressedSize = 0;
    qint64 size = 0;
};

// The archive handed to the extractor, together with the index the zlib-only run uses. The entry
// offsets point into these very archive bytes, and the total is the uncompressed size, which both
// benchmarks report as bytes processed so that their rates compare.
struct Corpus {
    QByteArray archive;
    QList<Entry> entries;
    qint64 totalSize = 0;
};

// Writes the low byte first, as ZIP fields need on any host: 0x031E becomes the bytes 1E 03. Bits
// above the lowest 16 are dropped.
void append16(QByteArray &bytes, quint32 value)
{
    bytes.append(char(value & 0xFF));
    bytes.append(char((value >> 8) & 0xFF));
}

// The low half goes first, so 0x12345678 is stored as 78 56 34 12.
void append32(QByteArray &bytes, quint32 value)
{
    append16(bytes, value & 0xFFFF);
    append16(bytes, value >> 16);
}

// Compresses in a single call, which works because the output buffer is allocated at zlib's upper
// bound for this input and cut to the real length afterwards.
QByteArray deflateRaw(const QByteArray &content)
{
    z_stream stream{};
    // Negative window bits give a bare deflate stream without zlib's header and checksum, the form
    // ZIP members hold. The inflating side has to use the same setting.
    deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The bound depends on the stream's settings, so it is asked for only after initialisation.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(content.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(content.constData()));
    stream.avail_in = uInt(content.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// An instruction page: prose from a small vocabulary, a table of memory channels and an
// embedded screenshot (base64 of noise), so that deflate halves it, as with real pages
// that carry images.
QByteArray makePage(std::mt19937 &random, int number)
{
    static const char *const words[] = {
        "press",   "hold",    "MENU",  "dial", "to",       "select", "the",   "offset", "tone",      "squelch",
        "memory",  "channel", "enter", "save", "repeater", "shift",  "plus",  "minus",  "frequency", "power",
        "display", "key",     "lock",  "scan", "band",     "VFO",    "mode",  "step",   "CTCSS",     "DCS",
        "encode",  "decode",  "then",  "and",  "until",    "blinks", "twice", "for",    "each",      "setting"};
    // The distribution includes both ends, hence the minus one to stay inside the word table.
    std::uniform_int_distribution<int> word(0, int(std::size(words)) - 1);
    std::uniform_int_distribution<int> digit(0, 9);
    QByteArray page = "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Radio " +
                      QByteArray::number(number) +
                      "</title><link rel=\"stylesheet\" href=\"../site.css\"><script src=\"../base.data.js\">"
                      "</script></head>\n<body><h1>Programming radio " +
                      QByteArray::number(number) + "</h1>\n";
    for (int paragraph = 0; paragraph < 80; ++paragraph) {
        page += "<p>";
        for (int i = 0; i < 60; ++i) {
            page += words[word(random)];
            page += ' ';
        }
        page += "</p>\n";
    }
    page += "<table>\n";
    for (int row = 0; row < 240; ++row) {
        // Each row holds a frequency from 140.000 to 149.990 and a tone from 0.5 to 99.5: digits
        // 6, 5 and 2 give 146.520, and 8 and 8 give 88.5.
        page += "<tr><td>" + QByteArray::number(row) + "</td><td>14" + QByteArray::number(digit(random)) + '.' +
                QByteArray::number(digit(random)) + QByteArray::number(digit(random)) + "0</td><td>" +
                QByteArray::number(digit(random) * 10 + digit(random)) + ".5</td></tr>\n";
    }
    page += "</table>\n<img alt=\"keypad\" src=\"data:image/png;base64,";
    // Random bytes leave deflate no repeats to find. As base64 the 26,000 bytes become 34,668
    // characters carrying 6 bits each, so this part can shrink only to about three quarters.
    QByteArray noise(26000, Qt::Uninitialized);
    for (char &byte : noise)
        byte = char(random());
    page += noise.toBase64();
    page += "\">\n</body></html>\n";
    return page;
}

// Builds the ZIP in memory: each member's local header, name and data go straight into the
// archive, while the matching directory records collect in a second buffer that is appended once
// all members are in.
Corpus buildCorpus()
{
    Corpus corpus;
    // The fixed seed makes every run of the same build work on the same pages. One generator is
    // passed through all pages, so each page continues the sequence and differs from the others.
    std::mt19937 random(2024);
    QByteArray central;
    int count = 0;
    const auto add = [&](const QByteArray &name, const QByteArray &content) {
        const QByteArray data = deflateRaw(content);
        const quint32 crc = quint32(crc32_z(0, reinterpret_cast<const Bytef *>(content.constData()), content.size()));
        // Taken before the local header is written, because the directory record must point at the
        // header and not at the data.
        const quint32 offset = quint32(corpus.archive.size());
        QByteArray &a = corpus.archive;
        a.append("PK\x03\x04", 4);
        append16(a, 20);
        append16(a, 0);
        append16(a, 8);
        append32(a, 0);
        append32(a, crc);
        append32(a, quint32(data.size()));
        append32(a, quint32(content.size()));
        append16(a, quint32(name.size()));
        append16(a, 0);
        a.append(name);
        // Must stand between appending the name and appending the data, when the archive's size is
        // exactly where the data begins. For the first member that is 30 header bytes plus the 10
        // of "index.html", so offset 40.
        corpus.entries.append({a.size(), data.size(), content.size()});
        a.append(data);
        central.append("PK\x01\x02", 4);
        append16(central, 0x031E);
        append16(central, 20);
        append16(central, 0);
        append16(central, 8);
        append32(central, 0);
        append32(central, crc);
        append32(central, quint32(data.size()));
        append32(central, quint32(content.size()));
        append16(central, quint32(name.size()));
        append32(central, 0); // extra and comment lengths
        append32(central, 0); // disk, internal attributes
        // The upper half of the external attributes carries the Unix mode, here a regular file
        // with permissions 0644.
        append32(central, 0100644u << 16);
        append32(central, offset);
        central.append(name);
        corpus.totalSize += content.size();
        ++count;
    };
    add("index.html", makePage(random, 0));
    add("site.css", "body { font: 14px sans-serif; }\ntable { border-collapse: collapse; }\n");
    // Spreads the pages over twelve subfolders, 0 to 11, so extraction has to create directories
    // too: page 25 becomes radios/1/radio-25.html.
    for (int i = 1; i <= 500; ++i)
        add("radios/" + QByteArray::number(i % 12) + "/radio-" + QByteArray::number(i) + ".html", makePage(random, i));
    // Read before the directory is appended, since the closing record has to state where the
    // directory starts.
    const quint32 directoryOffset = quint32(corpus.archive.size());
    corpus.archive.append(central);
    corpus.archive.append("PK\x05\x06", 4);
    append32(corpus.archive, 0);
    // The count is written twice, for this disk and for the whole archive, which are the same in a
    // single-part file. With 502 members it fits the 16-bit field.
    append16(corpus.archive, quint32(count));
    append16(corpus.archive, quint32(count));
    append32(corpus.archive, quint32(central.size()));
    append32(corpus.archive, directoryOffset);
    append16(corpus.archive, 0);
    return corpus;
}

// Built on the first call and shared by all the benchmarks here. They call it before their timing
// loops, so the building is not measured.
const Corpus &corpus()
{
    static const Corpus built = buildCorpus();
    return built;
}

void BM_ExtractArchive(benchmark::State &state)
{
    const Corpus &data = corpus();
    for (auto _ : state) {
        // Each round unpacks into a new, empty folder. Creating it and deleting the unpacked files
        // are kept off the clock.
        state.PauseTiming();
        auto folder = std::make_unique<QTemporaryDir>();
        state.ResumeTiming();
        if (const auto failure = InstructionArchive::extractArchive(data.archive, folder->path())) {
            const std::string why = std::string(InstructionArchive::checkName(failure->check)) + ": " +
                                    failure->description.toStdString() + " (archive " +
                                    std::to_string(data.archive.size()) + " bytes, content " +
                                    std::to_string(data.totalSize) + " bytes)";
            state.SkipWithError(why.c_str());
            break;
        }
        state.PauseTiming();
        folder.reset();
        state.ResumeTiming();
    }
    // Counts uncompressed bytes, as the zlib-only benchmark does, so the two throughput figures
    // can be set side by side.
    state.SetBytesProcessed(state.iterations() * data.totalSize);
    state.counters["archive_MB"] = double(data.archive.size()) / 1e6;
    state.counters["content_MB"] = double(data.totalSize) / 1e6;
}

// zlib alone: every entry inflated in one call into one reused buffer.
class ZlibAlone
{
public:
    explicit ZlibAlone(const Corpus &data)
        : m_data(data)
    {
        // Starts at 1 so that the buffer has a first element even when there are no entries or all
        // are empty.
        qint64 largest = 1;
        for (const Entry &entry : data.entries)
            largest = qMax(largest, entry.size);
        m_buffer = std::make_unique_for_overwrite<Bytef[]>(size_t(largest));
        inflateInit2(&m_stream, -MAX_WBITS);
    }
    // The stream owns memory that the destructor releases, so a copy would end up sharing and
    // releasing the same state.
    ZlibAlone(const ZlibAlone &) = delete;
    ZlibAlone &operator=(const ZlibAlone &) = delete;
    ~ZlibAlone() { inflateEnd(&m_stream); }

    // Returns false at the first entry that does not end cleanly. Each entry overwrites the one
    // before it in the buffer, and no CRC is compared, so this is the bare cost of inflation.
    bool inflateAll()
    {
        const auto *bytes = reinterpret_cast<const Bytef *>(m_data.archive.constData());
        for (const Entry &entry : m_data.entries) {
            // Resetting keeps the memory zlib has already allocated, so the loop measures
            // inflation and not setup.
            inflateReset(&m_stream);
            m_stream.next_in = const_cast<Bytef *>(bytes + entry.dataOffset);
            m_stream.avail_in = uInt(entry.compressedSize);
            m_stream.next_out = m_buffer.get();
            m_stream.avail_out = uInt(entry.size);
            // With the whole input and exactly enough output room supplied, one call must reach
            // the end of the stream; any other result means the data or the recorded sizes do not
            // match.
            if (inflate(&m_stream, Z_FINISH) != Z_STREAM_END)
                return false;
            benchmark::DoNotOptimize(m_buffer[0]);
        }
        return true;
    }

private:
    // Held by reference, so the corpus must outlive this object; the static one does.
    const Corpus &m_data;
    std::unique_ptr<Bytef[]> m_buffer;
    // Zeroed because inflateInit2 reads the allocator fields, where null selects zlib's defaults.
    z_stream m_stream{};
};

void BM_ZlibInflateOnly(benchmark::State &state)
{
    const Corpus &data = corpus();
    ZlibAlone zlib(data);
    for (auto _ : state) {
        if (!zlib.inflateAll()) {
            state.SkipWithError("inflate failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * data.totalSize);
}

// Both in turn within each iteration, so that a machine whose load changes over the run
// slows both alike; reports the median of the per-iteration speed ratios.
void BM_PairedRatio(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    const Corpus &data = corpus();
    ZlibAlone zlib(data);
    std::vector<double> ratios;
    for (auto _ : state) {
        auto folder = std::make_unique<QTemporaryDir>();
        const auto start = Clock::now();
        const bool inflated = zlib.inflateAll();
        const auto middle = Clock::now();
        const auto failure = InstructionArchive::extractArchive(data.archive, folder->path());
        const auto end = Clock::now();
        // Deleting the folder comes after the last clock reading, so it counts towards neither
        // time.
        folder.reset();
        if (!inflated || failure) {
            state.SkipWithError("unpacking failed");
            break;
        }
        const std::chrono::duration<double> zlibTime = middle - start;
        const std::chrono::duration<double> extractTime = end - middle;
        state.SetIterationTime(extractTime.count());
        // Zlib's time over extraction's, so higher is better for extraction: 40 ms against 50 ms
        // gives 0.8, reported as 80.
        ratios.push_back(zlibTime / extractTime);
    }
    if (!ratios.empty()) {
        std::sort(ratios.begin(), ratios.end());
        // With 20 ratios this takes index 10, the upper of the two middle values.
        state.counters["speed_pct"] = 100.0 * ratios[ratios.size() / 2];
    }
}

// Real time is what the user waits for; CPU time (of every thread) is the work done.
BENCHMARK(BM_ExtractArchive)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(3);
BENCHMARK(BM_ZlibInflateOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(3);
// The fixed iteration count sets how many ratios the median is drawn from.
BENCHMARK(BM_PairedRatio)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// Prints the console report, then extraction speed as a share of zlib's alone.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // One plain run, or the median of repetitions.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if ((run.run_type == Run::RT_Iteration || median) && !run.error_occurred) {
                // Keyed by the bare function name, without the suffixes that options such as real
                // time add to the printed name, so the lookups at the end can use it. With
                // repetitions, the median arrives after the single runs and replaces their values.
                m_times[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
                if (const auto ratio = run.counters.find("speed_pct"); ratio != run.counters.end())
                    m_pairedRatio = ratio->second.value;
            }
        }
    }

    // Compares the two benchmarks only if both left a result, since a filter may have skipped one.
    // For example, 160 ms for zlib and 200 ms for extraction print 80.0 %, and CPU times of 200
    // and 220 ms print 10.0 % above.
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto extract = m_times.find("BM_ExtractArchive");
        const auto inflate = m_times.find("BM_ZlibInflateOnly");
        if (extract != m_times.end() && inflate != m_times.end())
            std::printf("Extraction runs at %.1f %% of zlib-alone speed in real time (target: at least 80 %%);\n"
                        "its CPU time on all threads is %.1f %% above zlib's alone.\n",
                        100.0 * inflate->second.first / extract->second.first,
                        100.0 * (extract->second.second / inflate->second.second - 1));
        if (m_pairedRatio > 0)
            std::printf("Paired runs: extraction at %.1f %% of zlib-alone speed (median).\n", m_pairedRatio);
    }

private:
    std::map<std::string, std::pair<double, double>> m_times; // real and CPU time
    // Zero means that no paired result was reported, and the last line is then left out.
    double m_pairedRatio = 0;
};

} // namespace

int main(int argc, char **argv)
{
    RatioReporter reporter;
    return runBenchmarks(argc, argv, &reporter);
}
