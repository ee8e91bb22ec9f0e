#pragma once

#include "core/GridLocator.h"
#include "core/MacRepeater.h"
#include "core/RepeaterSelection.h"

#include <QObject>
#include <QString>

#include <memory>

class RepeaterData;
class RepeaterSearchIndex;
class RepeaterSearchScheduler;
struct SearchSnapshot;
class UserSettings;

// The search the windows show: the search field's query, the nearby list and the map set
// computed from the repeater data around the map centre.
//
// Lives on the main thread. Searches run on the global thread pool with a snapshot of their
// inputs; only the newest one is applied. The data and the settings store must outlive it.
class RepeaterSearchState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(MacRepeaterList nearby READ nearby NOTIFY nearbyChanged)
    Q_PROPERTY(RepeaterSelection mapRepeaters READ mapRepeaters NOTIFY mapRepeatersChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QString appliedQuery READ appliedQuery NOTIFY appliedQueryChanged)
    Q_PROPERTY(bool filtering READ filtering NOTIFY filteringChanged)

public:
    // The pause after typing or a map move before the lists are computed again.
    static constexpr quint64 kSearchDelayNanoseconds = 350000000;

    RepeaterSearchState(const RepeaterData &data, UserSettings &settings, QObject *parent = nullptr);
    ~RepeaterSearchState() override;

    // ---- Published state (each setter and each internal assignment emits the change signal)
    const MacRepeaterList &nearby() const { return m_nearby; }
    const RepeaterSelection &mapRepeaters() const { return m_mapRepeaters; }
    const QString &query() const { return m_query; }
    // The search field's text: closes the place search (queryEdited) and searches again after
    // a pause of 0.35 s, so that typing starts one search.
    void setQuery(const QString &query);
    const QString &appliedQuery() const { return m_appliedQuery; }
    bool filtering() const { return m_filtering; }

    // ---- Other state
    // Raised by one each time mapRepeaters is replaced.
    qint64 mapRevision() const { return m_mapRevision; }
    // The inputs of the last map search.
    const QString &mapFilterKey() const { return m_mapFilterKey; }
    RepeaterSearchScheduler &searchScheduler() const { return *m_searchScheduler; }
    RepeaterSearchScheduler &mapSearchScheduler() const { return *m_mapSearchScheduler; }
    // The point the nearby list is measured from; the map place keeps it at the map centre.
    void setSearchCenter(const GeoCoordinate &center) { m_center = center; }

    // Starts the computations of nearby and mapRepeaters from the current state, after
    // `delayNanoseconds` (0 or 350,000,000). The map set is computed only when the data, the
    // show settings or the query changed since its last computation (mapFilterKey); filtering
    // is true until the newest nearby computation has been applied.
    void scheduleSearch(quint64 delayNanoseconds);

signals:
    void nearbyChanged();
    void mapRepeatersChanged();
    void queryChanged();
    void appliedQueryChanged();
    void filteringChanged();
    // setQuery was called, after queryChanged and before the search is scheduled.
    void queryEdited();

private:
    // What a search started now works on; the search index is prepared once per data change.
    SearchSnapshot searchSnapshot();
    void applyNearby(const QString &query, const MacRepeaterList &nearby);
    void setNearby(MacRepeaterList nearby);
    void setMapRepeaters(RepeaterSelection repeaters);
    void setAppliedQuery(const QString &query);
    void setFiltering(bool filtering);

    const RepeaterData &m_data;
    UserSettings &m_settings;
    GeoCoordinate m_center{};

    MacRepeaterList m_nearby;
    RepeaterSelection m_mapRepeaters;
    QString m_query;
    QString m_appliedQuery;
    bool m_filtering = false;

    qint64 m_mapRevision = 0;
    QString m_mapFilterKey;
    RepeaterSearchScheduler *m_searchScheduler = nullptr;
    RepeaterSearchScheduler *m_mapSearchScheduler = nullptr;
    std::shared_ptr<const RepeaterSearchIndex> m_searchIndex; // of the data's repeaters
};
