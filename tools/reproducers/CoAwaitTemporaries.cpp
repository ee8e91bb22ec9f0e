// Do temporaries in co_await expressions survive QCoro tasks compiled with GCC 12?
//
// Every pattern below builds temporaries with a destructor (a heap-owning object, so a second
// destruction is a double free under AddressSanitizer) inside a co_await expression. Each
// object also counts its constructions and destructions and checks that it is destroyed once.
//
//   g++-12 -std=c++20 -fcoroutines -g -O2 -fsanitize=address,undefined -fno-omit-frame-pointer \
//     -fPIC tools/reproducers/CoAwaitTemporaries.cpp -o /tmp/co-await-temporaries \
//     $(pkg-config --cflags --libs Qt6Core Qt6Concurrent) -lQCoro6Core \
//     -I/usr/include/qcoro6 -I/usr/include/qcoro6/qcoro -I/usr/include/qcoro6/QCoro
//   /tmp/co-await-temporaries
//
// Prints one line per pattern, and exits with 0 and "all destroyed once" when every temporary
// of every pattern is destroyed exactly once.

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <QCoroFuture>
#include <QCoroSignal>
#include <QCoroTask>
#include <QCoroTimer>
#include <QtConcurrent>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace {

int g_constructed = 0;
int g_destroyed = 0;
int g_faults = 0;

// Owns heap memory; a second destruction frees it twice.
struct Tracked {
    explicit Tracked(int value)
        : payload(std::make_unique<std::string>(std::to_string(value) + " with a text too long for SSO"))
        , alive(true)
    {
        ++g_constructed;
    }
    Tracked(const Tracked &other)
        : payload(std::make_unique<std::string>(*other.payload))
        , alive(true)
    {
        ++g_constructed;
    }
    Tracked(Tracked &&other) noexcept
        : payload(std::make_unique<std::string>(*other.payload))
        , alive(true)
    {
        ++g_constructed;
    }
    Tracked &operator=(const Tracked &) = delete;
    ~Tracked()
    {
        if (!alive) {
            ++g_faults;
            std::fprintf(stderr, "destroyed twice\n");
        }
        alive = false;
        ++g_destroyed;
    }
    int value() const { return std::stoi(*payload); }

    std::unique_ptr<std::string> payload;
    bool alive;
};

// An awaiter with a destructor of its own.
struct TrackedAwaiter {
    Tracked tracked{7};
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        QTimer::singleShot(0, [handle] { handle.resume(); });
    }
    int await_resume() const { return tracked.value(); }
};

QCoro::Task<int> later(Tracked tracked)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_return tracked.value();
}

QCoro::Task<QString> laterText(QString text)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_return text;
}

QCoro::Task<Tracked> laterTracked(int value)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_return Tracked(value);
}

// An awaitable whose operator co_await gives the awaiter with a destructor.
struct TrackedAwaitable {
    Tracked tracked{16};
    TrackedAwaiter operator co_await() const { return TrackedAwaiter{Tracked(tracked.value())}; }
};

TrackedAwaiter makeAwaiter()
{
    return TrackedAwaiter{};
}

TrackedAwaitable makeAwaitable()
{
    return TrackedAwaitable{};
}

int sum(const Tracked &a, int b)
{
    return a.value() + b;
}

QCoro::Task<int> forwarded(int value)
{
    co_return co_await later(Tracked(value));
}

struct Pair {
    int first;
    int second;
};

// One coroutine per pattern; each gives the sum of the values it awaited.
struct Pattern {
    const char *name;
    int expected;
    QCoro::Task<int> (*run)();
};

const Pattern kPatterns[] = {
    {"temporary argument of the awaited coroutine", 1,
     []() -> QCoro::Task<int> { co_return co_await later(Tracked(1)); }},
    {"temporary text built in the argument", 2,
     []() -> QCoro::Task<int> {
         const QString text = co_await laterText(QStringLiteral("a") + QString::number(2));
         co_return int(text.size());
     }},
    {"temporary beside the co_await in one full expression", 7,
     []() -> QCoro::Task<int> { co_return sum(Tracked(3), co_await later(Tracked(4))); }},
    {"co_await in both arms of a conditional", 11,
     []() -> QCoro::Task<int> {
         int total = 0;
         for (bool flag : {true, false})
             total += flag ? co_await later(Tracked(5)) : co_await later(Tracked(6));
         co_return total;
     }},
    {"braced temporary awaiter with a destructor", 7,
     []() -> QCoro::Task<int> { co_return co_await TrackedAwaiter{}; }},
    {"awaited result a temporary with a destructor", 8,
     []() -> QCoro::Task<int> { co_return (co_await laterTracked(8)).value(); }},
    {"co_return co_await of a coroutine given a temporary", 9,
     []() -> QCoro::Task<int> { co_return co_await forwarded(9); }},
    // In a std::initializer_list, as in `std::vector<int>{co_await a, co_await b}`, GCC 12
    // rejects the co_awaits at compile time ("array used as initializer").
    {"several co_awaits in one aggregate initialiser", 21,
     []() -> QCoro::Task<int> {
         const Pair values{co_await later(Tracked(10)), co_await later(Tracked(11))};
         co_return values.first + values.second;
     }},
    {"coroutine lambda called on a temporary", 12,
     []() -> QCoro::Task<int> {
         co_return co_await [](Tracked tracked) -> QCoro::Task<int> {
             co_await QCoro::sleepFor(std::chrono::milliseconds(0));
             co_return tracked.value();
         }(Tracked(12));
     }},
    {"QCoro signal awaiter as a temporary", 14,
     []() -> QCoro::Task<int> {
         QTimer timer;
         timer.setSingleShot(true);
         timer.start(0);
         co_await qCoro(&timer, &QTimer::timeout);
         co_return 14;
     }},
    {"future of a pool thread as a temporary", 15,
     []() -> QCoro::Task<int> { co_return (co_await QtConcurrent::run([] { return Tracked(15); })).value(); }},
    {"braced temporary awaitable, its operator co_await giving an awaiter", 16,
     []() -> QCoro::Task<int> { co_return co_await TrackedAwaitable{}; }},
    {"awaiter with a destructor returned by a function", 7,
     []() -> QCoro::Task<int> { co_return co_await makeAwaiter(); }},
    {"awaitable returned by a function, its operator co_await giving an awaiter", 16,
     []() -> QCoro::Task<int> { co_return co_await makeAwaitable(); }},
    {"temporary std::optional holding the argument", 13,
     []() -> QCoro::Task<int> { co_return co_await later(std::optional<Tracked>(std::in_place, 13).value()); }},
};

int runPattern(const Pattern &pattern)
{
    int total = 0;
    bool done = false;
    const auto run = [&]() -> QCoro::Task<> {
        total = co_await pattern.run();
        done = true;
        QCoreApplication::quit();
    };
    QCoro::Task<> running = run();
    if (!done)
        QCoreApplication::exec();
    // The pool's task lets go of a future's result only after the future has finished.
    QThreadPool::globalInstance()->waitForDone();
    const bool ok = done && total == pattern.expected && g_constructed == g_destroyed && g_faults == 0;
    std::printf("%s: result %d (expected %d), constructed %d, destroyed %d\n", ok ? "ok" : "FAULT", total,
                pattern.expected, g_constructed, g_destroyed);
    return ok ? 0 : 1;
}

} // namespace

// With a pattern's number: runs that pattern. Without: runs each in a process of its own (the
// sanitizer stops a process at its first fault) and prints one line per pattern.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = int(std::size(kPatterns));
    if (argc > 1) {
        const int index = std::atoi(argv[1]);
        return index >= 0 && index < count ? runPattern(kPatterns[index]) : 64;
    }
    int faults = 0;
    for (int index = 0; index < count; ++index) {
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::number(index)});
        child.waitForFinished(60000);
        const QByteArray output = child.readAll();
        const bool ok = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
        faults += ok ? 0 : 1;
        QByteArray why;
        if (!ok) {
            const qsizetype at = output.indexOf("ERROR: AddressSanitizer: ");
            why = at >= 0 ? output.mid(at + 25, output.indexOf(' ', at + 25) - at - 25) : output.trimmed();
        }
        std::printf("%-75s %s %s\n", kPatterns[index].name, ok ? "ok" : "FAULT", why.constData());
    }
    std::printf("%s\n", faults == 0 ? "all destroyed once" : "faults found");
    return faults == 0 ? 0 : 1;
}
