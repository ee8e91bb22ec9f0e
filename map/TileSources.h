#pragma once

#include "map/MapType.h"
#include "map/TopographicTileOverlay.h"

#include <QByteArray>
#include <QString>

#include <memory>

struct AppConfig;
class TileOverlay;
class TileSession;

// The tile overlays of the map styles, built from the configuration: the base map for each map
// type and the topographic overlay. Without a complete topographic provider (an access token
// above all) the topographic style uses the open topographic source with its own attribution.
// Every overlay fetches through the one tile session, so they share its cache. Main thread only;
// the session must outlive this and every overlay it makes.
class TileSources
{
public:
    TileSources(TileSession &session, const AppConfig &config);

    // A new overlay on every call; overlays are cheap, the cache is the session's.
    std::shared_ptr<TileOverlay> baseOverlay(MapType type) const;
    std::shared_ptr<TileOverlay> topographicOverlay() const;

    // True: the topographic overlay is the provider's; false: the open source's.
    bool usesTopographicProvider() const { return m_provider.isComplete(); }
    // The User-Agent of every tile request.
    const QByteArray &userAgent() const { return m_userAgent; }

private:
    std::shared_ptr<TileOverlay> openOverlay(const QString &urlTemplate, const QString &attribution, int maximumZ,
                                             bool topographic) const;

    TileSession &m_session;
    TopographicTileOverlay::Provider m_provider;
    QByteArray m_userAgent;
    QString m_standard;
    QString m_standardAttribution;
    QString m_satellite;
    QString m_satelliteAttribution;
    QString m_openTopographic;
    QString m_openTopographicAttribution;
};
