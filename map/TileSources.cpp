/*
 * Turns the configured address templates and credits into overlays for the base map and the
 * topographic map. The constructor copies the settings, so later changes to the configuration
 * don't reach this object. Each overlay is newly built and fetches through the session passed in,
 * which is not owned here.
 */
#include "map/TileSources.h"

#include "BuildConfig.h"
#include "core/AppConfig.h"
#include "map/UrlTileOverlay.h"

namespace {

// Deepest zoom levels the default sources serve.
constexpr int kStandardMaximumZ = 19;
constexpr int kSatelliteMaximumZ = 19;
constexpr int kOpenTopographicMaximumZ = 17;

} // namespace

// The User-Agent is built once and handed to the provider's overlay and the open ones alike.
TileSources::TileSources(TileSession &session, const AppConfig &config)
    : m_session(session)
    , m_provider{config.topoApiBase, config.topoAccount, config.topoStyle, config.topoToken}
    , m_userAgent(TopographicTileOverlay::userAgent(QString::fromLatin1(BuildConfig::shortVersion), config.projectPage))
    , m_standard(config.tilesStandard)
    , m_standardAttribution(config.tilesStandardAttribution)
    , m_satellite(config.tilesSatellite)
    , m_satelliteAttribution(config.tilesSatelliteAttribution)
    , m_openTopographic(config.tilesOpenTopo)
    , m_openTopographicAttribution(config.tilesOpenTopoAttribution)
{}

std::shared_ptr<TileOverlay> TileSources::baseOverlay(MapType type) const
{
    switch (type) {
    case MapType::satellite:
        return openOverlay(m_satellite, m_satelliteAttribution, kSatelliteMaximumZ, false);
    // Leaves the switch for the return below it, which also covers a value that matches no case.
    case MapType::standard:
        break;
    }
    return openOverlay(m_standard, m_standardAttribution, kStandardMaximumZ, false);
}

std::shared_ptr<TileOverlay> TileSources::topographicOverlay() const
{
    // The same test as usesTopographicProvider(), so that method tells which kind of overlay is
    // returned here.
    if (m_provider.isComplete())
        return std::make_shared<TopographicTileOverlay>(m_session, m_provider, m_userAgent);
    return openOverlay(m_openTopographic, m_openTopographicAttribution, kOpenTopographicMaximumZ, true);
}

std::shared_ptr<TileOverlay> TileSources::openOverlay(const QString &urlTemplate, const QString &attribution,
                                                      int maximumZ, bool topographic) const
{
    UrlTileOverlay::Settings settings;
    settings.urlTemplate = urlTemplate;
    // Configured credits are plain text.
    settings.attribution = attribution.toHtmlEscaped();
    settings.minimumZ = 0;
    settings.maximumZ = maximumZ;
    settings.canReplaceMapContent = true;
    settings.userAgent = m_userAgent;
    // The sources' own cache headers decide when a tile is fetched again; offline, the cached
    // copy is served (see TileSession).
    settings.cachePolicy = HttpRequest::CachePolicy::useProtocolCachePolicy;
    // The flag changes nothing but the time-out: 60 s for the topographic source, while base maps
    // keep the 20 s default of Settings.
    if (topographic)
        settings.timeoutMs = TopographicTileOverlay::requestTimeoutMs;
    return std::make_shared<UrlTileOverlay>(m_session, std::move(settings));
}
