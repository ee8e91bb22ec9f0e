#include "core/AppConfig.h"
#include "core/RepeaterCacheForm.h"
#include "platform/AtomicFile.h"
#include "platform/NetworkHttpClient.h"
#include "platform/QtSettingsStore.h"
#include "store/MacRepeaterStore.h"
#include "support/BenchMain.h"
#include "support/RepeaterGenerator.h"
#include "tools/FakeDovrelService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

// How long the main thread stops answering during a refresh of a 100,000-repeater directory:
// a 5 ms timer on the main thread records how late it fires, before and after the directory's
// body has arrived. The fake service runs on a thread of its own so that its sending does
// not count against the store.
namespace {

constexpr qsizetype kAmateur = 100'000;
constexpr qsizetype kPerRepository = 5'000;
constexpr int kTickMs = 5;

// The fake service on its own event loop.
class ServiceThread : public QThread
{
public:
    ServiceThread(QByteArray directory, QByteArray csv)
        : m_directory(std::move(directory))
        , m_csv(std::move(csv))
    {}

    ~ServiceThread() override
    {
        quit();
        wait();
    }

    // Blocks until the service listens. Empty on success.
    QString launch()
    {
        // Below every thread of the program, so that the service's sending (encrypting a
        // 55 MB body) never takes a processor the program's own threads are waiting for.
        start(QThread::IdlePriority);
        m_ready.acquire();
        return m_error;
    }

    QString host;
    QString caFile;

protected:
    void run() override
    {
        FakeDovrelService service;
        m_error = service.start();
        host = service.hostAndPort();
        caFile = service.caCertificatePath();
        service.setReply(QStringLiteral("/api/repeaters/v1"), FakeReply::ok(m_directory, "application/json"));
        service.setReply(QStringLiteral("/api/repeaters/v1/repo"),
                         FakeReply::ok(QStringLiteral("{\"GMRS East\": \"%1\", \"gmrs-west\": \"%2\"}")
                                           .arg(service.url(QStringLiteral("/csv/east.csv")).toString(),
                                                service.url(QStringLiteral("/csv/west.csv")).toString())
                                           .toUtf8()));
        service.setReply(QStringLiteral("/csv/east.csv"), FakeReply::ok(m_csv, "text/csv"));
        service.setReply(QStringLiteral("/csv/west.csv"), FakeReply::ok(m_csv, "text/csv"));
        m_ready.release();
        if (m_error.isEmpty())
            exec();
    }

private:
    QByteArray m_directory;
    QByteArray m_csv;
    QString m_error;
    QSemaphore m_ready;
};

// Records the largest delay of a periodic timer beyond its interval, separately before and
// after mark().
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTickMs);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    }

    void start()
    {
        m_longest = {0, 0};
        m_phase = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    // Counts the time since the last tick to the first phase and starts the second.
    void mark()
    {
        tick();
        m_phase = 1;
    }
    // The longest delays of both phases in milliseconds.
    std::pair<double, double> stop()
    {
        tick();
        m_timer.stop();
        return {double(m_longest[0]) / 1e6, double(m_longest[1]) / 1e6};
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest[m_phase] = std::max(m_longest[m_phase], now - m_last - qint64(kTickMs) * 1000000);
        m_last = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    std::array<qint64, 2> m_longest = {0, 0};
    int m_phase = 0;
};

// Passes requests on and marks the meter once the amateur directory's body has arrived, so
// that the HTTP client's receiving and the store's own steps are measured apart.
class MarkingClient : public HttpClient
{
public:
    MarkingClient(HttpClient &inner, StallMeter &meter)
        : m_inner(inner)
        , m_meter(meter)
    {}

    QCoro::Task<HttpResult> get(HttpRequest request) override
    {
        const bool directory = request.url.path() == u"/api/repeaters/v1";
        QCoro::Task<HttpResult> getting = m_inner.get(std::move(request));
        HttpResult result = co_await getting;
        if (directory)
            m_meter.mark();
        co_return result;
    }

private:
    HttpClient &m_inner;
    StallMeter &m_meter;
};

QCoro::Task<> refreshThenQuit(MacRepeaterStore &store, QEventLoop &loop)
{
    co_await store.refresh();
    loop.quit();
}

void refreshStallBench(benchmark::State &state)
{
    const QByteArray directory = RepeaterGenerator(7).amateurDirectory(kAmateur);
    ServiceThread service(directory, RepeaterGenerator(8).gmrsCsv(kPerRepository));
    if (const QString error = service.launch(); !error.isEmpty()) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    QTemporaryDir folder;
    // The data of an earlier refresh, replaced by this one.
    RepeaterCacheForm::RepeaterCache cache;
    cache.date = 7.5e8;
    cache.sources[QStringLiteral("ham")] = RepeaterGenerator(9).amateurRepeaters(kAmateur, service.host);
    const QString cacheFile = folder.filePath(QStringLiteral("repeaters.json"));
    const QByteArray cacheBytes = RepeaterCacheForm::writeCache(cache);

    NetworkHttpClient network(service.caFile);
    QtSettingsStore settings(folder.filePath(QStringLiteral("settings.ini")));
    AppConfig config = AppConfig::defaults();
    config.serviceHost = service.host;
    QStringList lines;
    StallMeter meter;
    MarkingClient http(network, meter);
    double longest = 0;
    double longestReceiving = 0;
    double longestStore = 0;
    double total = 0;

    for (auto _ : state) {
        state.PauseTiming();
        if (const auto error = AtomicFile::write(cacheFile, cacheBytes)) {
            state.SkipWithError(qPrintable(*error));
            break;
        }
        auto store = std::make_unique<MacRepeaterStore>(
            http, settings, config, Console([&lines](const QString &line) { lines.append(line); }), cacheFile,
            folder.filePath(QStringLiteral("custom-sources.json")));
        QEventLoop loop;
        state.ResumeTiming();

        meter.start();
        auto task = refreshThenQuit(*store, loop);
        loop.exec();
        const auto [receiving, storeSteps] = meter.stop();
        const double stall = std::max(receiving, storeSteps);

        state.PauseTiming();
        longest = std::max(longest, stall);
        longestReceiving = std::max(longestReceiving, receiving);
        longestStore = std::max(longestStore, storeSteps);
        total += stall;
        if (!lines.isEmpty() || store->repeaters().size() < kAmateur) {
            state.SkipWithError(qPrintable(QStringLiteral("the refresh failed: ") + lines.join(u' ')));
            break;
        }
        store.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longest;
    // Until the directory's body is in (request, transfer, the HTTP client's buffering).
    state.counters["receiving_ms"] = longestReceiving;
    // From then on: parsing, the other downloads, merging, writing the cache, freeing old data.
    state.counters["store_steps_ms"] = longestStore;
    state.counters["mean_stall_ms"] = state.iterations() ? total / double(state.iterations()) : 0;
    state.counters["directory_MB"] = double(directory.size()) / 1e6;
}

} // namespace

BENCHMARK(refreshStallBench)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char **argv)
{
    keepFreedMemoryForReuse();
    QCoreApplication application(argc, argv);
    return runBenchmarks(argc, argv);
}
