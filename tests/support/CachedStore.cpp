/*
 * Prepares a repeater store for tests from a cache file and settings written to a temporary
 * folder. The constructor must write both before it builds the store that is handed them, and
 * settle() then runs the event loop until the loaded records have become a map set.
 */
#include "support/CachedStore.h"

#include "core/AppConfig.h"
#include "core/RepeaterCacheForm.h"
#include "platform/AtomicFile.h"
#include "store/RepeaterData.h"
#include "store/RepeaterSearchState.h"

#include <QTest>

namespace TestSupport {

CachedStore::CachedStore(const MacRepeaterList &records, const GeoCoordinate &center)
    : m_settings(std::make_unique<UserSettings>(m_folder.filePath(QStringLiteral("settings.ini"))))
{
    m_settings->setNumber(QStringLiteral("macLatitude"), center.latitude);
    m_settings->setNumber(QStringLiteral("macLongitude"), center.longitude);

    RepeaterCacheForm::RepeaterCache cache;
    // Counted in seconds from 2001, as in referenceSeconds(): 740000000 + 978307200 gives Unix
    // time 1718307200, 13 June 2024.
    cache.date = 740000000; // in 2024
    cache.sources = {{QStringLiteral("ham"), records}};
    const QString cacheFile = m_folder.filePath(QStringLiteral("Vantoro/repeaters.json"));
    if (const auto error = AtomicFile::write(cacheFile, RepeaterCacheForm::writeCache(cache)))
        qFatal("%s", qPrintable(*error));

    AppConfig config = AppConfig::defaults();
    config.serviceHost = QStringLiteral("127.0.0.1:9");
    m_store = std::make_unique<MacRepeaterStore>(m_http, *m_settings, config, Console([](const QString &) {}),
                                                 cacheFile, m_folder.filePath(QStringLiteral("Vantoro/custom.json")));
}

CachedStore::~CachedStore() = default;

bool CachedStore::settle(int timeoutMs)
{
    const MacRepeaterStore *store = m_store.get();
    // The revision test is needed because loading and filtering could both be false before a first
    // map set exists.
    return QTest::qWaitFor(
        [store] {
            return !store->data().loading() && store->search().mapRevision() > 0 && !store->search().filtering();
        },
        timeoutMs);
}

} // namespace TestSupport
