/*
 * Checks how map tiles are requested and which answers are accepted, against a local fake service.
 * A TileSession does the fetching and caching, an overlay turns a tile path into a URL and judges
 * the reply, and TileSources picks the overlays from the configuration. The tests place a reply
 * under the path they expect, load one tile and then compare the result, the recorded request or
 * both. Two rules run through them: the access token goes out in the request but appears neither
 * in credits, error texts nor cache files, and tile requests carry the configured User-Agent.
 */
#include "core/AppConfig.h"
#include "map/TileSession.h"
#include "map/TileSources.h"
#include "map/TopographicTileOverlay.h"
#include "map/UrlTileOverlay.h"
#include "platform/CancelToken.h"
#include "support/AwaitTask.h"
#include "tools/FakeDovrelService.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using TestSupport::awaitTask;

// Lets a TilePath be stored in a QVariant, which the test data columns and QFETCH need.
Q_DECLARE_METATYPE(TilePath)

namespace {

const QString kToken = QStringLiteral("pk.eyJ1Ijoic2VjcmV0In0.Zm9vYmFy-4711");
const QString kProjectPage = QStringLiteral("https://example.invalid/vantoro");

// The PNG signature followed by a name, so each body is recognisable. It is no complete picture,
// which does not matter here: the overlay hands the bytes on as they came.
QByteArray tileBytes(const QByteArray &name)
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + name;
}

// An empty contentType leaves the header out altogether, which is how a reply without a type is
// made.
FakeReply reply(int status, const QByteArray &contentType, const QByteArray &body)
{
    FakeReply result;
    result.status = status;
    result.body = body;
    if (!contentType.isEmpty())
        result.headers = {{"Content-Type", contentType}};
    return result;
}

} // namespace

class TileOverlayTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void topographicRequest();
    void templateFilled_data();
    void templateFilled();
    void userAgent_data();
    void userAgent();
    void answerChecks_data();
    void answerChecks();
    void tokenNeverInErrorTexts_data();
    void tokenNeverInErrorTexts();
    void cancelledLoadFails();
    void sources_data();
    void sources();
    void newOverlayOfTheSameStyleReloadsNothing();

private:
    // Points at the fake service with the account and style that make up the paths used below,
    // /styles/v1/acct/outdoors/tiles/256/ followed by z/x/y.
    TopographicTileOverlay::Provider provider() const
    {
        return {m_service.url(QString()).toString(), QStringLiteral("acct"), QStringLiteral("outdoors"), kToken};
    }
    // Sends every tile source to the fake service under a different path, so a recorded request
    // shows which source was used. The satellite template has y before x, and its credit contains
    // markup characters on purpose.
    AppConfig config() const
    {
        AppConfig config = AppConfig::defaults();
        config.projectPage = kProjectPage;
        config.tilesStandard = m_service.url(QString()).toString() + QStringLiteral("/osm/{z}/{x}/{y}.png");
        config.tilesStandardAttribution = QStringLiteral("© OpenStreetMap contributors");
        config.tilesSatellite = m_service.url(QString()).toString() + QStringLiteral("/sat/{z}/{y}/{x}");
        config.tilesSatelliteAttribution = QStringLiteral("Imagery <sat> & co");
        config.topoApiBase = m_service.url(QString()).toString();
        config.topoAccount = QStringLiteral("acct");
        config.topoStyle = QStringLiteral("outdoors");
        config.topoToken = kToken;
        config.tilesOpenTopo = m_service.url(QString()).toString() + QStringLiteral("/open/{z}/{x}/{y}.png");
        config.tilesOpenTopoAttribution = QStringLiteral("© OpenStreetMap contributors, SRTM");
        return config;
    }
    QByteArray expectedUserAgent() const { return "Vantoro-macOS/1.0 (+" + kProjectPage.toUtf8() + ")"; }

    // Destroyed in reverse order: the session goes before the folder it caches in, and both before
    // the service.
    FakeDovrelService m_service;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<TileSession> m_session;
};

void TileOverlayTest::initTestCase()
{
    QCOMPARE(m_service.start(), QString());
}

// Each test and each data row starts without replies, recorded requests or cached tiles, so
// request counts belong to that test alone.
void TileOverlayTest::init()
{
    m_service.clearReplies();
    m_service.clearRequests();
    // The old session has to go before its folder does, as assigning the new QTemporaryDir deletes
    // the old directory.
    m_session.reset();
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_session = std::make_unique<TileSession>(m_folder->path(), m_service.caCertificatePath());
}

void TileOverlayTest::topographicRequest()
{
    // What reaches the tile service: the path in z/x/y order, the token as the only query item,
    // and the exact User-Agent.
    const QString path = QStringLiteral("/styles/v1/acct/outdoors/tiles/256/7/68/42");
    m_service.setReply(path, reply(200, "image/png", tileBytes("topo")));
    TopographicTileOverlay overlay(*m_session, provider(), TopographicTileOverlay::userAgent("1.0", kProjectPage));
    // A tile size of 256 matches the 256 in the request path.
    QCOMPARE(overlay.tileSize(), 256);
    QCOMPARE(overlay.minimumZ(), 0);
    QCOMPARE(overlay.maximumZ(), 22);
    QVERIFY(overlay.canReplaceMapContent());
    QVERIFY(!overlay.attribution().contains(kToken));
    // TilePath holds x, y and z in that order, then a fourth value that does not show up in the
    // URL: {68, 42, 7, 2} asks for 7/68/42.
    QCOMPARE(overlay.tileRequest(TilePath{68, 42, 7, 2}).timeoutMs, 60000);
    QCOMPARE(overlay.tileRequest(TilePath{68, 42, 7, 2}).cachePolicy, HttpRequest::CachePolicy::useProtocolCachePolicy);

    const auto result = awaitTask(overlay.loadTile(TilePath{68, 42, 7, 2}, nullptr));
    QVERIFY(result);
    QVERIFY2(result->ok(), qPrintable(result->error));
    QCOMPARE(result->data, tileBytes("topo"));

    // The service finds requests by path without the query, so the token is checked separately on
    // the recorded URL.
    const QList<RecordedRequest> received = m_service.requests(path);
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.first().method, QByteArray("GET"));
    QCOMPARE(received.first().header("User-Agent"), expectedUserAgent());
    const QUrlQuery query(received.first().url);
    QCOMPARE(query.queryItems(QUrl::FullyDecoded),
             (QList<QPair<QString, QString>>{{QStringLiteral("access_token"), kToken}}));
}

// The expected URLs are compared in encoded form, so the rows also fix how special characters are
// written.
void TileOverlayTest::templateFilled_data()
{
    QTest::addColumn<QString>("urlTemplate");
    QTest::addColumn<TilePath>("path");
    QTest::addColumn<QString>("expected");

    // The values are awkward on purpose. The base ends in a slash that must not be doubled, the
    // space in the account becomes %20, and & and = in the token become %26 and %3D; unescaped,
    // the & would end the token and begin another query item.
    const TopographicTileOverlay::Provider provider{QStringLiteral("https://api.example.org/"),
                                                    QStringLiteral("my account"), QStringLiteral("style-v2"),
                                                    QStringLiteral("tok&en=1")};
    QTest::newRow("topographic provider")
        << TopographicTileOverlay::templateFor(provider) << TilePath{5, 11, 4, 1}
        << QStringLiteral("https://api.example.org/styles/v1/my%20account/style-v2/tiles/256/4/5/11"
                          "?access_token=tok%26en%3D1");
    QTest::newRow("z/x/y") << QStringLiteral("https://t.example.org/{z}/{x}/{y}.png") << TilePath{3, 6, 12, 2}
                           << QStringLiteral("https://t.example.org/12/3/6.png");
    // The template decides the order of the numbers: x 3, y 6 and z 12 give 12/6/3 here and 12/3/6
    // in the row before.
    QTest::newRow("z/y/x") << QStringLiteral("https://t.example.org/tile/{z}/{y}/{x}") << TilePath{3, 6, 12, 1}
                           << QStringLiteral("https://t.example.org/tile/12/6/3");
    // Level 22 has 2^22 = 4194304 tiles a side, so 4194303 is the highest index and must be
    // written out in full.
    QTest::newRow("deepest topographic level")
        << QStringLiteral("https://t.example.org/{z}/{x}/{y}") << TilePath{4194303, 4194302, 22, 1}
        << QStringLiteral("https://t.example.org/22/4194303/4194302");
}

void TileOverlayTest::templateFilled()
{
    QFETCH(QString, urlTemplate);
    QFETCH(TilePath, path);
    QFETCH(QString, expected);
    UrlTileOverlay::Settings settings;
    settings.urlTemplate = urlTemplate;
    const UrlTileOverlay overlay(*m_session, settings);
    QCOMPARE(overlay.urlForTilePath(path).toString(QUrl::FullyEncoded), expected);
    // The request must use the same URL that urlForTilePath reports.
    QCOMPARE(overlay.tileRequest(path).url.toString(QUrl::FullyEncoded), expected);
}

void TileOverlayTest::userAgent_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("short version") << QStringLiteral("2.3")
                                   << QByteArray("Vantoro-macOS/2.3 (+https://example.invalid/vantoro)");
    // An empty version is replaced by 1.0, so the header keeps its form.
    QTest::newRow("no version") << QString() << QByteArray("Vantoro-macOS/1.0 (+https://example.invalid/vantoro)");
}

void TileOverlayTest::userAgent()
{
    QFETCH(QString, version);
    QFETCH(QByteArray, expected);
    QCOMPARE(TopographicTileOverlay::userAgent(version, kProjectPage), expected);
}

// A tile counts only with status 200, an image type that has a subtype, and a body that is not
// empty. Letter case and parameters of the type make no difference, and 203 is refused although it
// is a success status.
void TileOverlayTest::answerChecks_data()
{
    QTest::addColumn<FakeReply>("answer");
    QTest::addColumn<bool>("ok");

    QTest::newRow("200 image/png") << reply(200, "image/png", tileBytes("a")) << true;
    QTest::newRow("200 image/jpeg with parameters") << reply(200, "Image/JPEG; q=1", "\xff\xd8\xff") << true;
    QTest::newRow("200 text/html") << reply(200, "text/html; charset=utf-8", "<html>no</html>") << false;
    QTest::newRow("200 image type, empty body") << reply(200, "image/png", {}) << false;
    QTest::newRow("200 without a type") << reply(200, {}, tileBytes("b")) << false;
    QTest::newRow("200 image without subtype") << reply(200, "image/", tileBytes("c")) << false;
    QTest::newRow("203 image/png") << reply(203, "image/png", tileBytes("d")) << false;
    QTest::newRow("404 image/png") << reply(404, "image/png", tileBytes("e")) << false;
    QTest::newRow("500") << reply(500, "text/plain", "broken") << false;
    QTest::newRow("dropped connection") << FakeReply::dropped() << false;
    // The reply is cut after 100 of its 5008 bytes. The lambda is there because truncateBodyAt has
    // to be set on a finished reply.
    QTest::newRow("body cut short") << [] {
        FakeReply cut = reply(200, "image/png", tileBytes(QByteArray(5000, 'z')));
        cut.truncateBodyAt = 100;
        return cut;
    }() << false;
}

void TileOverlayTest::answerChecks()
{
    QFETCH(FakeReply, answer);
    QFETCH(bool, ok);
    // This path is the tile {0, 1, 1, 1} loaded below: z 1, x 0, y 1.
    m_service.setReply(QStringLiteral("/styles/v1/acct/outdoors/tiles/256/1/0/1"), answer);
    TopographicTileOverlay overlay(*m_session, provider(), TopographicTileOverlay::userAgent("1.0", kProjectPage));

    const auto result = awaitTask(overlay.loadTile(TilePath{0, 1, 1, 1}, nullptr));
    QVERIFY(result);
    QCOMPARE(result->ok(), ok);
    if (ok) {
        QCOMPARE(result->data, answer.body);
    } else {
        // A failed load returns no data, even when the refused reply had a body.
        QVERIFY(result->data.isEmpty());
        QVERIFY(!result->error.isEmpty());
        // If the transfer itself broke, the error must describe that; a complete but unacceptable
        // answer is reported as a bad server response. truncateBodyAt counts as set from 0
        // upwards.
        if (answer.dropConnection || answer.truncateBodyAt >= 0)
            QVERIFY(result->error != HttpFailure::badServerResponse().description);
        else
            QCOMPARE(result->error, HttpFailure::badServerResponse().description);
    }
}

// Covers a refused status, a wrong type, a broken connection and a failed connect, because the
// error text can arise at a different point in each. The last row has no service to answer, so its
// reply is unused.
void TileOverlayTest::tokenNeverInErrorTexts_data()
{
    QTest::addColumn<FakeReply>("answer");
    QTest::addColumn<bool>("serviceRunning");

    QTest::newRow("404") << FakeReply::withStatus(404, "no such tile") << true;
    QTest::newRow("200 HTML") << reply(200, "text/html", "<html>token?</html>") << true;
    QTest::newRow("dropped") << FakeReply::dropped() << true;
    QTest::newRow("cannot connect") << FakeReply() << false;
}

void TileOverlayTest::tokenNeverInErrorTexts()
{
    QFETCH(FakeReply, answer);
    QFETCH(bool, serviceRunning);
    TopographicTileOverlay::Provider where = provider();
    if (serviceRunning) {
        m_service.setReply(QStringLiteral("/styles/v1/acct/outdoors/tiles/256/3/2/1"), answer);
    } else {
        where.apiBase = QStringLiteral("https://127.0.0.1:9"); // discard port: nothing listens
    }
    TopographicTileOverlay overlay(*m_session, where, TopographicTileOverlay::userAgent("1.0", kProjectPage));

    const auto result = awaitTask(overlay.loadTile(TilePath{2, 1, 3, 1}, nullptr));
    QVERIFY(result);
    QVERIFY(!result->ok());
    QVERIFY(!result->error.isEmpty());
    // The whole token, the name of its query item and the path are looked for separately, so an
    // error that quotes only a part of the URL is noticed too.
    QVERIFY2(!result->error.contains(kToken), qPrintable(result->error));
    QVERIFY(!result->error.contains(QStringLiteral("access_token")));
    QVERIFY(!result->error.contains(QStringLiteral("/styles/")));
}

void TileOverlayTest::cancelledLoadFails()
{
    FakeReply slow = reply(200, "image/png", tileBytes("slow"));
    // Longer than the 2000 given to awaitTask below. If cancelling had no effect, the wait would
    // run out first and leave no result.
    slow.delayMs = 3000;
    m_service.setReply(QStringLiteral("/styles/v1/acct/outdoors/tiles/256/2/1/1"), slow);
    TopographicTileOverlay overlay(*m_session, provider(), TopographicTileOverlay::userAgent("1.0", kProjectPage));
    const std::shared_ptr<CancelToken> token = CancelToken::create();
    // Cancels once the request has reached the service, so a load under way is tested and not one
    // that never began. The token is also the context object, so the connection ends with it. The
    // lambda holds a plain pointer, since a shared_ptr stored in the connection would keep the
    // token alive.
    QObject::connect(&m_service, &FakeDovrelService::requestReceived, token.get(), [t = token.get()] { t->cancel(); });

    const auto result = awaitTask(overlay.loadTile(TilePath{1, 1, 2, 1}, token), 2000);
    QVERIFY(result);
    QVERIFY(!result->ok());
    QCOMPARE(result->error, HttpFailure::fromKind(HttpFailure::Kind::cancelled).description);
}

// The topographic provider needs both a token and an account; if either is empty, the OpenTopo
// source takes its place.
void TileOverlayTest::sources_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("account");
    QTest::addColumn<bool>("provider");

    QTest::newRow("with a token") << kToken << QStringLiteral("acct") << true;
    QTest::newRow("without a token") << QString() << QStringLiteral("acct") << false;
    QTest::newRow("token but no account") << kToken << QString() << false;
}

void TileOverlayTest::sources()
{
    QFETCH(QString, token);
    QFETCH(QString, account);
    QFETCH(bool, provider);
    AppConfig settings = config();
    settings.topoToken = token;
    settings.topoAccount = account;
    const TileSources sources(*m_session, settings);
    QCOMPARE(sources.usesTopographicProvider(), provider);
    QCOMPARE(sources.userAgent(), expectedUserAgent());

    const auto topographic = sources.topographicOverlay();
    QVERIFY(topographic);
    QVERIFY(topographic->canReplaceMapContent());
    QCOMPARE(topographic->minimumZ(), 0);
    if (provider) {
        // Only the provider's overlay has its own class. The fallback is recognised by the
        // template and the credit from the configuration, and it stops at level 17 instead of 22.
        QVERIFY(dynamic_cast<TopographicTileOverlay *>(topographic.get()));
        QCOMPARE(topographic->maximumZ(), 22);
        QVERIFY(topographic->attribution().contains(QStringLiteral("https://www.openstreetmap.org/copyright")));
    } else {
        QCOMPARE(topographic->urlTemplate(), settings.tilesOpenTopo);
        QCOMPARE(topographic->attribution(), settings.tilesOpenTopoAttribution);
        QVERIFY(!topographic->urlTemplate().contains(QStringLiteral("access_token")));
        QCOMPARE(topographic->maximumZ(), 17);
    }
    QVERIFY(!topographic->attribution().contains(kToken));

    // Whichever source serves the style, a tile is fetched with the same User-Agent.
    const QString tilePath =
        provider ? QStringLiteral("/styles/v1/acct/outdoors/tiles/256/6/33/22") : QStringLiteral("/open/6/33/22.png");
    m_service.setReply(tilePath, reply(200, "image/png", tileBytes("t")));
    const auto loaded = awaitTask(topographic->loadTile(TilePath{33, 22, 6, 1}, nullptr));
    QVERIFY(loaded && loaded->ok());
    // value(0) gives an empty request if none was recorded, so the comparison fails instead of
    // reading past the end of the list.
    QCOMPARE(m_service.requests(tilePath).value(0).header("User-Agent"), expectedUserAgent());

    const auto standard = sources.baseOverlay(MapType::standard);
    QCOMPARE(standard->urlTemplate(), settings.tilesStandard);
    QCOMPARE(standard->attribution(), QStringLiteral("© OpenStreetMap contributors"));
    QCOMPARE(standard->maximumZ(), 19);
    const auto satellite = sources.baseOverlay(MapType::satellite);
    QCOMPARE(satellite->urlTemplate(), settings.tilesSatellite);
    // Configured credits are text, not markup.
    QCOMPARE(satellite->attribution(), QStringLiteral("Imagery &lt;sat&gt; &amp; co"));
    // The satellite template puts y before x, so the tile {9, 5, 4, 1} with x 9, y 5 and z 4 is
    // asked for as /sat/4/5/9.
    m_service.setReply(QStringLiteral("/sat/4/5/9"), reply(200, "image/jpeg", tileBytes("sat")));
    const auto imagery = awaitTask(satellite->loadTile(TilePath{9, 5, 4, 1}, nullptr));
    QVERIFY(imagery && imagery->ok());
    QCOMPARE(m_service.requests(QStringLiteral("/sat/4/5/9")).value(0).header("User-Agent"), expectedUserAgent());
}

void TileOverlayTest::newOverlayOfTheSameStyleReloadsNothing()
{
    // Switching styles away and back makes a new overlay; the tiles it needs are in the cache.
    const QString path = QStringLiteral("/styles/v1/acct/outdoors/tiles/256/9/10/11");
    FakeReply tile = reply(200, "image/png", tileBytes("cached"));
    // Makes the reply fresh for 43200 seconds, or 12 hours, so the second load may be answered
    // from the cache. It is appended so that the Content-Type stays.
    tile.headers.append({QByteArray("Cache-Control"), QByteArray("max-age=43200")});
    m_service.setReply(path, tile);
    const TileSources sources(*m_session, config());
    // Each pass makes an overlay and drops it at the end, so a tile found in the second pass must
    // have been kept by the session, not by the overlay.
    for (int i = 0; i < 2; ++i) {
        std::shared_ptr<TileOverlay> overlay = sources.topographicOverlay();
        const auto result = awaitTask(overlay->loadTile(TilePath{10, 11, 9, 1}, nullptr));
        QVERIFY(result && result->ok());
        QCOMPARE(result->data, tileBytes("cached"));
    }
    // Two loads gave the same bytes, yet the service was asked once.
    QCOMPARE(m_service.requestCount(path), 1);

    // And the token never reached the disk.
    QDirIterator it(m_folder->path(), QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Looks for the token in the raw bytes of every file the session has written, including
        // those in subfolders.
        QVERIFY(!file.readAll().contains(kToken.toUtf8()));
        ++files;
    }
    // Without at least one file the loop above would have checked nothing and passed.
    QVERIFY(files > 0);
}

// No GUI is needed, since tiles are compared as bytes and never drawn.
QTEST_GUILESS_MAIN(TileOverlayTest)
#include "TileOverlayTest.moc"
