/*
 * Checks place search at four levels: the state operations on their own, the URL built for the
 * geocoder, the store working against a local fake service, and the command-line program. In the
 * store tests a query is set and submitted, the request travels over a real HTTP client to the
 * fake service, and the answer comes back through the event loop into the store's place search
 * state. The HTTP client and the fake service are shared by the whole run, while the settings, the
 * store and its geocoder are rebuilt for each test. A request id ties an answer to the search that
 * asked for it, and many of the checks are about answers that arrive after that id has been
 * replaced or cleared.
 */
#include "core/PlaceSearchState.h"
#include "platform/CancelToken.h"
#include "platform/NetworkHttpClient.h"
#include "platform/NominatimPlaceSearch.h"
#include "store/MacRepeaterStore.h"
#include "support/AwaitTask.h"
#include "support/StoreFixture.h"
#include "support/TestSupport.h"
#include "tools/FakeDovrelService.h"

#include <QCoroSignal>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <cmath>

using TestSupport::StoreFixture;

namespace {

// Starting center of the store in the tests that use one, and the middle of the first search box
// in the URL tests.
constexpr GeoCoordinate kCenter{41.7658, -72.6734};
const QString kProjectPage = QStringLiteral("https://example.test/vantoro");

QByteArray answer(const QJsonArray &items)
{
    return QJsonDocument(items).toJson(QJsonDocument::Compact);
}

// A null name or displayName leaves the key out of the object, while an empty string writes the
// key with an empty value, so a test can send both forms. The coordinates are QJsonValue because
// the parser has to accept text such as "41.7658" as well as plain numbers.
QJsonObject item(const QString &name, const QString &displayName, const QJsonValue &lat, const QJsonValue &lon)
{
    QJsonObject object{{QStringLiteral("lat"), lat}, {QStringLiteral("lon"), lon}};
    if (!name.isNull())
        object.insert(QStringLiteral("name"), name);
    if (!displayName.isNull())
        object.insert(QStringLiteral("display_name"), displayName);
    return object;
}

FakeReply jsonReply(const QByteArray &body)
{
    return FakeReply::ok(body, "application/json");
}

QStringList names(const QList<PlaceResult> &results)
{
    QStringList list;
    for (const PlaceResult &result : results)
        list.append(result.name);
    return list;
}

// Returns the numbers in the order they are sent: west, north, east, south. A missing parameter
// splits into one empty part and gives a list holding a single 0, and text that is no number also
// turns into 0. Callers therefore check for a size of 4 before they read any entry.
QList<double> viewbox(const QUrl &url)
{
    QList<double> numbers;
    for (const QString &part : QUrlQuery(url).queryItemValue(QStringLiteral("viewbox")).split(u','))
        numbers.append(part.toDouble());
    return numbers;
}

// Each call draws a new random id, so a test that needs the id again has to read it from the value
// it kept rather than build the result a second time.
PlaceResult result(const QString &name, double latitude, double longitude)
{
    return PlaceResult{QUuid::createUuid(), name, QString(), latitude, longitude};
}

// A place search that answers only when released, and ignores cancellation: what a service
// whose answer was already on its way looks like.
class LatePlaceSearch : public QObject, public PlaceSearchService
{
    Q_OBJECT

public:
    QStringList texts;
    int answered = 0;

    QCoro::Task<PlaceSearchAnswer> search(QString text, PlaceSearchRegion, std::shared_ptr<CancelToken>) override
    {
        // Recorded before the wait, so texts lists searches in the order they were started, even
        // those whose answer is later ignored.
        texts.append(text);
        // One emission of released() wakes every search waiting at this point. A search that
        // starts waiting after the emission stays suspended until the next one.
        co_await qCoro(this, &LatePlaceSearch::released);
        ++answered;
        PlaceSearchAnswer found;
        // The search text becomes the name of the only item, which lets a test tell from the
        // results which search was taken.
        found.items = {PlaceSearchItem{text, GeoCoordinate{10, 20}, std::nullopt}};
        co_return found;
    }

signals:
    void released();
};

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// test of the same name. init() and cleanup() run around every row, so one row can't leave store
// state behind for the next. Only the fake service and the HTTP client live on, which is why
// init() clears the service.
class PlaceSearchTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void finishPlaceSearch_data();
    void finishPlaceSearch();
    void takePlaceResult();

    void searchUrl_data();
    void searchUrl();

    void resultsInTheServiceOrder();
    void emptyAnswer();
    void failures_data();
    void failures();
    void dismissAbortsTheRequest_data();
    void dismissAbortsTheRequest();
    void lateAnswerChangesNothing();
    void secondSubmitSupersedesTheFirst();
    void serviceRunsOneRequestAtATime();
    void choosePlace();
    void gridAndBlankTextsSearchNothing();

    void cliPlace();
    void cliPlaceFailure();
    void cliPlaceGrid();

private:
    // A store whose place search asks the fake service.
    void makeStore();
    bool waitForAnswer();

    // The members are declared in order of dependence. Destruction runs in reverse, so the store
    // goes before the geocoder it points to, and both go before the fixture, the client and the
    // service.
    FakeDovrelService m_service;
    std::unique_ptr<NetworkHttpClient> m_http;
    std::unique_ptr<StoreFixture> m_fixture;
    std::unique_ptr<NominatimPlaceSearch> m_geocoder;
    std::unique_ptr<MacRepeaterStore> m_store;
};

void PlaceSearchTest::initTestCase()
{
    // start() returns an error text that is empty on success, so comparing it with an empty string
    // prints the reason when the service can't start.
    QCOMPARE(m_service.start(), QString());
    // The client is given the fake service's own certificate authority, which it needs to accept
    // the TLS connection. It can only be built after start() has succeeded.
    m_http = std::make_unique<NetworkHttpClient>(m_service.caCertificatePath());
}

void PlaceSearchTest::init()
{
    // The service outlives each test, so old replies and recorded requests must go. Otherwise
    // checks such as "one request was made" would count those of earlier tests.
    m_service.clearReplies();
    m_service.clearRequests();
    m_fixture = std::make_unique<StoreFixture>(m_service, *m_http);
    // The center is written before makeStore() so that it is already in the settings when the
    // store is built.
    m_fixture->settings().setNumber(QStringLiteral("macLatitude"), kCenter.latitude);
    m_fixture->settings().setNumber(QStringLiteral("macLongitude"), kCenter.longitude);
    makeStore();
}

void PlaceSearchTest::cleanup()
{
    // The store holds a bare pointer to the geocoder, so it has to be destroyed first. The fixture
    // that made the store goes last.
    m_store.reset();
    m_geocoder.reset();
    m_fixture.reset();
}

void PlaceSearchTest::makeStore()
{
    m_store = m_fixture->makeStore();
    m_geocoder = std::make_unique<NominatimPlaceSearch>(*m_http, m_service.url(QString()).toString(),
                                                        MacRepeaterStore::placeSearchUserAgent(kProjectPage));
    // Ownership stays with m_geocoder. The store only gets the pointer, so the geocoder must live
    // as long as the store uses it.
    m_store->setPlaceSearchService(m_geocoder.get());
}

bool PlaceSearchTest::waitForAnswer()
{
    // Runs the event loop while it waits, which is what lets the reply arrive. It returns true at
    // once when nothing is loading, so it only means something after submitSearch() has started a
    // search. After 20 seconds it gives up and returns false.
    return QTest::qWaitFor([this] { return !m_store->placeSearch().loading; }, 20000);
}

// ---- The state's own operations -------------------------------------------------------

void PlaceSearchTest::finishPlaceSearch_data()
{
    QTest::addColumn<bool>("current");
    QTest::addColumn<bool>("failed");
    QTest::newRow("current search, results") << true << false;
    QTest::newRow("current search, failure") << true << true;
    QTest::newRow("stale search") << false << false;
}

void PlaceSearchTest::finishPlaceSearch()
{
    QFETCH(bool, current);
    QFETCH(bool, failed);

    PlaceSearchState state;
    state.showing = true;
    state.loading = true;
    state.query = QStringLiteral("Hartford");
    state.request = QUuid::createUuid();
    const PlaceSearchState before = state;
    const QList<PlaceResult> found{result(QStringLiteral("A"), 1, 2)};
    const std::optional<QString> error =
        failed ? std::optional<QString>(QStringLiteral("Place search failed: x")) : std::nullopt;

    // The last argument names the search the answer belongs to. The stale row passes a fresh id
    // that can't match state.request, and the whole state must then stay as it was, loading flag
    // included.
    state.finishPlaceSearch(failed ? QList<PlaceResult>() : found, error,
                            current ? *state.request : QUuid::createUuid());
    if (!current) {
        QCOMPARE(state, before);
        return;
    }
    QVERIFY(!state.loading);
    QCOMPARE(state.results, failed ? QList<PlaceResult>() : found);
    QCOMPARE(state.error, error);
    // Finishing leaves the panel open and keeps the query and the request id. Only loading,
    // results and error change.
    QVERIFY(state.showing);
    QCOMPARE(state.query, before.query);
    QCOMPARE(state.request, before.request);

    // A closed panel (no request) takes no answer.
    PlaceSearchState closed;
    closed.finishPlaceSearch(found, std::nullopt, QUuid::createUuid());
    QCOMPARE(closed, PlaceSearchState());
}

void PlaceSearchTest::takePlaceResult()
{
    PlaceSearchState state;
    state.showing = true;
    state.query = QStringLiteral("Main");
    state.request = QUuid::createUuid();
    state.results = {result(QStringLiteral("A"), 1, 2), result(QStringLiteral("B"), 3, 4)};
    const PlaceSearchState before = state;

    // An unknown id yields nothing and must not close the panel or drop the results.
    QCOMPARE(state.takePlaceResult(QUuid::createUuid()), std::nullopt);
    QCOMPARE(state, before);

    // Taking a result hands it back and closes the search in one step. Results, request and
    // showing return to their defaults and only the query text survives, which is what the closed
    // state below spells out.
    QCOMPARE(state.takePlaceResult(before.results[1].id), std::optional<PlaceResult>(before.results[1]));
    PlaceSearchState closed;
    closed.query = QStringLiteral("Main");
    QCOMPARE(state, closed);
}

// ---- The geocoder request -------------------------------------------------------------

void PlaceSearchTest::searchUrl_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("text");
    QTest::addColumn<GeoCoordinate>("center");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QList<double>>("box"); // west, north, east, south

    // The box is 100 km on each side, so it reaches 50 km from the center. That is 50000 / 111195
    // = 0.449660 degrees of latitude. Degrees of longitude shrink with the cosine of the latitude,
    // so here the reach is 0.449660 / cos(41.7658°) = 0.602864, and the west edge is -72.6734 -
    // 0.602864 = -73.276264.
    QTest::newRow("plain host") << "https://geo.example"
                                << "Hartford" << kCenter << "/search"
                                << QList<double>{-73.276264, 42.215460, -72.070536, 41.316140};
    // The trailing slash of the base must not produce a double slash in the path. The text holds
    // characters with a meaning of their own in a URL: an unescaped & would end the q value after
    // "A", and an unescaped # would start the fragment.
    QTest::newRow("base with a path and slash")
        << "https://geo.example/nominatim/"
        << "A&B=C+D #x ü?" << GeoCoordinate{-33.8688, 151.2093} << "/nominatim/search"
        << QList<double>{150.667747, -33.419140, 151.750853, -34.318460};
    // North would be 89.9 + 0.449660, past the pole, so it is held at 90. The cosine is so small
    // here that the longitude reach exceeds 180 degrees, and the box then spans the full range
    // from -180 to 180.
    QTest::newRow("near a pole") << "https://geo.example"
                                 << "x" << GeoCoordinate{89.9, 10} << "/search"
                                 << QList<double>{-180, 90, 180, 89.450340};
    // Far north but short of the limits: 0.449660 / cos(80°) = 2.589490 degrees on either side of
    // 100, with no clamping.
    QTest::newRow("far north") << "https://geo.example"
                               << "x" << GeoCoordinate{80, 100} << "/search"
                               << QList<double>{97.410510, 80.449660, 102.589490, 79.550340};
    // East would be 179.9 + 0.449660 = 180.349660. It is cut off at 180 and not carried over to
    // the negative side, so west stays smaller than east.
    QTest::newRow("at the date line") << "https://geo.example"
                                      << "x" << GeoCoordinate{0, 179.9} << "/search"
                                      << QList<double>{179.450340, 0.449660, 180, -0.449660};
}

void PlaceSearchTest::searchUrl()
{
    QFETCH(QString, base);
    QFETCH(QString, text);
    QFETCH(GeoCoordinate, center);
    QFETCH(QString, path);
    QFETCH(QList<double>, box);

    const QUrl url = NominatimPlaceSearch::searchUrl(base, text, PlaceSearchRegion{center, 100000, 100000});
    QVERIFY(url.isValid());
    QCOMPARE(url.path(), path);
    const QUrlQuery query(url);
    QCOMPARE(query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), text);
    // A literal plus must not reach the server as a space.
    QVERIFY(!url.query(QUrl::FullyEncoded).contains(u'+'));
    QCOMPARE(query.queryItemValue(QStringLiteral("format")), QStringLiteral("jsonv2"));
    // The box should only favor nearby places. With bounded set to 1 the geocoder would leave out
    // everything outside it, and a search for a distant city would find nothing.
    QVERIFY(query.queryItemValue(QStringLiteral("bounded")) != QStringLiteral("1"));
    const QList<double> numbers = viewbox(url);
    QCOMPARE(numbers.size(), 4);
    // The expected values are rounded to six decimals, so the comparison allows a difference of up
    // to two units in the last one.
    for (int i = 0; i < 4; ++i)
        QVERIFY2(std::abs(numbers[i] - box[i]) < 2e-6, qPrintable(QString::number(numbers[i], 'f', 6)));
}

// ---- The store's place search against the fake geocoder -------------------------------

void PlaceSearchTest::resultsInTheServiceOrder()
{
    m_service.setReply(
        QStringLiteral("/search"),
        jsonReply(answer({item("Hartford", "Hartford, Connecticut, United States", "41.7658", "-72.6734"),
                          item("", "Main Street, Hartford", "41.76", "-72.67"),
                          item(QString(), "Bushnell Park, Hartford", "41.7640", "-72.6790"),
                          item("Broken", "unreadable latitude", "north", "-72.6"),
                          item("Beyond the pole", "", "95", "10"), item("Numbers", QString(), 41.5, -72.5)})));
    // Created before the search is submitted so that the change made by submitSearch() itself is
    // counted too.
    QSignalSpy changed(m_store.get(), &MacRepeaterStore::placeSearchChanged);
    m_store->setQuery(QStringLiteral("  Hartford \n"));
    m_store->submitSearch();

    // These checks run before the event loop gets a turn, so they show that submitSearch() opens
    // the panel and sets the request id by itself, without waiting for the network. The stored
    // query is the trimmed text.
    QVERIFY(m_store->placeSearch().showing);
    QVERIFY(m_store->placeSearch().loading);
    QCOMPARE(m_store->placeSearch().query, QStringLiteral("Hartford"));
    QVERIFY(m_store->placeSearch().request.has_value());
    QVERIFY(waitForAnswer());

    const PlaceSearchState &state = m_store->placeSearch();
    QVERIFY(state.showing);
    QCOMPARE(state.error, std::nullopt);
    // Six items go in and four come out, in the order they were sent. An empty name and a missing
    // name both become "Place". "Broken" is dropped because "north" is no number, and "Beyond the
    // pole" because latitude 95 lies outside the range. "Numbers" shows that coordinates sent as
    // JSON numbers are accepted as well.
    QCOMPARE(names(state.results), (QStringList{"Hartford", "Place", "Place", "Numbers"}));
    QCOMPARE(state.results[0].address, QStringLiteral("Hartford, Connecticut, United States"));
    QCOMPARE(state.results[1].address, QStringLiteral("Main Street, Hartford"));
    QCOMPARE(state.results[3].address, QString());
    QCOMPARE(state.results[0].latitude, 41.7658);
    QCOMPARE(state.results[0].longitude, -72.6734);
    QCOMPARE(state.results[3].latitude, 41.5);
    // The ids are made on this side, since the service sends none. They must be set and distinct
    // because choosePlace() finds a result by its id, and two results here share the name "Place".
    QVERIFY(!state.results[0].id.isNull());
    QVERIFY(state.results[0].id != state.results[1].id);
    // At least one signal for the search starting and one for its answer. The exact number is left
    // open.
    QVERIFY(changed.count() >= 2);

    const QList<RecordedRequest> requests = m_service.requests(QStringLiteral("/search"));
    QCOMPARE(requests.size(), 1);
    const QUrlQuery query(requests.first().url);
    QCOMPARE(query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("Hartford"));
    QCOMPARE(viewbox(requests.first().url).size(), 4);
    // The header is the store's normal user agent followed by the project page in brackets after a
    // plus sign.
    QCOMPARE(requests.first().header("User-Agent"),
             (MacRepeaterStore::userAgent() + QStringLiteral(" (+") + kProjectPage + u')').toUtf8());
}

void PlaceSearchTest::emptyAnswer()
{
    m_service.setReply(QStringLiteral("/search"), jsonReply("[]"));
    m_store->setQuery(QStringLiteral("Nowhere at all"));
    m_store->submitSearch();
    QVERIFY(waitForAnswer());
    QVERIFY(m_store->placeSearch().showing);
    QCOMPARE(m_store->placeSearch().results, QList<PlaceResult>());
    // Finding nothing is not a failure: the panel stays open with an empty list and no error,
    // which keeps it distinct from the cases in failures().
    QCOMPARE(m_store->placeSearch().error, std::nullopt);
}

void PlaceSearchTest::failures_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("error");

    // A bad status, a body that isn't JSON and JSON of the wrong shape all end in the same
    // message. Only a failure of the connection itself has its own text, taken from HttpFailure so
    // that the two can't drift apart.
    const QString unusable = QStringLiteral("Place search failed: The server returned an unusable response.");
    QTest::newRow("server error") << FakeReply::withStatus(500, "busy") << unusable;
    QTest::newRow("not JSON") << jsonReply("<html>") << unusable;
    QTest::newRow("an object, not a list") << jsonReply(R"({"error":"Unable to geocode"})") << unusable;
    QTest::newRow("connection dropped") << FakeReply::dropped()
                                        << QStringLiteral("Place search failed: ") +
                                               HttpFailure::describe(HttpFailure::Kind::connectionLost);
}

void PlaceSearchTest::failures()
{
    QFETCH(FakeReply, reply);
    QFETCH(QString, error);

    m_service.setReply(QStringLiteral("/search"), reply);
    m_store->setQuery(QStringLiteral("Hartford"));
    m_store->submitSearch();
    QVERIFY(waitForAnswer());
    QVERIFY(m_store->placeSearch().showing);
    QCOMPARE(m_store->placeSearch().error, std::optional<QString>(error));
    QCOMPARE(m_store->placeSearch().results, QList<PlaceResult>());
}

void PlaceSearchTest::dismissAbortsTheRequest_data()
{
    QTest::addColumn<bool>("byTyping");
    QTest::newRow("dismissed") << false;
    QTest::newRow("typing") << true;
}

void PlaceSearchTest::dismissAbortsTheRequest()
{
    QFETCH(bool, byTyping);

    // Headers at once, then a body slow enough to be under way when the search is closed.
    m_service.setReply(QStringLiteral("/search"), FakeReply::trickled(answer({item("Late", "x", "1", "2")}), 1, 50));
    QSignalSpy received(&m_service, &FakeDovrelService::requestReceived);
    QSignalSpy ended(&m_service, &FakeDovrelService::replyEnded);
    m_store->setQuery(QStringLiteral("Hartford"));
    m_store->submitSearch();
    // The request must have reached the service before the search is closed. Closing it earlier
    // might mean that nothing was sent, and then there would be no connection to see aborted.
    QVERIFY(received.wait());

    if (byTyping)
        m_store->setQuery(QStringLiteral("Hartfor"));
    else
        m_store->dismissPlaceSearch();
    PlaceSearchState closed;
    // Even when typing has changed the text field to "Hartfor", the closed state keeps the query
    // that was submitted.
    closed.query = QStringLiteral("Hartford");
    QCOMPARE(m_store->placeSearch(), closed);

    // The geocoder sees the connection go before its answer is complete.
    QVERIFY(ended.wait());
    // The third argument of replyEnded tells whether the reply was sent completely.
    QCOMPARE(ended.first().at(2).toBool(), false);
    // Checked again after the connection has ended, because the aborted request must not show up
    // in the state as an error either.
    QCOMPARE(m_store->placeSearch(), closed);
}

void PlaceSearchTest::lateAnswerChangesNothing()
{
    LatePlaceSearch late;
    m_store->setPlaceSearchService(&late);
    m_store->setQuery(QStringLiteral("Alpha"));
    m_store->submitSearch();
    m_store->dismissPlaceSearch();
    // Nothing runs the event loop between submitSearch() and this line, so the search has to be
    // waiting on released() by the time submitSearch() returns. Otherwise the signal would be
    // missed and answered would stay at 0.
    emit late.released();
    QTRY_COMPARE(late.answered, 1);
    PlaceSearchState closed;
    closed.query = QStringLiteral("Alpha");
    QCOMPARE(m_store->placeSearch(), closed);

    // Superseded: only the newer search's answer is taken.
    m_store->submitSearch();
    m_store->setQuery(QStringLiteral("Beta"));
    m_store->submitSearch();
    emit late.released();
    // One answer from the first part plus two from this emission. Waiting for all three makes sure
    // the outdated "Alpha" answer has been delivered before the results are checked.
    QTRY_COMPARE(late.answered, 3);
    QCOMPARE(late.texts, (QStringList{"Alpha", "Alpha", "Beta"}));
    QCOMPARE(names(m_store->placeSearch().results), QStringList{"Beta"});
    QCOMPARE(m_store->placeSearch().query, QStringLiteral("Beta"));
    QVERIFY(!m_store->placeSearch().loading);
}

void PlaceSearchTest::secondSubmitSupersedesTheFirst()
{
    int served = 0;
    m_service.setHandler(QStringLiteral("/search"), [&served](const RecordedRequest &) {
        ++served;
        if (served == 1)
            return FakeReply::trickled(answer({item("First", "x", "1", "2")}), 1, 50);
        return jsonReply(answer({item("Second", "y", "3", "4")}));
    });
    QElapsedTimer clock;
    QList<qint64> arrivals;
    // The connection is tied to this object, which is declared after clock and arrivals and so is
    // destroyed before them. Without it the lambda would stay connected to the long-lived service
    // and use locals that no longer exist.
    QObject context;
    connect(&m_service, &FakeDovrelService::requestReceived, &context,
            [&clock, &arrivals] { arrivals.append(clock.elapsed()); });
    QSignalSpy ended(&m_service, &FakeDovrelService::replyEnded);
    clock.start();

    m_store->setQuery(QStringLiteral("Main Street"));
    m_store->submitSearch();
    // The second submit has to wait until the first request is at the service. Only then is there
    // a running request to stop and a first arrival time to measure from.
    QTRY_COMPARE(arrivals.size(), 1);
    const std::optional<QUuid> first = m_store->placeSearch().request;
    m_store->submitSearch();
    // Submitting the same text again still starts a new search with its own id, so the first
    // answer can no longer match.
    QVERIFY(m_store->placeSearch().request != first);
    QVERIFY(waitForAnswer());

    QCOMPARE(names(m_store->placeSearch().results), QStringList{"Second"});
    QCOMPARE(arrivals.size(), 2);
    // The public geocoder allows one request a second.
    QVERIFY2(arrivals[1] - arrivals[0] >= 900, qPrintable(QString::number(arrivals[1] - arrivals[0])));
    // The first request was stopped, not left to finish.
    QTRY_VERIFY(!ended.isEmpty());
    QCOMPARE(ended.first().at(2).toBool(), false);
    QCOMPARE(names(m_store->placeSearch().results), QStringList{"Second"});
}

void PlaceSearchTest::serviceRunsOneRequestAtATime()
{
    // Uses a geocoder of its own and calls it directly, so no store takes part in canceling the
    // older search.
    NominatimPlaceSearch geocoder(*m_http, m_service.url(QString()).toString(), "test", 0);
    m_service.setHandler(QStringLiteral("/search"), [](const RecordedRequest &request) {
        const QString q = QUrlQuery(request.url).queryItemValue(QStringLiteral("q"));
        if (q == u"slow")
            return FakeReply::trickled(answer({item("Slow", "x", "1", "2")}), 1, 50);
        return jsonReply(answer({item("Fast", "y", "3", "4")}));
    });
    QSignalSpy received(&m_service, &FakeDovrelService::requestReceived);
    const PlaceSearchRegion region{kCenter, 100000, 100000};
    // Named arguments only: GCC 12 may destroy a temporary coroutine argument twice.
    const QString slowText = QStringLiteral("slow");
    const QString fastText = QStringLiteral("fast");
    const std::shared_ptr<CancelToken> slowToken = CancelToken::create();
    const std::shared_ptr<CancelToken> fastToken = CancelToken::create();
    QCoro::Task<PlaceSearchAnswer> slow = geocoder.search(slowText, region, slowToken);
    // Makes sure the slow request is under way before the next search begins.
    QVERIFY(received.wait());
    QCoro::Task<PlaceSearchAnswer> fast = geocoder.search(fastText, region, fastToken);

    const auto fastAnswer = TestSupport::awaitTask(std::move(fast));
    QVERIFY(fastAnswer.has_value());
    QCOMPARE(fastAnswer->error, std::nullopt);
    QCOMPARE(fastAnswer->items.size(), 1);
    QCOMPARE(fastAnswer->items.first().name, std::optional<QString>(QStringLiteral("Fast")));
    const auto slowAnswer = TestSupport::awaitTask(std::move(slow));
    QVERIFY(slowAnswer.has_value());
    // The test cancels neither token, so it is the start of the second search that ended the
    // first. The older caller still gets an answer, marked as cancelled and without items, and
    // isn't left waiting.
    QVERIFY(slowAnswer->cancelled);
    QVERIFY(slowAnswer->items.isEmpty());
}

void PlaceSearchTest::choosePlace()
{
    m_service.setReply(QStringLiteral("/search"),
                       jsonReply(answer({item("Hartford", "Hartford, CT", "41.7658", "-72.6734"),
                                         item("Boston", "Boston, MA", "42.3601", "-71.0589")})));
    m_store->setSelectedID(QStringLiteral("some repeater"));
    m_store->setQuery(QStringLiteral("city"));
    m_store->submitSearch();
    QVERIFY(waitForAnswer());
    const PlaceSearchState shown = m_store->placeSearch();

    // An id that isn't among the results changes nothing: the panel stays open, no destination is
    // set and the text remains.
    m_store->choosePlace(QUuid::createUuid());
    QCOMPARE(m_store->placeSearch(), shown);
    QCOMPARE(m_store->destination(), std::nullopt);
    QCOMPARE(m_store->query(), QStringLiteral("city"));

    const PlaceResult boston = shown.results[1];
    m_store->choosePlace(boston.id);
    PlaceSearchState closed;
    // The search state remembers "city" while the text field, checked next, is cleared. These are
    // two separate values.
    closed.query = QStringLiteral("city");
    QCOMPARE(m_store->placeSearch(), closed);
    QCOMPARE(m_store->query(), QString());
    QCOMPARE(m_store->selectedID(), std::nullopt);
    const GeoCoordinate place{42.3601, -71.0589};
    QCOMPARE(m_store->destination(), std::optional<GeoCoordinate>(place));
    QCOMPARE(m_store->center(), place);
    // The chosen place replaces the starting center in the settings too: 42.3601 instead of the
    // 41.7658 written by init().
    QCOMPARE(m_fixture->settings().numberValue(QStringLiteral("macLatitude")), std::optional<double>(42.3601));
    QVERIFY(m_store->filtering());
}

void PlaceSearchTest::gridAndBlankTextsSearchNothing()
{
    m_store->setSelectedID(QStringLiteral("some repeater"));
    m_store->setQuery(QStringLiteral("   \t"));
    m_store->submitSearch();
    // A text of blanks only is ignored altogether. The selection set above survives, unlike in the
    // grid case below.
    QCOMPARE(m_store->placeSearch(), PlaceSearchState());
    QCOMPARE(m_store->destination(), std::nullopt);
    QCOMPARE(m_store->selectedID(), std::optional<QString>(QStringLiteral("some repeater")));

    // A grid locator is recognized in lower case and with blanks around it. It acts like a chosen
    // place, so text and selection are cleared, but no panel opens.
    m_store->setQuery(QStringLiteral(" fn31pr "));
    m_store->submitSearch();
    QCOMPARE(m_store->placeSearch(), PlaceSearchState());
    QCOMPARE(m_store->query(), QString());
    QCOMPARE(m_store->selectedID(), std::nullopt);
    QVERIFY(m_store->destination().has_value());
    // The destination is the middle of the square. For latitude, N gives 40, the digit 1 adds 1,
    // and r adds 17 × 2.5 minutes, which makes 41.7083333; half a subsquare of 1.25 minutes brings
    // it to 41.7291667. For longitude, F, 3 and p lead to -72.75, and half of 5 minutes gives
    // -72.7083333.
    QVERIFY(std::abs(m_store->destination()->latitude - 41.7291667) < 1e-6);
    QVERIFY(std::abs(m_store->destination()->longitude - -72.7083333) < 1e-6);
    QCOMPARE(m_store->center(), *m_store->destination());
    QCOMPARE(m_service.requestCount(QStringLiteral("/search")), 0);
}

// ---- Command line ---------------------------------------------------------------------

void PlaceSearchTest::cliPlace()
{
    m_service.setReply(QStringLiteral("/search"),
                       jsonReply(answer({item("Hartford", "Hartford, CT", "41.7658", "-72.6734"),
                                         item(QString(), "", "41.5", "-72.5"), item("Broken", "", "x", "1")})));
    // The value of --near begins with a minus sign and must still be read as a value, not as
    // another option.
    const auto result = TestSupport::runCliServing({QStringLiteral("--ca-file"), m_service.caCertificatePath(),
                                                    QStringLiteral("place"), QStringLiteral("Hartford"),
                                                    QStringLiteral("--near"), QStringLiteral("-33.8688,151.2093"),
                                                    QStringLiteral("--geocoder"), m_service.url(QString()).toString()});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, QByteArray());
    // The program follows the same rules as the store: a missing name becomes "Place" and the item
    // with an unreadable latitude is dropped. The address is written even when it is empty.
    const QJsonArray expected{
        QJsonObject{{"name", "Hartford"}, {"address", "Hartford, CT"}, {"latitude", 41.7658}, {"longitude", -72.6734}},
        QJsonObject{{"name", "Place"}, {"address", ""}, {"latitude", 41.5}, {"longitude", -72.5}}};
    QCOMPARE(QJsonDocument::fromJson(result.out).array(), expected);
    QVERIFY(result.out.endsWith('\n'));

    const QList<RecordedRequest> requests = m_service.requests(QStringLiteral("/search"));
    QCOMPARE(requests.size(), 1);
    const QList<double> box = viewbox(requests.first().url);
    QCOMPARE(box.size(), 4);
    // The order is west, north, east, south, so the point given with --near must lie between
    // entries 0 and 2 in longitude and between 3 and 1 in latitude.
    QVERIFY(box[0] < 151.2093 && 151.2093 < box[2] && box[3] < -33.8688 && -33.8688 < box[1]);
}

void PlaceSearchTest::cliPlaceFailure()
{
    m_service.setReply(QStringLiteral("/search"), FakeReply::withStatus(503, "down"));
    const auto result = TestSupport::runCliServing({QStringLiteral("--ca-file"), m_service.caCertificatePath(),
                                                    QStringLiteral("place"), QStringLiteral("Hartford"),
                                                    QStringLiteral("--geocoder"), m_service.url(QString()).toString()});
    // A failed search exits with 1 and keeps standard output empty, so a script that reads the
    // JSON never gets half a result. The message goes to standard error.
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.err, QByteArray("Place search failed: The server returned an unusable response.\n"));

    const auto usage = TestSupport::runCli(
        {QStringLiteral("place"), QStringLiteral("x"), QStringLiteral("--near"), QStringLiteral("91,0")});
    // Latitude 91 is out of range, which counts as wrong usage and has its own exit code, separate
    // from a failed search.
    QCOMPARE(usage.exitCode, 64);
}

void PlaceSearchTest::cliPlaceGrid()
{
    const auto result = TestSupport::runCli({QStringLiteral("place"), QStringLiteral("FN31pr09"),
                                             QStringLiteral("--geocoder"), m_service.url(QString()).toString()});
    QCOMPARE(result.exitCode, 0);
    // A locator prints an object with a grid pair, latitude first, instead of the list of places.
    const QJsonArray grid = QJsonDocument::fromJson(result.out).object().value(QStringLiteral("grid")).toArray();
    QCOMPARE(grid.size(), 2);
    // The two extra digits divide the subsquare by ten each way. In latitude, 9 adds 9 × 0.25
    // minutes to 41.7083333, and half a step leads to 41.7479167. In longitude, 0 adds nothing to
    // -72.75, and half of 0.5 minutes gives -72.7458333.
    QVERIFY(std::abs(grid[0].toDouble() - 41.7479167) < 1e-6);
    QVERIFY(std::abs(grid[1].toDouble() - -72.7458333) < 1e-6);
    QCOMPARE(m_service.requestCount(QStringLiteral("/search")), 0);
}

// Builds a main() with a QCoreApplication, so the tests need no display. The moc output is
// included below because the classes with Q_OBJECT are defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(PlaceSearchTest)
#include "PlaceSearchTest.moc"
