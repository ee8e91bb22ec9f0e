// The demo data set read with the program's own readers, served by the fake service as the
// program fetches it, and written by `vantoro-fake-service --demo-data`.

#include "tools/DemoDataSet.h"
#include "core/AmateurDirectory.h"
#include "core/ServiceEndpoints.h"
#include "core/SurfaceDistance.h"
#include "core/UpdateData.h"
#include "platform/NominatimPlaceSearch.h"
#include "sources/RepeaterCSV.h"
#include "support/TestSupport.h"
#include "tools/DemoGeocoder.h"
#include "tools/FakeDovrelService.h"

#include "BuildConfig.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The amateur bands with repeaters, their edges in hertz and the splits in use on them.
struct Band {
    // Both edges belong to the band, since bandOf() compares with >= and <=.
    double low;
    double high;
    // Signed shift from the output a repeater sends on to the input it listens on: 146.94e6 with
    // -600e3 gives an input of 146.34e6.
    QList<double> offsets;
};

// The ranges do not overlap, so a frequency matches one row at most. A row added here also needs
// repeaters in the demo data, because the frequency test expects each row to be used.
const QList<Band> kBands = {
    {28.0e6, 29.7e6, {-100e3}},           {50.0e6, 54.0e6, {-500e3, -1e6}}, {144.0e6, 148.0e6, {-600e3, 600e3}},
    {222.0e6, 225.0e6, {-1.6e6}},         {420.0e6, 450.0e6, {-5e6, 5e6}},  {902.0e6, 928.0e6, {-25e6}},
    {1240.0e6, 1300.0e6, {-12e6, -20e6}},
};

// Gives the address of the row in kBands, so two frequencies lie in the same band exactly when
// their pointers are equal. 146.0e6 finds the 144 to 148 MHz row; 300.0e6 falls between rows and
// gives nullptr.
const Band *bandOf(double hertz)
{
    for (const Band &band : kBands) {
        if (hertz >= band.low && hertz <= band.high)
            return &band;
    }
    return nullptr;
}

const GeoCoordinate kDenseArea{DemoDataSet::kDenseLatitude, DemoDataSet::kDenseLongitude};

// Counts repeaters, not sites: three on one mast add three. A repeater exactly at the given
// distance is counted.
int countWithin(const MacRepeaterList &repeaters, const GeoCoordinate &centre, double metres)
{
    int count = 0;
    for (const MacRepeater &repeater : repeaters) {
        if (SurfaceDistance::meters(centre, GeoCoordinate{repeater.latitude, repeater.longitude}) <= metres)
            ++count;
    }
    return count;
}

struct Run {
    // Stays -1 when the program did not end by itself, so a test for a code above 0 cannot be met
    // by a crash or a timeout.
    int exitCode = -1;
    QString out;
    QString err;
};

Run runFakeService(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(VANTORO_FAKE_SERVICE_PATH), arguments);
    // Also false when the program could not be started. The caller then gets the default Run, with
    // -1 and empty texts, and the destructor of QProcess kills a program that is still running.
    if (!process.waitForFinished(60000))
        return {};
    // An exit code means something only after a normal exit, so a crash is turned into -1 here.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

class DemoDataSetTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots and skips them if it fails, so they can rely
    // on m_data and m_amateur being filled.
    void initTestCase();

    void amateurDirectoryIsNationalAndFictional();
    void amateurFrequenciesUseTheBandsAndTheirSplits();
    void denseAreaAndSitesShared();
    void gmrsRepositoriesAreListedAndReadable();
    void updateRecordAnnouncesANewerVersion();
    void geocoderAnswersItsPlaces_data();
    void geocoderAnswersItsPlaces();
    void sameDataOnEveryRun();

    void servedAsTheProgramFetchesIt();

    void demoDataWritesIntoANewFolder();
    void demoDataRefusesAFolderWithFiles();

private:
    std::unique_ptr<DemoDataSet> m_data;
    MacRepeaterList m_amateur;
    // Only handed to the readers as an argument. The test with a running service uses the host and
    // port of that service instead.
    const ServiceEndpoints m_endpoints{QStringLiteral("127.0.0.1:9")};
};

void DemoDataSetTest::initTestCase()
{
    m_data = std::make_unique<DemoDataSet>();
    const auto parsed = parseAmateurList(m_data->amateurDirectory(), m_endpoints);
    QVERIFY2(parsed.ok(), qPrintable(parsed.error()));
    // Reached only with a good result: QVERIFY2 returns from the function on failure, so a failed
    // parse is never dereferenced.
    m_amateur = *parsed;
}

void DemoDataSetTest::amateurDirectoryIsNationalAndFictional()
{
    // Every object of the reply becomes a repeater: none is dropped by the program's checks.
    QCOMPARE(m_amateur.size(), DemoDataSet::kAmateurCount);

    // "Q" starts no real call sign.
    const QRegularExpression fictional(QStringLiteral("^Q[A-Z][0-9][A-Z]{2,3}$"));
    int offAir = 0;
    int withTone = 0;
    QSet<QString> modes;
    // Each limit starts at the opposite extreme, so the first repeater already sets all four.
    double south = 90, north = -90, west = 180, east = -180;
    for (const MacRepeater &repeater : std::as_const(m_amateur)) {
        // The pattern is anchored at both ends: QA0ABC passes, while KA0ABC and QA0A do not.
        QVERIFY2(fictional.match(repeater.callsign).hasMatch(), qPrintable(repeater.callsign));
        QVERIFY(!repeater.isGMRS);
        QVERIFY(!repeater.city.isEmpty());
        offAir += repeater.operational ? 0 : 1;
        withTone += repeater.encode.isEmpty() ? 0 : 1;
        modes.insert(repeater.mode);
        south = std::min(south, repeater.latitude);
        north = std::max(north, repeater.latitude);
        west = std::min(west, repeater.longitude);
        east = std::max(east, repeater.longitude);
    }
    // Without the cast this would be an integer division, and any share below one would become 0.
    const double offAirShare = double(offAir) / m_amateur.size();
    QVERIFY2(offAirShare >= 0.02 && offAirShare <= 0.10, qPrintable(QString::number(offAirShare)));
    QVERIFY(withTone > m_amateur.size() / 2);
    for (const char *mode : {"FM", "DMR", "D-STAR", "Fusion"})
        QVERIFY2(modes.contains(QLatin1String(mode)), mode);
    // Coast to coast, border to border.
    QVERIFY(east - west > 40);
    // Plain differences in degrees, which is enough as long as the data does not cross the 180th
    // meridian.
    QVERIFY(north - south > 15);
}

void DemoDataSetTest::amateurFrequenciesUseTheBandsAndTheirSplits()
{
    QSet<const Band *> bandsUsed;
    for (const MacRepeater &repeater : std::as_const(m_amateur)) {
        const Band *band = bandOf(repeater.frequency);
        // Must come before the next check, which dereferences the band.
        QVERIFY2(band, qPrintable(QStringLiteral("%1 Hz").arg(repeater.frequency, 0, 'f', 0)));
        // contains() compares doubles with ==, so the reader has to deliver exactly the value in
        // the table; -599999.9 would not pass for -600e3.
        QVERIFY2(band->offsets.contains(repeater.offset),
                 qPrintable(QStringLiteral("%1 Hz offset %2").arg(repeater.frequency).arg(repeater.offset)));
        // The input lies in the same band.
        QCOMPARE(bandOf(repeater.frequency + repeater.offset), band);
        bandsUsed.insert(band);
    }
    // The set holds distinct rows of kBands, so equal sizes mean that no band was left without a
    // repeater.
    QCOMPARE(bandsUsed.size(), kBands.size());
}

void DemoDataSetTest::denseAreaAndSitesShared()
{
    QVERIFY(countWithin(m_amateur, kDenseArea, 50000) >= 50);

    // Several repeaters on one mast: the same position more than once.
    QHash<QPair<double, double>, int> perSite;
    // The key is the exact pair of doubles. Repeaters share a site only if their coordinates are
    // equal to the last digit, not merely close.
    for (const MacRepeater &repeater : std::as_const(m_amateur))
        ++perSite[{repeater.latitude, repeater.longitude}];
    int shared = 0;
    for (const int count : std::as_const(perSite))
        shared += count > 1 ? 1 : 0;
    // Counts sites, not repeaters: a mast with five adds one. Passing takes at least 1001 such
    // sites, and so at least 2002 repeaters on them.
    QVERIFY(shared > 1000);
}

void DemoDataSetTest::gmrsRepositoriesAreListedAndReadable()
{
    const auto index = parseRepositoryIndex(m_data->repositoryIndex());
    QVERIFY2(index.ok(), qPrintable(index.error()));
    QVERIFY(index->size() >= 3);
    // Together with the name check in the loop, this ties the index to the repositories in both
    // directions, as long as no name is listed twice.
    QCOMPARE(index->size(), size_t(m_data->gmrsRepositories().size()));

    int nearDenseArea = 0;
    for (const auto &[name, address] : *index) {
        // The index names files on the service itself, whatever its port.
        QCOMPARE(address, QStringLiteral("{{SERVICE_URL}}/") + DemoDataSet::repositoryFile(name));
        QVERIFY(m_data->gmrsRepositories().contains(name));
        const MacRepeaterList repeaters =
            parseRepeaterCSV(QString::fromUtf8(m_data->gmrsRepositories().value(name)), name, m_endpoints);
        QVERIFY2(repeaters.size() >= 100, qPrintable(name));
        for (const MacRepeater &repeater : repeaters) {
            QVERIFY(repeater.isGMRS);
            QVERIFY2(repeater.frequency >= 462.5375e6 && repeater.frequency <= 462.7375e6,
                     qPrintable(QString::number(repeater.frequency)));
            // The input lies 5 MHz above the output: 462.55 MHz is paired with 467.55 MHz.
            QCOMPARE(repeater.offset, 5e6);
        }
        // Summed over the repositories, so it is enough if one of them reaches into the dense
        // area.
        nearDenseArea += countWithin(repeaters, kDenseArea, 50000);
    }
    QVERIFY(nearDenseArea > 0);
}

void DemoDataSetTest::updateRecordAnnouncesANewerVersion()
{
    const auto record = UpdateData::fromJson(m_data->updateRecord());
    QVERIFY2(record.ok(), qPrintable(record.error()));
    // All three fields are optional, and the version is dereferenced right below.
    QVERIFY(record->version && record->message && record->link);
    const QStringList announced = record->version->split(u'.');
    const QStringList running = QString::fromLatin1(BuildConfig::shortVersion).split(u'.');
    QCOMPARE(announced.size(), 2);
    // Compares the parts as numbers, the major one first. As text, 1.10 would sort before 1.9 and
    // a newer version would look older.
    const bool newer = announced[0].toInt() > running[0].toInt() ||
                       (announced[0].toInt() == running[0].toInt() && announced[1].toInt() > running[1].toInt());
    QVERIFY2(newer, qPrintable(*record->version));
}

void DemoDataSetTest::geocoderAnswersItsPlaces_data()
{
    // The column names and types must match the QFETCH calls in geocoderAnswersItsPlaces().
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("addresses");
    QTest::newRow("one town") << "Denver" << QStringList{"Denver, Colorado, United States"};
    QTest::newRow("any case, more words") << "  boulder, co " << QStringList{"Boulder, Colorado, United States"};
    QTest::newRow("two of a name, in list order")
        << "Springfield" << QStringList{"Springfield, Illinois, United States", "Springfield, Missouri, United States"};
    QTest::newRow("by the address") << "Maine" << QStringList{"Portland, Maine, United States"};
    QTest::newRow("unknown") << "Atlantis" << QStringList{};
    QTest::newRow("blank") << "   " << QStringList{};
}

void DemoDataSetTest::geocoderAnswersItsPlaces()
{
    QFETCH(QString, text);
    QFETCH(QStringList, addresses);
    const auto items = NominatimPlaceSearch::readAnswer(DemoGeocoder::answer(DemoDataSet::geocoderPlaces(), text));
    // An answer without places still passes here and gives an empty list, as the last two rows
    // expect; only an unreadable answer fails.
    QVERIFY(items);
    QStringList found;
    for (const PlaceSearchItem &item : *items) {
        QVERIFY(item.name);
        QVERIFY(std::isfinite(item.coordinate.latitude) && std::isfinite(item.coordinate.longitude));
        // A missing address becomes an empty string, which no row expects, so it fails the
        // comparison below.
        found.append(item.addressTitle.value_or(QString()));
    }
    QCOMPARE(found, addresses);
}

void DemoDataSetTest::sameDataOnEveryRun()
{
    // Built separately from m_data, so anything that varies between two constructions, such as a
    // clock or an unseeded random number, would show up as a difference.
    const DemoDataSet again;
    QVERIFY(again.amateurDirectory() == m_data->amateurDirectory());
    QVERIFY(again.gmrsRepositories() == m_data->gmrsRepositories());
}

// The written folder, served by the fake service, is what the program's refresh, search and
// place search read.
void DemoDataSetTest::servedAsTheProgramFetchesIt()
{
    // Declared before the service, so it is destroyed after it and the served files outlast the
    // server.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // An empty string means success, here and for start() below.
    QCOMPARE(m_data->writeTo(folder.path()), QString());
    FakeDovrelService service;
    service.serveFolder(folder.path());
    service.serveDemoPages();
    QCOMPARE(service.start(), QString());
    const QStringList serviceOptions = {QStringLiteral("--service-host"), service.hostAndPort(),
                                        QStringLiteral("--ca-file"), service.caCertificatePath()};

    // Nothing to report: every part was updated.
    const TestSupport::CliResult refresh = TestSupport::runCliServing(serviceOptions + QStringList{"refresh"});
    QCOMPARE(refresh.exitCode, 0);
    QCOMPARE(refresh.out, QByteArray());
    // Exactly one request: a repeated fetch fails the test just as a missing one does.
    QCOMPARE(service.requestCount(QStringLiteral("/api/repeaters/v1")), 1);
    QCOMPARE(service.requestCount(QStringLiteral("/api/repeaters/v1/repo")), 1);
    for (const QString &name : m_data->gmrsRepositories().keys())
        QCOMPARE(service.requestCount(u'/' + DemoDataSet::repositoryFile(name)), 1);

    // arg() writes a double with six significant digits, so a longitude of -104.9903 is passed as
    // -104.99, a shift of about 26 m.
    const QString centre = QStringLiteral("%1,%2").arg(kDenseArea.latitude).arg(kDenseArea.longitude);
    const TestSupport::CliResult search =
        TestSupport::runCliServing(serviceOptions + QStringList{"search", "--center", centre, "--unavailable"});
    QCOMPARE(search.exitCode, 0);
    // Output that is not a JSON array gives an empty array and fails at the size check.
    const QJsonArray nearby = QJsonDocument::fromJson(search.out).array();
    QVERIFY(nearby.size() >= 50);
    int gmrs = 0;
    for (const QJsonValue &row : nearby)
        gmrs += row.toObject().value(QLatin1String("id")).toString().startsWith(QLatin1String("gmrs-")) ? 1 : 0;
    QVERIFY(gmrs > 0);

    const TestSupport::CliResult update = TestSupport::runCliServing(serviceOptions + QStringList{"update-check"});
    QCOMPARE(update.exitCode, 0);
    const QJsonObject answer = QJsonDocument::fromJson(update.out).object();
    QCOMPARE(answer.value(QLatin1String("showUpdateMsg")).toBool(), true);
    QCOMPARE(answer.value(QLatin1String("updateData")).toObject().value(QLatin1String("version")).toString(),
             DemoDataSet::announcedVersion());

    const TestSupport::CliResult place =
        TestSupport::runCliServing(serviceOptions + QStringList{"place", "Golden", "--near", centre, "--geocoder",
                                                                service.url(DemoDataSet::geocoderPath()).toString()});
    QCOMPARE(place.exitCode, 0);
    const QJsonArray places = QJsonDocument::fromJson(place.out).array();
    // Has to hold before first() is called on the array.
    QCOMPARE(places.size(), 1);
    QCOMPARE(places.first().toObject().value(QLatin1String("name")).toString(), QStringLiteral("Golden"));
}

void DemoDataSetTest::demoDataWritesIntoANewFolder()
{
    QTemporaryDir parent;
    QVERIFY(parent.isValid());
    // None of the three levels exists yet, so the program has to create the parents too.
    const QString folder = parent.filePath(QStringLiteral("not/yet/there"));
    const Run run = runFakeService({QStringLiteral("--demo-data"), folder});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains(QStringLiteral("Dense area: 39.7392 -104.9903")), qPrintable(run.out));

    for (const QString &path :
         {DemoDataSet::amateurDirectoryFile(), DemoDataSet::repositoryIndexFile(), DemoDataSet::updateRecordFile(),
          DemoDataSet::instructionArchiveFile(), DemoDataSet::geocoderPlacesFile()})
        QVERIFY2(QFile::exists(folder + u'/' + path), qPrintable(path));
    QFile directory(folder + u'/' + DemoDataSet::amateurDirectoryFile());
    QVERIFY(directory.open(QIODevice::ReadOnly));
    // The file was written by another process, so this also relies on the data being the same in
    // every run.
    QVERIFY(directory.readAll() == m_data->amateurDirectory());
    for (const QString &name : m_data->gmrsRepositories().keys())
        QVERIFY(QFile::exists(folder + u'/' + DemoDataSet::repositoryFile(name)));

    // An empty folder is as good as a new one.
    const QString empty = parent.filePath(QStringLiteral("empty"));
    QVERIFY(QDir().mkpath(empty));
    QCOMPARE(runFakeService({QStringLiteral("--demo-data"), empty}).exitCode, 0);
}

void DemoDataSetTest::demoDataRefusesAFolderWithFiles()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // A dot file is hidden on Unix, so a plain folder listing would miss it and take the folder
    // for empty.
    QFile mine(folder.filePath(QStringLiteral(".hidden-notes")));
    QVERIFY(mine.open(QIODevice::WriteOnly));
    mine.write("mine");
    // Flushes the text to disk before the program runs and lets the file be opened again for
    // reading below.
    mine.close();

    const Run run = runFakeService({QStringLiteral("--demo-data"), folder.path()});
    QVERIFY(run.exitCode > 0);
    QVERIFY2(run.err.contains(QStringLiteral("is not empty")), qPrintable(run.err));
    // Without QDir::Hidden the list would leave out the one file that is expected. With it, the
    // list also shows that the program added nothing.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{".hidden-notes"});
    QVERIFY(mine.open(QIODevice::ReadOnly));
    QCOMPARE(mine.readAll(), QByteArray("mine"));
}

// Creates a QCoreApplication without a GUI, so the test needs no display.
QTEST_GUILESS_MAIN(DemoDataSetTest)
#include "DemoDataSetTest.moc"
