/*
 * Sends a place text to a Nominatim-compatible server as one GET request and turns the JSON array
 * it answers with into items. A search builds its URL, replaces the search under way, waits out
 * what is left of the minimum interval, then sends and reads. The state that must survive the
 * service object sits in a Pacing that each search coroutine shares. Failures and cancellation
 * come back as an answer with an error text.
 */
#include "platform/NominatimPlaceSearch.h"

#include "core/NumberText.h"
#include "core/SurfaceDistance.h"
#include "platform/CancelToken.h"
#include "platform/HttpClient.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

// lastStart is invalid until the first request goes out, so the first search never waits.
struct NominatimPlaceSearch::Pacing {
    int minimumIntervalMs = 0;
    QElapsedTimer lastStart;
    // Stops the search under way when the next one starts.
    std::shared_ptr<CancelToken> running;
};

namespace {

// Length of one degree along a great circle, about 111 km on a sphere the size of the Earth.
constexpr double kMetersPerDegree = SurfaceDistance::kEarthRadiusMeters * 3.14159265358979323846 / 180;

QString degrees(double value)
{
    // Fixed notation keeps exponents out of the address; six decimals resolve about 0.1 m of
    // latitude.
    return QString::number(value, 'f', 6);
}

// Coordinates come as text ("41.76") from Nominatim, as numbers from some compatible servers.
double readDegrees(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        if (const auto number = NumberText::read(value.toString().trimmed()))
            return *number;
    }
    // A missing or unreadable coordinate does not drop the item.
    return std::numeric_limits<double>::quiet_NaN();
}

std::optional<QString> nonEmptyText(const QJsonValue &value)
{
    // toString() gives an empty string for a value that is not text, so missing, null and numeric
    // fields count as empty too.
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

PlaceSearchAnswer failure(const QString &description, bool cancelled = false)
{
    PlaceSearchAnswer answer;
    answer.error = description;
    answer.cancelled = cancelled;
    return answer;
}

PlaceSearchAnswer cancelledAnswer()
{
    return failure(HttpFailure::describe(HttpFailure::Kind::cancelled), true);
}

} // namespace

NominatimPlaceSearch::NominatimPlaceSearch(HttpClient &http, QString baseAddress, QByteArray userAgent,
                                           int minimumIntervalMs)
    : m_http(http)
    , m_baseAddress(std::move(baseAddress))
    , m_userAgent(std::move(userAgent))
    , m_pacing(std::make_shared<Pacing>())
{
    // A negative interval counts as 0, which means no pause.
    m_pacing->minimumIntervalMs = std::max(0, minimumIntervalMs);
}

NominatimPlaceSearch::~NominatimPlaceSearch()
{
    // The cancelled search holds its own reference to the Pacing, so it can still resume and
    // finish after this object is gone.
    if (m_pacing->running)
        m_pacing->running->cancel();
}

QUrl NominatimPlaceSearch::searchUrl(const QString &baseAddress, const QString &text, const PlaceSearchRegion &region)
{
    QUrl url(baseAddress.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return QUrl();
    QString path = url.path();
    // A base path of "/api//" becomes "/api/search", and a bare "/" becomes "/search", never with
    // a doubled slash.
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + QStringLiteral("/search"));

    QUrlQuery query;
    query.addQueryItem(QStringLiteral("q"), text);
    query.addQueryItem(QStringLiteral("format"), QStringLiteral("jsonv2"));
    query.addQueryItem(QStringLiteral("limit"), QString::number(kResultLimit));
    const GeoCoordinate &center = region.center;
    // A NaN extent fails the > 0 test as well; without a usable region the search goes out with no
    // viewbox.
    if (std::isfinite(center.latitude) && std::isfinite(center.longitude) && region.latitudinalMeters > 0 &&
        region.longitudinalMeters > 0) {
        // With both extents one degree long (about 111 km) at latitude 60, halfLatitude is 0.5;
        // cos 60° = 0.5 halves the length of a longitude degree, so halfLongitude is 1.0.
        const double halfLatitude = region.latitudinalMeters / 2 / kMetersPerDegree;
        const double metersPerLongitude = kMetersPerDegree * std::cos(center.latitude * 3.14159265358979323846 / 180);
        // Near a pole a degree of longitude shrinks to nothing: the box then goes all around.
        const double halfLongitude =
            metersPerLongitude > 1 ? std::min(180.0, region.longitudinalMeters / 2 / metersPerLongitude) : 180.0;
        const bool allAround = halfLongitude >= 180;
        // The box is cut at the 180° meridian, not wrapped: centre 179.5 with a half width of 1
        // gives 178.5 to 180.
        const double west = allAround ? -180.0 : std::max(-180.0, center.longitude - halfLongitude);
        const double east = allAround ? 180.0 : std::min(180.0, center.longitude + halfLongitude);
        const double north = std::min(90.0, center.latitude + halfLatitude);
        const double south = std::max(-90.0, center.latitude - halfLatitude);
        // Two opposite corners, longitude before latitude in each.
        query.addQueryItem(QStringLiteral("viewbox"),
                           QStringList{degrees(west), degrees(north), degrees(east), degrees(south)}.join(u','));
        // A preference, not a limit.
        query.addQueryItem(QStringLiteral("bounded"), QStringLiteral("0"));
    }
    // Spaces as %20 and a literal "+" as %2B, which every server reads the same way.
    url.setQuery(query.query(QUrl::FullyEncoded).replace(u'+', QStringLiteral("%2B")), QUrl::StrictMode);
    return url;
}

std::optional<QList<PlaceSearchItem>> NominatimPlaceSearch::readAnswer(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Valid JSON that is an object, not an array, is rejected here too. An empty array passes and
    // becomes a successful answer without items.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<PlaceSearchItem> items;
    const QJsonArray array = document.array();
    items.reserve(array.size());
    for (const QJsonValue &value : array) {
        // Elements that are not objects are skipped, so the list can be shorter than the array.
        if (!value.isObject())
            continue;
        const QJsonObject object = value.toObject();
        PlaceSearchItem item;
        item.name = nonEmptyText(object.value(QLatin1StringView("name")));
        item.addressTitle = nonEmptyText(object.value(QLatin1StringView("display_name")));
        item.coordinate = GeoCoordinate{readDegrees(object.value(QLatin1StringView("lat"))),
                                        readDegrees(object.value(QLatin1StringView("lon")))};
        items.append(std::move(item));
    }
    return items;
}

QCoro::Task<PlaceSearchAnswer> NominatimPlaceSearch::search(QString text, PlaceSearchRegion region,
                                                            std::shared_ptr<CancelToken> cancel)
{
    // Only locals past the first suspension: this object may be gone when the search resumes.
    const std::shared_ptr<Pacing> pacing = m_pacing;
    HttpClient &http = m_http;
    // The members are read here, before the first co_await, while this object still exists.
    HttpRequest request(searchUrl(m_baseAddress, text, region));
    request.timeoutMs = kTimeoutMs;
    request.maxBodyBytes = kMaxBodyBytes;
    request.cachePolicy = HttpRequest::CachePolicy::useProtocolCachePolicy;
    request.setHeader("User-Agent", m_userAgent);
    request.setHeader("Accept", "application/json");

    // Checked before the pacing is touched: a search cancelled beforehand neither stops the one
    // under way nor uses up the interval.
    if (cancel && cancel->isCancelled()) {
        // Still answered from the event loop, never inside this call.
        QCoro::Task<> turn = QCoro::sleepFor(std::chrono::milliseconds(0));
        co_await turn;
        co_return cancelledAnswer();
    }

    // The request's own token: the caller's token and the next search both stop it.
    const std::shared_ptr<CancelToken> token = CancelToken::create();
    // The older search stops before its token is replaced; after this only its own reference to
    // that token is left to tell it so.
    if (pacing->running)
        pacing->running->cancel();
    pacing->running = token;
    // The request's token is the receiver, so the connection ends with it even if the caller's
    // token lives on.
    if (cancel)
        QObject::connect(cancel.get(), &CancelToken::cancelled, token.get(), &CancelToken::cancel);
    request.cancelToken = token;

    if (pacing->lastStart.isValid()) {
        // With an interval of 1000 ms and the last start 300 ms ago, the wait is 700 ms; zero or
        // less starts at once.
        const qint64 wait = pacing->minimumIntervalMs - pacing->lastStart.elapsed();
        if (wait > 0) {
            QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(wait));
            co_await pause;
        }
    }
    // Cancelling does not shorten the pause, it is noticed here. Returning before lastStart is
    // restarted keeps a search that sent nothing from delaying its successor.
    if (token->isCancelled())
        co_return cancelledAnswer();
    pacing->lastStart.start();

    QCoro::Task<HttpResult> getting = http.get(std::move(request));
    const HttpResult result = co_await getting;
    // A newer search may have put its own token here meanwhile; clearing that one would leave it
    // running when the next search starts.
    if (pacing->running == token)
        pacing->running.reset();
    // Tested before the result, so a cancelled search is reported as cancelled whatever the
    // transfer returned.
    if (token->isCancelled())
        co_return cancelledAnswer();
    if (!result.isSuccess())
        co_return failure(result.failureOrBadStatus().description);
    auto items = readAnswer(result.response().body);
    if (!items)
        co_return failure(HttpFailure::badServerResponse().description);
    PlaceSearchAnswer answer;
    answer.items = std::move(*items);
    co_return answer;
}
