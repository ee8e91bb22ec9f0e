/*
 * Turns a tile path into a request, sends it through the shared session and converts the answer
 * into a TileResult. loadTile() adds only the cancel token to what tileRequest() builds.
 */
#include "map/UrlTileOverlay.h"

#include "map/TileAnswer.h"
#include "map/TileSession.h"

UrlTileOverlay::UrlTileOverlay(TileSession &session, Settings settings)
    : m_session(session)
    , m_settings(std::move(settings))
{}

HttpRequest UrlTileOverlay::tileRequest(const TilePath &path) const
{
    HttpRequest request = TileSession::request(urlForTilePath(path));
    // The overlay's own settings replace the session's defaults for time-out and cache policy.
    request.timeoutMs = m_settings.timeoutMs;
    request.cachePolicy = m_settings.cachePolicy;
    if (!m_settings.userAgent.isEmpty())
        request.setHeader("User-Agent", m_settings.userAgent);
    return request;
}

QCoro::Task<TileResult> UrlTileOverlay::loadTile(TilePath path, std::shared_ptr<CancelToken> cancel)
{
    HttpRequest request = tileRequest(path);
    request.cancelToken = std::move(cancel);
    QCoro::Task<HttpResult> fetching = m_session.get(std::move(request));
    const HttpResult result = co_await fetching;
    co_return tileResultFrom(result);
}
