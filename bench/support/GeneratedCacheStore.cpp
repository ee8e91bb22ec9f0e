/*
 * Writes a generated cache file, then opens a store on it and runs the event loop until the
 * store's search has settled, so that callers start from finished results.
 */
#include "support/GeneratedCacheStore.h"

#include "core/AppConfig.h"
#include "core/RepeaterCacheForm.h"
#include "platform/AtomicFile.h"
#include "support/RepeaterGenerator.h"

GeneratedCacheStore::GeneratedCacheStore(qsizetype count, std::uint64_t seed)
{
    const QString cacheFile = m_folder.filePath(QStringLiteral("Vantoro/repeaters.json"));
    RepeaterCacheForm::RepeaterCache cache;
    cache.date = 7.5e8;
    cache.sources[QStringLiteral("ham")] = RepeaterGenerator(seed).amateurRepeaters(count);
    if (const auto error = AtomicFile::write(cacheFile, RepeaterCacheForm::writeCache(cache)))
        qFatal("%s", qPrintable(*error));
    m_settings = std::make_unique<UserSettings>(m_folder.filePath(QStringLiteral("settings.ini")));
    // Set before the store exists, so that its first searches already include the off-air
    // repeaters.
    m_settings->setShowUnavailableRepeaters(true);
    AppConfig config = AppConfig::defaults();
    config.serviceHost = QStringLiteral("127.0.0.1:9");
    m_store = std::make_unique<MacRepeaterStore>(m_http, *m_settings, config, Console([](const QString &) {}),
                                                 cacheFile, m_folder.filePath(QStringLiteral("Vantoro/custom.json")));
    // A raised revision alone is not enough, as filtering may still be under way.
    waitFor([this] { return m_store->search().mapRevision() > 0 && !m_store->search().filtering(); });
}
