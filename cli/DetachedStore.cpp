/*
 * Sets up a store whose settings, cache and source files live in a temporary folder that goes away
 * with the object. The constructor reports no failure itself, so create builds the object first
 * and hands it out only after checking the folder and the HTTP client's trust setup.
 */
#include "cli/DetachedStore.h"

#include "cli/CliContext.h"

DetachedStore::DetachedStore(const CliContext &context, const std::optional<GeoCoordinate> &center)
    : m_http(context.config().caFile)
{
    m_settings = std::make_unique<UserSettings>(m_folder.filePath(QStringLiteral("settings.ini")));
    // The store checks the values it reads.
    if (const auto start = center ? center : UserSettings().mapCenter())
        m_settings->setMapCenter(*start);
    // The console callback holds a reference to context, so context must outlive the store. The
    // store is the last member and is destroyed first, before the settings, client and folder it
    // uses.
    m_store = std::make_unique<MacRepeaterStore>(
        m_http, *m_settings, context.config(), Console([&context](const QString &line) { context.error(line); }),
        m_folder.filePath(QStringLiteral("repeaters.json")), m_folder.filePath(QStringLiteral("custom-sources.json")));
}

std::unique_ptr<DetachedStore> DetachedStore::create(const CliContext &context,
                                                     const std::optional<GeoCoordinate> &center)
{
    std::unique_ptr<DetachedStore> session(new DetachedStore(context, center));
    if (!session->m_folder.isValid()) {
        context.error(QStringLiteral("Cannot create a temporary folder: %1").arg(session->m_folder.errorString()));
        return nullptr;
    }
    if (!session->m_http.trustError().isEmpty()) {
        context.error(session->m_http.trustError());
        return nullptr;
    }
    return session;
}
