#pragma once

#include <QObject>

class MapWidget;
class QAbstractItemView;

// Writes the instants of the map's first painted frame, of its first frame with pins and of the
// repeater list's first frame with rows to standard output, as "first-frame <ns>",
// "first-pins <ns>" and "first-rows <ns>" in steady-clock nanoseconds,
// when the environment variable VANTORO_REPORT_STARTUP is set. The start-up benchmark reads
// them; without the variable nothing is watched.
class StartupReport : public QObject
{
    Q_OBJECT
public:
    static bool requested();

    StartupReport(MapWidget *map, QAbstractItemView *list, QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MapWidget *m_map;
    QAbstractItemView *m_list;
    bool m_frameReported = false;
};
