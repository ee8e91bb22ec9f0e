#pragma once

#include "map/TileOverlay.h"
#include "map/TileSession.h"
#include "platform/HttpRequest.h"

#include <QByteArray>
#include <QString>

// A tile overlay whose tiles come from an address template ("{z}", "{x}", "{y}"), fetched
// through the tile session. A tile counts only with status 200, an image type and a non-empty
// body (see tileResultFrom). Main thread only; the session must outlive the overlay and the
// overlay its loads.
class UrlTileOverlay : public TileOverlay
{
public:
    struct Settings {
        QString urlTemplate;
        QString attribution; // rich text
        int minimumZ = 0;
        int maximumZ = 19;
        bool canReplaceMapContent = false;
        QByteArray userAgent;
        int timeoutMs = TileSession::defaultTimeoutMs;
        HttpRequest::CachePolicy cachePolicy = HttpRequest::CachePolicy::returnCacheDataElseLoad;
    };

    UrlTileOverlay(TileSession &session, Settings settings);

    QString urlTemplate() const override { return m_settings.urlTemplate; }
    int minimumZ() const override { return m_settings.minimumZ; }
    int maximumZ() const override { return m_settings.maximumZ; }
    bool canReplaceMapContent() const override { return m_settings.canReplaceMapContent; }
    QString attribution() const override { return m_settings.attribution; }

    const Settings &settings() const { return m_settings; }
    // What loadTile sends for a tile: its address, the User-Agent, time-out and cache policy.
    HttpRequest tileRequest(const TilePath &path) const;

    QCoro::Task<TileResult> loadTile(TilePath path, std::shared_ptr<CancelToken> cancel) override;

private:
    TileSession &m_session;
    Settings m_settings;
};
