/*
 * Watches paint events of the map and the list through one event filter and prints a timestamp for
 * each milestone. Each watch ends itself once its last milestone is printed, so later paints cost
 * nothing.
 */
#include "app/StartupReport.h"

#include "map/view/MapWidget.h"

#include <QAbstractItemView>
#include <QEvent>

#include <chrono>
#include <cstdio>

namespace {

void report(const char *instant)
{
    // The steady clock ignores wall-clock changes; its values only mean something when compared
    // with each other.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::printf("%s %lld\n", instant,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    // Output to a pipe is buffered in blocks, so without the flush a reader would get the line
    // late.
    std::fflush(stdout);
}

} // namespace

bool StartupReport::requested()
{
    return qEnvironmentVariableIsSet("VANTORO_REPORT_STARTUP");
}

StartupReport::StartupReport(MapWidget *map, QAbstractItemView *list, QObject *parent)
    : QObject(parent)
    , m_map(map)
    , m_list(list)
{
    m_map->installEventFilter(this);
    // An item view paints on its viewport, so the filter has to sit there and not on the list
    // itself.
    m_list->viewport()->installEventFilter(this);
}

bool StartupReport::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_map && event->type() == QEvent::Paint) {
        // The filter stays on the map until pins appear, so the flag keeps later empty frames from
        // being reported as first. If pins are there at the first paint, both lines are printed.
        if (!m_frameReported) {
            m_frameReported = true;
            report("first-frame");
        }
        // The pins present as the frame is painted are in it.
        if (!m_map->annotations().isEmpty()) {
            report("first-pins");
            m_map->removeEventFilter(this);
        }
    }
    // The rows present as the list is painted are in its frame.
    if (watched == m_list->viewport() && event->type() == QEvent::Paint && m_list->model() &&
        m_list->model()->rowCount() > 0) {
        report("first-rows");
        m_list->viewport()->removeEventFilter(this);
    }
    // The event is passed on, so the watched widget still paints.
    return QObject::eventFilter(watched, event);
}
