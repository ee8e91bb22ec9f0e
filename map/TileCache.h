#pragma once

#include "platform/HttpResponse.h"

#include <QAbstractNetworkCache>
#include <QCache>
#include <QHash>
#include <QNetworkDiskCache>

#include <optional>

// The URL cache of the tile session: recently used tiles in memory, every tile on disk.
//
// The network access manager only stores into it; the tile session reads it (lookup) and
// decides itself what a request may be answered with. (Qt 6.4's own answers from a cache stall
// when a revalidation gets a 5xx answer, so the manager is never offered a cached copy.)
// Keeps only usable tiles (status 200, an image type, a body), so a cached copy can always be
// drawn. Keys leave out credentials in the query ("access_token"): no secret reaches the disk,
// and a new token keeps the tiles already fetched. A failed download never removes the last
// good copy, which is what the map shows offline. Main thread only (the thread of the network
// access manager that uses it).
class TileCache : public QAbstractNetworkCache
{
    Q_OBJECT

public:
    static constexpr qint64 defaultMemoryBytes = qint64(64) * 1024 * 1024;
    static constexpr qint64 defaultDiskBytes = qint64(2) * 1024 * 1024 * 1024;

    explicit TileCache(const QString &folder, qint64 memoryBytes = defaultMemoryBytes,
                       qint64 diskBytes = defaultDiskBytes, QObject *parent = nullptr);
    ~TileCache() override;

    // The address a tile is kept under: url without credentials in its query.
    static QUrl keyFor(const QUrl &url);

    struct Hit {
        HttpResponse response;
        // Within the lifetime its server gave it (Cache-Control max-age or Expires).
        bool fresh = false;
    };
    // The stored tile for url, from memory or else from disk (then kept in memory).
    std::optional<Hit> lookup(const QUrl &url);
    // Bytes of tile bodies held in memory.
    qint64 memoryBytes() const { return m_memory.totalCost(); }
    // Downloads being stored. The manager neither stores nor drops a download that ends early
    // (an abort mid-body); call this once no request for url is left on the network.
    void dropUnfinished(const QUrl &url);
    int unfinishedCount() const { return static_cast<int>(m_inserting.size()); }
    QString folder() const { return m_disk.cacheDirectory(); }

    // For the network access manager: nothing to read (see above).
    QNetworkCacheMetaData metaData(const QUrl &url) override;
    void updateMetaData(const QNetworkCacheMetaData &metaData) override;
    QIODevice *data(const QUrl &url) override;
    // Drops a download being stored for url (the manager's way to cancel one); stored tiles stay.
    bool remove(const QUrl &url) override;
    qint64 cacheSize() const override;
    QIODevice *prepare(const QNetworkCacheMetaData &metaData) override;
    void insert(QIODevice *device) override;
    void clear() override;

private:
    struct Entry {
        QNetworkCacheMetaData metaData;
        QByteArray body;
    };

    // The entry for a key, promoted from disk to memory when read from there.
    std::optional<Entry> entry(const QUrl &key);
    void remember(const QUrl &key, const QNetworkCacheMetaData &metaData, const QByteArray &body);

    QNetworkDiskCache m_disk;
    QCache<QUrl, Entry> m_memory;
    QHash<QIODevice *, QNetworkCacheMetaData> m_inserting;
};
