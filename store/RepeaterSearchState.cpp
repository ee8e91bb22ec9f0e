#include "store/RepeaterSearchState.h"

#include "core/RepeaterSearch.h"
#include "core/RepeaterSearchIndex.h"
#include "core/RepeaterSearchScheduler.h"
#include "platform/UserSettings.h"
#include "store/DiscardInBackground.h"
#include "store/RepeaterData.h"

#include <utility>

RepeaterSearchState::RepeaterSearchState(const RepeaterData &data, UserSettings &settings, QObject *parent)
    : QObject(parent)
    , m_data(data)
    , m_settings(settings)
    , m_searchScheduler(new RepeaterSearchScheduler(this))
    , m_mapSearchScheduler(new RepeaterSearchScheduler(this))
{}

RepeaterSearchState::~RepeaterSearchState() = default;

void RepeaterSearchState::setQuery(const QString &query)
{
    m_query = query;
    emit queryChanged();
    emit queryEdited();
    scheduleSearch(kSearchDelayNanoseconds);
}

SearchSnapshot RepeaterSearchState::searchSnapshot()
{
    // repeaters is only ever replaced, never changed in place: the index stays valid for as
    // long as it shares the list.
    if (!m_searchIndex || !m_searchIndex->records().isSharedWith(m_data.repeaters()))
        m_searchIndex = std::make_shared<const RepeaterSearchIndex>(m_data.repeaters());
    SearchSnapshot snapshot;
    snapshot.repeaters = m_searchIndex;
    snapshot.query = m_query;
    snapshot.center = m_center;
    snapshot.showAmateur = m_settings.showHamRepeaters();
    snapshot.showGMRS = m_settings.showGmrsRepeaters();
    snapshot.showUnavailable = m_settings.showUnavailableRepeaters();
    return snapshot;
}

void RepeaterSearchState::scheduleSearch(quint64 delayNanoseconds)
{
    const SearchSnapshot snapshot = searchSnapshot();

    // While a merge is still running, repeaters is older than dataRevision says. A map set
    // computed now would carry the new revision in its key, and the merge's own search would
    // then find the key unchanged and keep the old set; the map waits for that search.
    const bool repeatersCurrent = m_data.mergesApplied();
    const QString key = RepeaterSearch::mapFilterKey(m_data.dataRevision(), snapshot);
    if (repeatersCurrent && key != m_mapFilterKey) {
        m_mapFilterKey = key;
        m_mapSearchScheduler->schedule(
            delayNanoseconds,
            [snapshot](const CancellationCheck &isCancelled) {
                // A cancelled search's result is never applied.
                return RepeaterSearch::filterRepeaters(snapshot, FilterMode::map, isCancelled)
                    .value_or(RepeaterSelection());
            },
            [this](const RepeaterSearchOutcome &outcome) {
                if (!outcome.succeeded())
                    return;
                ++m_mapRevision;
                setMapRepeaters(outcome.repeaters());
            });
    }

    setFiltering(true);
    m_searchScheduler->schedule(
        delayNanoseconds,
        [snapshot](const CancellationCheck &isCancelled) {
            // Copied here rather than on the main thread: a text query can match most records.
            const auto found = RepeaterSearch::filterRepeaters(snapshot, FilterMode::list, isCancelled);
            return RepeaterSelection(found ? found->toList() : MacRepeaterList());
        },
        [this, query = snapshot.query](const RepeaterSearchOutcome &outcome) {
            if (outcome.succeeded())
                applyNearby(query, outcome.repeaters().toList());
            setFiltering(false);
        });
}

void RepeaterSearchState::applyNearby(const QString &query, const MacRepeaterList &nearby)
{
    // Observers are not woken for the same list again.
    if (nearby != m_nearby)
        setNearby(nearby);
    setAppliedQuery(query);
}

void RepeaterSearchState::setNearby(MacRepeaterList nearby)
{
    // A replaced list may hold the last references to many records.
    discardInBackground(std::exchange(m_nearby, std::move(nearby)));
    emit nearbyChanged();
}

void RepeaterSearchState::setMapRepeaters(RepeaterSelection repeaters)
{
    discardInBackground(std::exchange(m_mapRepeaters, std::move(repeaters)));
    emit mapRepeatersChanged();
}

void RepeaterSearchState::setAppliedQuery(const QString &query)
{
    m_appliedQuery = query;
    emit appliedQueryChanged();
}

void RepeaterSearchState::setFiltering(bool filtering)
{
    m_filtering = filtering;
    emit filteringChanged();
}
