/*
 * Sets up a UrlTileOverlay for the provider's tiles. The constructor passes the settings from
 * settingsFor() to the base class, which does the loading; the static functions build the
 * template, credits and User-Agent without needing an overlay.
 */
#include "map/TopographicTileOverlay.h"

namespace {

QString encoded(const QString &part)
{
    // Reserved characters are encoded too: "a/b" becomes "a%2Fb" and can't add a path segment, and
    // braces in a part can't pass for a placeholder.
    return QString::fromLatin1(QUrl::toPercentEncoding(part));
}

UrlTileOverlay::Settings settingsFor(const TopographicTileOverlay::Provider &provider, const QByteArray &userAgent)
{
    UrlTileOverlay::Settings settings;
    settings.urlTemplate = TopographicTileOverlay::templateFor(provider);
    settings.attribution = TopographicTileOverlay::providerAttribution();
    settings.minimumZ = 0;
    settings.maximumZ = 22;
    settings.canReplaceMapContent = true;
    settings.userAgent = userAgent;
    settings.timeoutMs = TopographicTileOverlay::requestTimeoutMs;
    settings.cachePolicy = HttpRequest::CachePolicy::useProtocolCachePolicy;
    return settings;
}

} // namespace

TopographicTileOverlay::TopographicTileOverlay(TileSession &session, const Provider &provider,
                                               const QByteArray &userAgent)
    : UrlTileOverlay(session, settingsFor(provider, userAgent))
{}

QString TopographicTileOverlay::templateFor(const Provider &provider)
{
    QString base = provider.apiBase;
    // Removes every trailing slash, so the path appended below doesn't start with a double one.
    while (base.endsWith(u'/'))
        base.chop(1);
    // The placeholders stay unencoded, because urlForTilePath() searches for them literally.
    return base + QStringLiteral("/styles/v1/") + encoded(provider.account) + u'/' + encoded(provider.style) +
           QStringLiteral("/tiles/256/{z}/{x}/{y}") + QStringLiteral("?access_token=") + encoded(provider.accessToken);
}

QByteArray TopographicTileOverlay::userAgent(const QString &shortVersion, const QString &projectPage)
{
    // Version "2.3" and page "p" give "Vantoro-macOS/2.3 (+p)".
    const QString version = shortVersion.isEmpty() ? QStringLiteral("1.0") : shortVersion;
    return (QStringLiteral("Vantoro-macOS/") + version + QStringLiteral(" (+") + projectPage + u')').toUtf8();
}

QString TopographicTileOverlay::providerAttribution()
{
    return QStringLiteral("(c) <a href=\"https://www.mapbox.com/about/maps/\">Mapbox</a> "
                          "(C) <a href=\"https://www.openstreetmap.org/copyright\">OpenStreetMap</a> "
                          "<a href=\"https://www.mapbox.com/map-feedback/\">Improve This Map</a>");
}
