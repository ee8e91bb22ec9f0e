#include "core/RepeaterCacheForm.h"
#include "platform/AtomicFile.h"
#include "support/BenchMain.h"
#include "support/RepeaterGenerator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>

// Start-up of the real program as a fresh process on the offscreen platform, timed from the
// moment it is started: its first painted frame with an empty data folder and with a
// 100,000-repeater offline cache, and its first frame with pins from that cache. The program
// reports these instants on standard output when VANTORO_REPORT_STARTUP is set.
namespace {

constexpr qsizetype kRepeaters = 100'000;
constexpr int kTimeoutMs = 60'000;

qint64 steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A home of its own with, when asked, the generated cache in the data folder.
struct ProgramHome {
    QTemporaryDir folder;

    bool prepare(bool withCache)
    {
        if (!folder.isValid())
            return false;
        for (const char *name : {"data/Vantoro", "config", "cache", "runtime", "tmp"})
            QDir(folder.path()).mkpath(QString::fromLatin1(name));
        // Qt insists on a private runtime folder and warns on every start otherwise.
        QFile::setPermissions(folder.path() + QStringLiteral("/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (!withCache)
            return true;
        RepeaterCacheForm::RepeaterCache cache;
        cache.date = 7.5e8;
        const MacRepeaterList repeaters = RepeaterGenerator(1).amateurRepeaters(kRepeaters);
        cache.sources[QStringLiteral("ham")] = repeaters;
        // The map opens where the generated repeaters are, so that pins are in view.
        QSettings settings(folder.filePath(QStringLiteral("config/Vantoro/Vantoro.conf")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("macLatitude"), repeaters.first().latitude);
        settings.setValue(QStringLiteral("macLongitude"), repeaters.first().longitude);
        settings.sync();
        return !AtomicFile::write(folder.filePath(QStringLiteral("data/Vantoro/repeaters.json")),
                                  RepeaterCacheForm::writeCache(cache));
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = folder.path();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
        // Nothing leaves the machine: the service and the tiles answer from a closed port.
        const QString closed = QStringLiteral("127.0.0.1:9");
        env.insert(QStringLiteral("VANTORO_SERVICE_HOST"), closed);
        for (const char *name : {"VANTORO_TILES_STANDARD", "VANTORO_TILES_SATELLITE", "VANTORO_TILES_OPEN_TOPO"})
            env.insert(QString::fromLatin1(name), QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
        env.insert(QStringLiteral("VANTORO_REPORT_STARTUP"), QStringLiteral("1"));
        return env;
    }
};

struct StartupInstants {
    double firstFrameMs = 0;
    std::optional<double> firstPinsMs;
    std::optional<double> firstRowsMs;
};

// Starts the program, waits for the reports asked for and ends it. Nothing when it did not
// report in time.
std::optional<StartupInstants> runProgram(const ProgramHome &home, bool waitForPins)
{
    QProcess program;
    program.setProcessEnvironment(home.environment());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 started = steadyNanoseconds();
    program.start(QStringLiteral(VANTORO_PROGRAM_PATH), {});
    std::optional<double> frame;
    std::optional<double> pins;
    std::optional<double> rows;
    QByteArray pending;
    while ((!frame || (waitForPins && (!pins || !rows))) && program.waitForReadyRead(kTimeoutMs)) {
        pending += program.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QList<QByteArray> words = pending.left(end).split(' ');
            pending.remove(0, end + 1);
            if (words.size() != 2)
                continue;
            const double ms = double(words[1].toLongLong() - started) / 1e6;
            if (words[0] == "first-frame")
                frame = ms;
            else if (words[0] == "first-pins")
                pins = ms;
            else if (words[0] == "first-rows")
                rows = ms;
        }
    }
    program.kill();
    program.waitForFinished(kTimeoutMs);
    if (!frame || (waitForPins && (!pins || !rows)))
        return std::nullopt;
    return StartupInstants{*frame, pins, rows};
}

void startupBench(benchmark::State &state, bool withCache, bool measurePins)
{
    ProgramHome home;
    if (!home.prepare(withCache)) {
        state.SkipWithError("could not prepare the data folder");
        return;
    }
    double pinsAfterFrame = 0;
    double rowsAfterFrame = 0;
    for (auto _ : state) {
        const auto instants = runProgram(home, measurePins);
        if (!instants) {
            state.SkipWithError("the program did not report its start-up");
            return;
        }
        // With the cache: the later of the pins and the list rows, the moment the data is seen.
        const double seen =
            measurePins ? std::max(*instants->firstPinsMs, *instants->firstRowsMs) : instants->firstFrameMs;
        state.SetIterationTime(seen / 1e3);
        if (measurePins) {
            pinsAfterFrame = *instants->firstPinsMs - instants->firstFrameMs;
            rowsAfterFrame = *instants->firstRowsMs - instants->firstFrameMs;
        }
    }
    if (measurePins) {
        state.counters["pins_after_frame_ms"] = pinsAfterFrame;
        state.counters["rows_after_frame_ms"] = rowsAfterFrame;
    }
}

void firstFrameEmptyFolder(benchmark::State &state)
{
    startupBench(state, false, false);
}

void firstFrameWithCache(benchmark::State &state)
{
    startupBench(state, true, false);
}

void firstPinsWithCache(benchmark::State &state)
{
    startupBench(state, true, true);
}

// Medians of several fresh starts; targets: the frame with the cache within 10 % of the empty
// folder's, pins at most 400 ms after that frame.
BENCHMARK(firstFrameEmptyFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);
BENCHMARK(firstFrameWithCache)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);
BENCHMARK(firstPinsWithCache)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
