/*
 * Builds repeater stores for tests against a fake service, with their files in a temporary folder,
 * and makes the data they read. Cache and custom source files are written to the same paths the
 * stores are given, so they belong before makeStore() or makeLoadingStore(). The free functions
 * generate service replies and CSV text, which the fixture can parse into the records a test
 * expects, and finishTask() drives a coroutine to its end from ordinary test code.
 */
#include "support/StoreFixture.h"

#include "core/AmateurDirectory.h"
#include "core/AppConfig.h"
#include "core/RepeaterCacheForm.h"
#include "core/ServiceEndpoints.h"
#include "platform/AtomicFile.h"
#include "sources/RepeaterCSV.h"
#include "store/RepeaterData.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace TestSupport {

StoreFixture::StoreFixture(FakeDovrelService &service, HttpClient &http)
    : m_service(service)
    , m_http(http)
    , m_settings(std::make_unique<UserSettings>(m_folder.filePath(QStringLiteral("settings.ini"))))
{
    cacheFile = m_folder.filePath(QStringLiteral("Vantoro/repeaters.json"));
    customSourcesFile = m_folder.filePath(QStringLiteral("Vantoro/custom-sources.json"));
}

// Returns only once the loading flag has dropped; after 20 seconds without that the test program
// aborts. Use makeLoadingStore() to observe the loading phase itself.
std::unique_ptr<MacRepeaterStore> StoreFixture::makeStore()
{
    std::unique_ptr<MacRepeaterStore> store = makeLoadingStore();
    const RepeaterData &data = store->data();
    if (!QTest::qWaitFor([&data] { return !data.loading(); }, 20000))
        qFatal("the offline cache was not read");
    return store;
}

std::unique_ptr<MacRepeaterStore> StoreFixture::makeLoadingStore()
{
    AppConfig config = AppConfig::defaults();
    config.serviceHost = m_service.hostAndPort();
    config.caFile = m_service.caCertificatePath();
    // The console callback holds its own share of the list, not the fixture, so logging stays
    // valid for as long as the store keeps the callback.
    const std::shared_ptr<QStringList> lines = m_lines;
    return std::make_unique<MacRepeaterStore>(m_http, *m_settings, config,
                                              Console([lines](const QString &line) { lines->append(line); }), cacheFile,
                                              customSourcesFile);
}

void StoreFixture::writeCache(const QDateTime &date, const std::map<QString, MacRepeaterList> &sources)
{
    RepeaterCacheForm::RepeaterCache cache;
    cache.date = referenceSeconds(date);
    cache.sources = sources;
    if (const auto error = AtomicFile::write(cacheFile, RepeaterCacheForm::writeCache(cache)))
        qFatal("%s", qPrintable(*error));
}

void StoreFixture::writeCustomSources(const QList<CustomSource> &sources)
{
    QJsonArray list;
    for (const CustomSource &source : sources) {
        // The records are serialised by the cache writer and parsed back, so that they are nested
        // as a JSON array and not as a quoted string.
        const QByteArray records = RepeaterCacheForm::writeRecordArray(source.repeaters);
        list.append(QJsonObject{{QStringLiteral("id"), source.id.toString(QUuid::WithoutBraces).toUpper()},
                                {QStringLiteral("url"), source.url.toString()},
                                {QStringLiteral("repeaters"), QJsonDocument::fromJson(records).array()}});
    }
    if (const auto error = AtomicFile::write(customSourcesFile, QJsonDocument(list).toJson(QJsonDocument::Compact)))
        qFatal("%s", qPrintable(*error));
}

// A reply that does not parse gives an empty list, the same result as a reply without records.
MacRepeaterList StoreFixture::amateurRecords(const QByteArray &reply) const
{
    const auto list = parseAmateurList(reply, ServiceEndpoints(m_service.hostAndPort()));
    return list ? list.value() : MacRepeaterList();
}

MacRepeaterList StoreFixture::csvRecords(const QByteArray &csv, const QString &sourceKey) const
{
    return parseRepeaterCSV(QString::fromUtf8(csv), sourceKey, ServiceEndpoints(m_service.hostAndPort()));
}

// Each record follows from its id: firstId 1 and count 2 give W1T1 on 146015000 and W1T2 on
// 146030000, the second 0.01 degrees further north. Calls with separate id ranges therefore yield
// distinct records.
QByteArray amateurReply(int count, int firstId, double latitude, double longitude)
{
    QJsonArray array;
    for (int i = 0; i < count; ++i) {
        const int id = firstId + i;
        array.append(QJsonObject{
            {QStringLiteral("id"), id},
            {QStringLiteral("callsign"), QStringLiteral("W1T%1").arg(id)},
            {QStringLiteral("city"), QStringLiteral("Town %1").arg(id)},
            {QStringLiteral("frequency"), 146000000.0 + 15000.0 * id},
            {QStringLiteral("offset"), -600000},
            {QStringLiteral("latitude"), latitude + 0.01 * i},
            {QStringLiteral("longitude"), longitude},
            {QStringLiteral("mode"), QStringLiteral("FM")},
            {QStringLiteral("active"), true},
        });
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QByteArray repositoryCsv(int count, const QString &prefix, double latitude, double longitude)
{
    QByteArray csv = "latitude,longitude,frequency,offset,callsign,city,mode,id,operational\n";
    // Row 1 with prefix X at 40, -75 reads 40.01,-75,462.575,5,X1,Place 1,FM,1,yes. The index
    // serves as id and ends the callsign, so two files need different prefixes to have different
    // callsigns.
    for (int i = 0; i < count; ++i)
        csv += QStringLiteral("%1,%2,462.%3,5,%4%5,Place %5,FM,%5,yes\n")
                   .arg(latitude + 0.01 * i)
                   .arg(longitude)
                   .arg(550 + 25 * i)
                   .arg(prefix)
                   .arg(i)
                   .toUtf8();
    return csv;
}

namespace {

// Takes everything by value because it may resume after finishTask() has timed out and returned:
// the flag is shared, and the loop pointer is null by then.
QCoro::Task<> awaitThen(QCoro::Task<> task, std::shared_ptr<bool> finished, QPointer<QEventLoop> loop)
{
    co_await task;
    *finished = true;
    if (loop)
        loop->quit();
}

} // namespace

bool finishTask(QCoro::Task<> task, int timeoutMs)
{
    QEventLoop loop;
    const auto finished = std::make_shared<bool>(false);
    const QPointer<QEventLoop> target(&loop);
    auto waiter = awaitThen(std::move(task), finished, target);
    // A task that finished without suspending has already called quit(), which has no effect on a
    // loop not yet running; entering exec() would then wait out the whole timeout.
    if (!*finished) {
        // With the loop as context object, the timer is dropped if the loop is destroyed first.
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return *finished;
}

// Seconds since the start of 2001 in UTC, with milliseconds kept as the fraction: 1.5 seconds past
// that moment gives 1.5, and earlier dates are negative.
double referenceSeconds(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch() - 978307200000) / 1000;
}

} // namespace TestSupport
