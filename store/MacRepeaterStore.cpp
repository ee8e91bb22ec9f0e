#include "store/MacRepeaterStore.h"

#include "store/MapPlace.h"
#include "store/RepeaterData.h"
#include "store/RepeaterSearchState.h"

MacRepeaterStore::MacRepeaterStore(HttpClient &http, UserSettings &settings, const AppConfig &config, Console console,
                                   QString cacheFile, QString customSourcesFile, QObject *parent)
    : QObject(parent)
    , m_data(std::make_unique<RepeaterData>(http, settings, config, console, std::move(cacheFile),
                                            std::move(customSourcesFile)))
    , m_search(std::make_unique<RepeaterSearchState>(*m_data, settings))
    , m_place(std::make_unique<MapPlace>(http, settings, config, std::move(console), *m_search))
{
    // A merge may drop the selected repeater; the lists follow every merge at once.
    connect(m_data.get(), &RepeaterData::mergeApplied, this, [this] {
        m_place->keepSelectionWithin(m_data->repeaters());
        m_search->scheduleSearch(0);
    });
    connect(m_data.get(), &RepeaterData::refreshStarted, m_place.get(), &MapPlace::clearMessage);
    // The first search follows the start-up merge of the offline cache, which lands later.
}

MacRepeaterStore::~MacRepeaterStore() = default;
