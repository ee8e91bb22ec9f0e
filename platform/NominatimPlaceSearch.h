#pragma once

#include "platform/PlaceSearchService.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class HttpClient;

// PlaceSearchService on a Nominatim-compatible geocoder: GET <base>/search with the text, the
// region as a viewbox that only ranks (not bounded), JSON version 2 answers.
//
// Follows the public service's usage rules: a User-Agent naming the program, one request at a
// time (a new search aborts the one under way), and at least `minimumIntervalMs` between the
// starts of two requests. Main thread only. The HTTP client must outlive the searches; this
// object may go first (a search under way then ends on its own).
class NominatimPlaceSearch : public PlaceSearchService
{
public:
    static constexpr int kTimeoutMs = 30000;
    static constexpr int kResultLimit = 10;
    static constexpr qint64 kMaxBodyBytes = 4 * 1024 * 1024;
    static constexpr int kDefaultMinimumIntervalMs = 1000;

    NominatimPlaceSearch(HttpClient &http, QString baseAddress, QByteArray userAgent,
                         int minimumIntervalMs = kDefaultMinimumIntervalMs);
    ~NominatimPlaceSearch() override;

    QCoro::Task<PlaceSearchAnswer> search(QString text, PlaceSearchRegion region,
                                          std::shared_ptr<CancelToken> cancel) override;

    // The search address for a text and a region on the geocoder at `baseAddress`; an invalid
    // URL when the base address is not an absolute address.
    static QUrl searchUrl(const QString &baseAddress, const QString &text, const PlaceSearchRegion &region);
    // The items of a JSON version 2 answer, in its order; nothing when it is not a JSON array.
    static std::optional<QList<PlaceSearchItem>> readAnswer(const QByteArray &body);

private:
    struct Pacing;

    HttpClient &m_http;
    QString m_baseAddress;
    QByteArray m_userAgent;
    // Shared with the searches under way, which may outlive this object.
    std::shared_ptr<Pacing> m_pacing;
};
