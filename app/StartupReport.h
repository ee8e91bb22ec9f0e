#pragma once

#include <QObject>

class MapWidget;

// Writes the instants of the map's first painted frame and of its first frame with pins to
// standard output, as "first-frame <ns>" and "first-pins <ns>" in steady-clock nanoseconds,
// when the environment variable VANTORO_REPORT_STARTUP is set. The start-up benchmark reads
// them; without the variable nothing is watched.
class StartupReport : public QObject
{
    Q_OBJECT
public:
    static bool requested();

    explicit StartupReport(MapWidget *map, QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MapWidget *m_map;
    bool m_frameReported = false;
};
