#pragma once

#include "map/view/TileKey.h"

#include <QCache>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QTimer>

#include <memory>

class CancelToken;
class TileOverlay;

// The decoded tiles of a map view and the loads on their way. Main thread only: loads run as
// coroutines on the main thread and decode on the thread pool. A view marks the tiles it
// needs between beginFrame and endFrame; endFrame cancels the loads of tiles no longer needed.
class TileImageStore : public QObject
{
    Q_OBJECT

public:
    explicit TileImageStore(qsizetype maximumBytes, QObject *parent = nullptr);
    ~TileImageStore() override;

    // The decoded tile, or null. Valid until the next call that adds a tile.
    const QImage *image(const TileKey &key) const;

    void beginFrame();
    // Marks the tile as needed and starts loading it unless it is decoded, on its way, or
    // failed a short while ago.
    void request(const TileKey &key, const std::shared_ptr<TileOverlay> &overlay);
    void endFrame();

    // Cancels every load (the view is hidden).
    void cancelAll();
    // Forgets the layer's tiles and cancels its loads.
    void removeLayer(quint64 layer);

    qsizetype loadingCount() const { return m_loading.size(); }

signals:
    // A tile was decoded, or a failed tile may be asked for again.
    void changed();

private:
    struct Load {
        std::shared_ptr<CancelToken> token;
        quint64 frame = 0;
    };
    struct Failure {
        QDeadlineTimer retry;
        quint64 frame = 0;
    };

    QCoro::Task<> load(TileKey key, std::shared_ptr<TileOverlay> overlay, std::shared_ptr<CancelToken> token);
    void finishLoad(const TileKey &key, const std::shared_ptr<CancelToken> &token, QImage image);

    QCache<TileKey, QImage> m_cache;
    QHash<TileKey, Load> m_loading;
    QHash<TileKey, Failure> m_failures;
    QTimer m_retryTimer;
    quint64 m_frame = 0;
};
