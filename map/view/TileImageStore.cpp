/*
 * Loads, decodes and caches tiles, with each key's progress held in one of three tables: loading,
 * failed or cached. A request starts a coroutine that fetches the data, decodes it on the thread
 * pool and ends in finishLoad, which moves the key to the cache or to the failures. Frame numbers
 * mark what the view still wants, and endFrame drops the loads and failures left unmarked. Both a
 * finished tile and the retry timer emit changed(), on which the view is expected to request
 * again.
 */
#include "map/view/TileImageStore.h"

#include "map/TileOverlay.h"
#include "platform/CancelToken.h"

#include <QFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>

namespace {

// A failed tile is asked for again after this long while it stays in view, at once when it
// comes back into view.
constexpr int kRetryDelayMs = 10000;

// Runs on a pool thread, so it works on its argument alone and touches nothing of the store.
QImage decodeTile(const QByteArray &data)
{
    const QImage image = QImage::fromData(data);
    if (image.isNull())
        return {};
    // Opaque tiles blit fastest as RGB32; tiles with alpha are blended premultiplied.
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

} // namespace

TileImageStore::TileImageStore(qsizetype maximumBytes, QObject *parent)
    : QObject(parent)
    , m_cache(maximumBytes)
{
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &TileImageStore::changed);
}

TileImageStore::~TileImageStore()
{
    cancelAll();
}

const QImage *TileImageStore::image(const TileKey &key) const
{
    // The lookup also makes the tile the most recently used one, so tiles being drawn are evicted
    // last.
    return m_cache.object(key);
}

void TileImageStore::beginFrame()
{
    ++m_frame;
}

void TileImageStore::request(const TileKey &key, const std::shared_ptr<TileOverlay> &overlay)
{
    if (m_cache.contains(key))
        return;
    if (auto loading = m_loading.find(key); loading != m_loading.end()) {
        loading->frame = m_frame;
        return;
    }
    if (auto failure = m_failures.find(key); failure != m_failures.end()) {
        failure->frame = m_frame;
        if (!failure->retry.hasExpired()) {
            // One timer serves all failures. If it already runs for an earlier one, the requests
            // that follow its changed() start it again for those still waiting; the extra
            // millisecond aims past the deadline.
            if (!m_retryTimer.isActive())
                m_retryTimer.start(static_cast<int>(failure->retry.remainingTime()) + 1);
            return;
        }
        m_failures.erase(failure);
    }
    auto token = CancelToken::create();
    // Entered before load() starts, because a load that finishes without suspending looks for this
    // entry in finishLoad.
    m_loading.insert(key, {token, m_frame});
    // Runs up to its first suspension right here; it keeps the overlay alive while it waits.
    load(key, overlay, std::move(token));
}

void TileImageStore::endFrame()
{
    for (auto it = m_loading.begin(); it != m_loading.end();) {
        if (it->frame != m_frame) {
            // The token is copied out and the entry erased first, so anything cancel() sets off
            // finds the load already gone.
            const std::shared_ptr<CancelToken> token = it->token;
            it = m_loading.erase(it);
            token->cancel();
        } else {
            ++it;
        }
    }
    for (auto it = m_failures.begin(); it != m_failures.end();) {
        if (it->frame != m_frame)
            it = m_failures.erase(it);
        else
            ++it;
    }
}

void TileImageStore::cancelAll()
{
    // Emptying the table first keeps the loop on a private copy that nothing run by cancel() can
    // change.
    const QHash<TileKey, Load> loading = std::exchange(m_loading, {});
    for (const Load &load : loading)
        load.token->cancel();
    m_failures.clear();
}

void TileImageStore::removeLayer(quint64 layer)
{
    for (auto it = m_loading.begin(); it != m_loading.end();) {
        if (it.key().layer == layer) {
            const std::shared_ptr<CancelToken> token = it->token;
            it = m_loading.erase(it);
            token->cancel();
        } else {
            ++it;
        }
    }
    m_failures.removeIf([layer](const auto &entry) { return entry.key().layer == layer; });
    // A copy of the keys, since removing entries while walking the cache itself would upset the
    // walk.
    const QList<TileKey> keys = m_cache.keys();
    for (const TileKey &key : keys) {
        if (key.layer == layer)
            m_cache.remove(key);
    }
}

QCoro::Task<> TileImageStore::load(TileKey key, std::shared_ptr<TileOverlay> overlay,
                                   std::shared_ptr<CancelToken> token)
{
    // The store may be destroyed while the coroutine is suspended, so self is tested after each
    // wait before any member is used.
    QPointer<TileImageStore> self(this);
    QCoro::Task<TileResult> loading = overlay->loadTile(key.path, token);
    TileResult result = co_await loading;
    if (!self || token->isCancelled())
        co_return;
    if (!result.ok()) {
        finishLoad(key, token, {});
        co_return;
    }
    QFuture<QImage> decoding = QtConcurrent::run(decodeTile, std::move(result.data));
    QImage image = co_await decoding;
    if (!self || token->isCancelled())
        co_return;
    finishLoad(key, token, std::move(image));
}

void TileImageStore::finishLoad(const TileKey &key, const std::shared_ptr<CancelToken> &token, QImage image)
{
    auto loading = m_loading.find(key);
    // A key can be cancelled and requested again before the old load returns; the token tells the
    // two apart, so the old one cannot end the new one.
    if (loading == m_loading.end() || loading->token != token)
        return;
    // The failure inherits the mark, so one that happens during request() survives the endFrame of
    // the same frame.
    const quint64 frame = loading->frame;
    m_loading.erase(loading);
    if (image.isNull()) {
        m_failures.insert(key, {QDeadlineTimer(kRetryDelayMs), frame});
        if (!m_retryTimer.isActive())
            m_retryTimer.start(kRetryDelayMs);
        return;
    }
    // The cache limit counts bytes of pixels: a 256 x 256 tile at 4 bytes a pixel costs 262,144.
    // The cache owns the image from here on.
    const qsizetype bytes = image.sizeInBytes();
    m_cache.insert(key, new QImage(std::move(image)), bytes);
    emit changed();
}
