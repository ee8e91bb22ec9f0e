/*
 * Keeps image tiles in memory in front of a disk cache, both keyed by the address without its
 * access token. Writing follows the network cache protocol: prepare() hands out a buffer,
 * m_inserting tracks it, and insert() stores its contents in both caches. Reading goes through
 * lookup() instead, since metaData() and data() always answer with nothing.
 */
#include "map/TileCache.h"

#include "map/TileAnswer.h"

#include <QBuffer>
#include <QDateTime>
#include <QUrlQuery>

#include <memory>

namespace {

const QStringList kCredentialItems = {QStringLiteral("access_token")};

QNetworkCacheMetaData withUrl(QNetworkCacheMetaData metaData, const QUrl &url)
{
    metaData.setUrl(url);
    return metaData;
}

int statusOf(const QNetworkCacheMetaData &metaData)
{
    // A missing status attribute converts to 0, so such an entry is not usable.
    return metaData.attributes().value(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QByteArray contentTypeOf(const QNetworkCacheMetaData &metaData)
{
    const QNetworkCacheMetaData::RawHeaderList headers = metaData.rawHeaders();
    for (const auto &[name, value] : headers) {
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool isUsableTile(const QNetworkCacheMetaData &metaData)
{
    return statusOf(metaData) == 200 && isImageContentType(contentTypeOf(metaData));
}

} // namespace

TileCache::TileCache(const QString &folder, qint64 memoryBytes, qint64 diskBytes, QObject *parent)
    : QAbstractNetworkCache(parent)
    , m_memory(memoryBytes)
{
    m_disk.setCacheDirectory(folder);
    m_disk.setMaximumCacheSize(diskBytes);
}

TileCache::~TileCache()
{
    // Buffers still waiting for insert() or remove() belong to the cache and are freed here.
    qDeleteAll(m_inserting.keyBegin(), m_inserting.keyEnd());
}

// An address ending in "?style=a&access_token=b" gets the key ending in "?style=a", so a tile
// stays findable after the token changes and the token is not stored with it.
QUrl TileCache::keyFor(const QUrl &url)
{
    if (!url.hasQuery())
        return url;
    QUrlQuery query(url);
    bool found = false;
    for (const QString &name : kCredentialItems) {
        if (query.hasQueryItem(name)) {
            query.removeAllQueryItems(name);
            found = true;
        }
    }
    if (!found)
        return url;
    QUrl key = url;
    if (query.isEmpty())
        key.setQuery(QString());
    else
        key.setQuery(query);
    return key;
}

// An expired tile is still returned, with fresh false, so the caller decides about its use. A tile
// without an expiry date counts as not fresh. The response carries the requested address, not the
// key.
std::optional<TileCache::Hit> TileCache::lookup(const QUrl &url)
{
    const std::optional<Entry> found = entry(keyFor(url));
    if (!found)
        return std::nullopt;
    Hit hit;
    hit.response.statusCode = statusOf(found->metaData);
    hit.response.headers = found->metaData.rawHeaders();
    hit.response.body = found->body;
    hit.response.url = url;
    const QDateTime expires = found->metaData.expirationDate();
    hit.fresh = expires.isValid() && QDateTime::currentDateTimeUtc() <= expires;
    return hit;
}

std::optional<TileCache::Entry> TileCache::entry(const QUrl &key)
{
    // Returned as a copy, because a later insertion may evict and delete the held entry.
    if (const Entry *held = m_memory.object(key))
        return *held;
    const QNetworkCacheMetaData metaData = m_disk.metaData(key);
    if (!metaData.isValid() || !isUsableTile(metaData))
        return std::nullopt;
    // The disk cache hands over ownership of the device, so it is freed on every return.
    const std::unique_ptr<QIODevice> stored(m_disk.data(key));
    if (!stored)
        return std::nullopt;
    const QByteArray body = stored->readAll();
    if (body.isEmpty())
        return std::nullopt;
    // A tile found on disk moves into memory, so the next lookup needs no file access.
    remember(key, metaData, body);
    return Entry{metaData, body};
}

void TileCache::remember(const QUrl &key, const QNetworkCacheMetaData &metaData, const QByteArray &body)
{
    // The memory cache owns the entry and may delete it at once if it costs more than the limit.
    // The cost is the body size in bytes, at least 1.
    m_memory.insert(key, new Entry{withUrl(metaData, key), body}, qMax<qsizetype>(1, body.size()));
}

// Invalid metadata reads as a miss, so the network layer does not serve tiles from here by itself.
QNetworkCacheMetaData TileCache::metaData(const QUrl &)
{
    return {};
}

void TileCache::updateMetaData(const QNetworkCacheMetaData &) {}

QIODevice *TileCache::data(const QUrl &)
{
    return nullptr;
}

// Drops one unfinished buffer for the address and leaves stored tiles alone; false means that none
// was waiting.
bool TileCache::remove(const QUrl &url)
{
    const QUrl key = keyFor(url);
    for (auto it = m_inserting.begin(); it != m_inserting.end(); ++it) {
        if (it->url() == key) {
            delete it.key();
            m_inserting.erase(it);
            return true;
        }
    }
    return false;
}

// Unlike remove(), drops every unfinished buffer for the address, since several requests for the
// same key can be under way.
void TileCache::dropUnfinished(const QUrl &url)
{
    const QUrl key = keyFor(url);
    for (auto it = m_inserting.begin(); it != m_inserting.end();) {
        if (it->url() == key) {
            delete it.key();
            it = m_inserting.erase(it);
        } else {
            ++it;
        }
    }
}

qint64 TileCache::cacheSize() const
{
    return m_disk.cacheSize();
}

QIODevice *TileCache::prepare(const QNetworkCacheMetaData &metaData)
{
    const QNetworkCacheMetaData keyed = withUrl(metaData, keyFor(metaData.url()));
    // Refusing here with null means the answer is not cached: an invalid address, a response
    // marked as not to be saved, a status other than 200 or a type that is not an image.
    if (!keyed.isValid() || !keyed.url().isValid() || !keyed.saveToDisk() || !isUsableTile(keyed))
        return nullptr;
    auto *buffer = new QBuffer;
    buffer->open(QIODevice::ReadWrite);
    m_inserting.insert(buffer, keyed);
    return buffer;
}

void TileCache::insert(QIODevice *device)
{
    const auto it = m_inserting.constFind(device);
    // A device that prepare() did not hand out, or that was already dropped, is ignored.
    if (it == m_inserting.cend())
        return;
    // Copied before the erase invalidates the iterator; the body below likewise holds its data
    // beyond the buffer's deletion.
    const QNetworkCacheMetaData metaData = *it;
    m_inserting.erase(it);
    const QByteArray body = static_cast<QBuffer *>(device)->data();
    delete device;
    if (body.isEmpty())
        return;

    remember(metaData.url(), metaData, body);
    // The disk cache may decline, in which case the tile lives in memory only.
    if (QIODevice *stored = m_disk.prepare(metaData)) {
        stored->write(body);
        m_disk.insert(stored);
    }
}

// Buffers in m_inserting stay, so a download under way can still be stored after the clearing.
void TileCache::clear()
{
    m_memory.clear();
    m_disk.clear();
}
