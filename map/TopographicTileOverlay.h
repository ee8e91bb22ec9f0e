#pragma once

#include "map/UrlTileOverlay.h"

// The topographic map of the tile provider: 256-point tiles for zoom levels 0 to 22 that
// replace the base map, requested with the protocol's cache rules and a 60 s time-out.
//
// The access token travels in the tile addresses (urlTemplate() holds it): it is never logged
// or shown, error texts never carry an address, and the tile cache keys leave it out.
class TopographicTileOverlay : public UrlTileOverlay
{
public:
    struct Provider {
        QString apiBase; // e.g. "https://api.example.com"
        QString account;
        QString style;
        QString accessToken; // secret

        // All four are needed to fetch tiles.
        bool isComplete() const
        {
            return !apiBase.isEmpty() && !account.isEmpty() && !style.isEmpty() && !accessToken.isEmpty();
        }
    };

    static constexpr int requestTimeoutMs = 60000;

    TopographicTileOverlay(TileSession &session, const Provider &provider, const QByteArray &userAgent);

    // apiBase + "/styles/v1/" + account + "/" + style + "/tiles/256/{z}/{x}/{y}?access_token=" +
    // token, with the parts percent-encoded.
    static QString templateFor(const Provider &provider);
    // "Vantoro-macOS/" + short version ("1.0" when there is none) + " (+" + project page + ")".
    static QByteArray userAgent(const QString &shortVersion, const QString &projectPage);
    // The provider's and OpenStreetMap's credits with their links (rich text).
    static QString providerAttribution();
};
