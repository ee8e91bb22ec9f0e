#include "app/MainWindow.h"
#include "core/MemoryReuse.h"
#include "map/view/RepeaterMap.h"
#include "store/MacRepeaterStore.h"
#include "store/MapPlace.h"
#include "store/RepeaterData.h"
#include "store/RepeaterSearchState.h"
#include "store/NearbyListModel.h"
#include "store/NearbySelectionSync.h"
#include "support/BenchMain.h"
#include "support/GeneratedCacheStore.h"
#include "support/RepeaterGenerator.h"
#include "ui/main/LeftPane.h"
#include "ui/main/RepeaterListView.h"

#include <QApplication>
#include <QImage>
#include <QItemSelectionModel>
#include <QPainter>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <ctime>

// The repeater list with 100,000 repeaters: a keystroke in the search field to the list
// painted, one scroll frame, and a row selected to the map centred on it. The "CPU" column is
// the main thread's time; searches run on workers.
namespace {

constexpr qsizetype kRepeaters = 100'000;

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

template <typename Done> void waitFor(Done done)
{
    GeneratedCacheStore::waitFor(done);
}

// The main window on an offline cache of generated repeaters, shown offscreen.
class Scene
{
    GeneratedCacheStore m_cached{kRepeaters};

public:
    MacRepeaterStore *store = &m_cached.store();
    std::unique_ptr<MainWindow> window;
    // Main-thread time spent on the store's nearby list reaching the window.
    double nearbyCpuSeconds = 0;

    Scene()
    {
        // Around the window's own handling of a new list: connected before and after it.
        auto started = std::make_shared<double>(0);
        QObject::connect(&store->search(), &RepeaterSearchState::nearbyChanged, [started] { *started = threadCpuSeconds(); });
        window = std::make_unique<MainWindow>(*store, m_cached.settings());
        QObject::connect(&store->search(), &RepeaterSearchState::nearbyChanged,
                         [this, started] { nearbyCpuSeconds += threadCpuSeconds() - *started; });
        window->resize(1280, 800);
        window->show();
        QCoreApplication::processEvents();
    }

    QImage paintList() const
    {
        QWidget *viewport = window->leftPane()->listView()->viewport();
        QImage image(viewport->size() * viewport->devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(viewport->devicePixelRatio());
        viewport->render(&image);
        return image;
    }
};

Scene &scene()
{
    static Scene instance;
    return instance;
}

// Typing: the query changes, the search runs on its worker after the typing pause, the new
// list reaches the window and the list is painted. The second query narrows the first one's
// list, as typing a further character does. Counted: the main thread's time in the query
// setter, in the window's handling of the new list, and in painting the list (the map's own
// update for the same query is CoordinatorBench's).
void BM_KeystrokeToListPainted(benchmark::State &state)
{
    Scene &s = scene();
    const QStringList queries{QStringLiteral("FM"), QStringLiteral("FM W")};
    qsizetype rows = 0;
    int round = 0;
    for (auto _ : state) {
        const QString &query = queries.at(round++ % queries.size());
        const double typing = threadCpuSeconds();
        s.store->search().setQuery(query);
        double spent = threadCpuSeconds() - typing;
        s.nearbyCpuSeconds = 0;
        waitFor([&] { return s.store->search().appliedQuery() == query && !s.store->search().filtering(); });
        spent += s.nearbyCpuSeconds;
        const double painting = threadCpuSeconds();
        benchmark::DoNotOptimize(s.paintList());
        spent += threadCpuSeconds() - painting;
        state.SetIterationTime(spent);
        rows = std::max(rows, s.store->search().nearby().size());
    }
    s.store->search().setQuery(QString());
    waitFor([&] { return s.store->search().appliedQuery().isEmpty() && !s.store->search().filtering(); });
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_KeystrokeToListPainted)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

// The model's share alone: a recomputed list of 100,000 rows applied to the view with a
// selection to carry along, narrowed and widened in turn.
void BM_ApplyRecomputedList(benchmark::State &state)
{
    const MacRepeaterList all = RepeaterGenerator(11).amateurRepeaters(kRepeaters);
    MacRepeaterList reversed(all.crbegin(), all.crend());
    NearbyListModel model;
    std::optional<QString> selected;
    NearbySelectionSync sync(model, [&](const std::optional<QString> &id) { selected = id; });
    RepeaterListView view;
    view.setModel(&model);
    view.setSelectionModel(sync.selectionModel());
    view.resize(330, 700);
    view.show();
    model.setRepeaters(all);
    sync.selectedIDChanged(all.at(kRepeaters / 2).id);
    int round = 0;
    for (auto _ : state) {
        model.setRepeaters(round++ % 2 ? all : reversed);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ApplyRecomputedList)->Unit(benchmark::kMillisecond);

// One frame of scrolling through 100,000 rows: the scroll step and the paint of the list.
void BM_ScrollFrame(benchmark::State &state)
{
    const MacRepeaterList all = RepeaterGenerator(11).amateurRepeaters(kRepeaters);
    NearbyListModel model;
    model.setRepeaters(all);
    RepeaterListView view;
    view.setModel(&model);
    view.resize(330, 700);
    view.show();
    QCoreApplication::processEvents();
    QScrollBar *bar = view.verticalScrollBar();
    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    int position = 0;
    for (auto _ : state) {
        position = (position + 37) % bar->maximum();
        bar->setValue(position);
        view.viewport()->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_ScrollFrame)->Unit(benchmark::kMillisecond);

// A row chosen in the list: the selection reaches the store, the window sends the map to the
// repeater, and the map takes the request (its animation is not counted).
void BM_SelectRowToMapCentred(benchmark::State &state)
{
    Scene &s = scene();
    s.store->search().setQuery(QStringLiteral("FM"));
    waitFor([&] { return s.store->search().appliedQuery() == QStringLiteral("FM") && !s.store->search().filtering(); });
    RepeaterListView *list = s.window->leftPane()->listView();
    const int rows = list->model()->rowCount();
    int row = 0;
    bool moved = false;
    QObject::connect(&s.store->place(), &MapPlace::destinationRequested, [&moved] { moved = true; });
    for (auto _ : state) {
        moved = false;
        row = (row + 7919) % rows;
        list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
        waitFor([&] { return moved; });
        benchmark::DoNotOptimize(s.window->repeaterMap()->grab());
    }
    s.store->search().setQuery(QString());
    waitFor([&] { return s.store->search().appliedQuery().isEmpty() && !s.store->search().filtering(); });
    state.counters["rows"] = rows;
}
BENCHMARK(BM_SelectRowToMapCentred)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

int main(int argc, char **argv)
{
    keepFreedMemoryForReuse();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
