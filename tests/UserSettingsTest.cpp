/*
 * Checks typed reads of settings with their fallbacks, the signals that announce changes, and the
 * delayed writing to disk. Tests about values use an INI file, while tests about timing use a
 * custom QSettings format whose write function counts each rewrite of the file. Both files are
 * removed and the counter is zeroed before each test or table row, so each starts with nothing
 * stored. Where a test is about what was saved, it reads through a second object on the same path.
 */
#include "platform/UserSettings.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QMetaMethod>
#include <QPointF>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <map>
#include <memory>

namespace {

// A settings format that counts its writes: every write rewrites the whole file.
int g_fileWrites = 0;

bool readMap(QIODevice &device, QSettings::SettingsMap &map)
{
    QDataStream in(&device);
    in >> map;
    return in.status() == QDataStream::Ok;
}

// Streams the map in the form readMap() expects, so the two have to change together. Values keep
// their QVariant types here, whereas the INI file hands back text.
bool writeMap(QIODevice &device, const QSettings::SettingsMap &map)
{
    // The counter is a global because registerFormat() takes plain function pointers, which leave
    // no room for a reference to the test object.
    ++g_fileWrites;
    QDataStream out(&device);
    out << map;
    return out.status() == QDataStream::Ok;
}

// A typed reading by the name of the accessor, for tables of cases.
QVariant typedReading(const UserSettings &settings, const QString &reader)
{
    // Enums are turned into their names and a centre into a point, so that the expected values fit
    // one QVariant column and a failure prints something readable.
    if (reader == QLatin1String("units"))
        return UserSettings::unitsName(settings.units());
    if (reader == QLatin1String("showHamRepeaters"))
        return settings.showHamRepeaters();
    if (reader == QLatin1String("showGmrsRepeaters"))
        return settings.showGmrsRepeaters();
    if (reader == QLatin1String("showUnavailableRepeaters"))
        return settings.showUnavailableRepeaters();
    if (reader == QLatin1String("updateFrequency"))
        return settings.updateFrequency();
    if (reader == QLatin1String("mapStyle"))
        return mapStyleName(settings.mapStyle());
    if (reader == QLatin1String("mapCenter")) {
        const std::optional<GeoCoordinate> center = settings.mapCenter();
        return center ? QVariant(QPointF(center->latitude, center->longitude)) : QVariant();
    }
    qFatal("unknown reader %s", qPrintable(reader));
}

} // namespace

class UserSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void typedReadsGiveTheStoredValueOrTheDefault_data();
    void typedReadsGiveTheStoredValueOrTheDefault();
    void untypedReadsGiveTheTableDefaults();
    void typedWritesRoundTrip();
    void eachKeyAnnouncesItsOwnChanges_data();
    void eachKeyAnnouncesItsOwnChanges();
    void aBurstOfWritesRewritesTheFileOncePerFlush();
    void destructionWritesWhatIsPending();
    void readersSeeAWriteBeforeItReachesTheFile();
    // Last: it runs the application's event loop to its end.
    void quittingWritesWhatIsPending();

private:
    QString iniPath() const { return m_folder.filePath(QStringLiteral("settings.ini")); }
    QString countedPath() const { return m_folder.filePath(QStringLiteral("settings.counted")); }
    // Each call opens a new object on the same counted file and hands its ownership to the caller.
    // It works only after initTestCase() has registered the format.
    std::unique_ptr<UserSettings> counted() const
    {
        return std::make_unique<UserSettings>(std::make_unique<QSettings>(countedPath(), m_countedFormat));
    }

    QTemporaryDir m_folder;
    QSettings::Format m_countedFormat = QSettings::InvalidFormat;
};

void UserSettingsTest::initTestCase()
{
    QVERIFY(m_folder.isValid());
    // Done once for the run, because each registration uses up one of the limited custom formats
    // QSettings offers.
    m_countedFormat = QSettings::registerFormat(QStringLiteral("counted"), readMap, writeMap);
    QVERIFY(m_countedFormat != QSettings::InvalidFormat);
}

void UserSettingsTest::init()
{
    QFile::remove(iniPath());
    QFile::remove(countedPath());
    g_fileWrites = 0;
}

// A value that cannot be understood reads as the default, not as the nearest guess. For switches
// the rows tell this apart from a bare QVariant::toBool(), which would make "on!" true and an
// empty text false, while the expected readings are false and true.
void UserSettingsTest::typedReadsGiveTheStoredValueOrTheDefault_data()
{
    QTest::addColumn<QVariantHash>("file");
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QVariant>("expected");

    const auto one = [](const char *key, const QVariant &value) { return QVariantHash{{QLatin1String(key), value}}; };
    const QVariantHash none;
    const QPointF london(51.5072, -0.1276);

    QTest::newRow("units, none") << none << "units" << QVariant("km");
    QTest::newRow("units, miles") << one("units", "mi") << "units" << QVariant("mi");
    QTest::newRow("units, a word") << one("units", "Miles") << "units" << QVariant("km");
    QTest::newRow("units, a number") << one("units", 5) << "units" << QVariant("km");

    QTest::newRow("amateur, none") << none << "showHamRepeaters" << QVariant(true);
    QTest::newRow("amateur, off") << one("show_ham_repeaters", "false") << "showHamRepeaters" << QVariant(false);
    QTest::newRow("amateur, zero") << one("show_ham_repeaters", "0") << "showHamRepeaters" << QVariant(false);
    QTest::newRow("amateur, malformed") << one("show_ham_repeaters", "maybe") << "showHamRepeaters" << QVariant(true);
    QTest::newRow("GMRS, none") << none << "showGmrsRepeaters" << QVariant(true);
    QTest::newRow("GMRS, empty") << one("show_gmrs_repeaters", "") << "showGmrsRepeaters" << QVariant(true);
    QTest::newRow("offline, none") << none << "showUnavailableRepeaters" << QVariant(false);
    QTest::newRow("offline, on") << one("show_unavailable_repeaters", "true") << "showUnavailableRepeaters"
                                 << QVariant(true);
    QTest::newRow("offline, malformed") << one("show_unavailable_repeaters", "on!") << "showUnavailableRepeaters"
                                        << QVariant(false);

    QTest::newRow("interval, none") << none << "updateFrequency" << QVariant(qint64(3600));
    QTest::newRow("interval, a day") << one("update_freq", "86400") << "updateFrequency" << QVariant(qint64(86400));
    // Zero is a valid interval and is kept, while a negative number falls back to 3600. So does
    // 60.5, which is not cut down to 60.
    QTest::newRow("interval, zero") << one("update_freq", "0") << "updateFrequency" << QVariant(qint64(0));
    QTest::newRow("interval, negative") << one("update_freq", "-60") << "updateFrequency" << QVariant(qint64(3600));
    QTest::newRow("interval, fraction") << one("update_freq", "60.5") << "updateFrequency" << QVariant(qint64(3600));
    QTest::newRow("interval, a word") << one("update_freq", "hourly") << "updateFrequency" << QVariant(qint64(3600));

    QTest::newRow("style, none") << none << "mapStyle" << QVariant("standard");
    QTest::newRow("style, topographic") << one("mapStyle", "topographic") << "mapStyle" << QVariant("topographic");
    QTest::newRow("style, wrong case") << one("mapStyle", "Topographic") << "mapStyle" << QVariant("standard");

    QTest::newRow("centre, none") << none << "mapCenter" << QVariant();
    QTest::newRow("centre, stored") << QVariantHash{{"macLatitude", "51.5072"}, {"macLongitude", "-0.1276"}}
                                    << "mapCenter" << QVariant(london);
    // A centre needs two usable coordinates. One alone, a latitude of 91, which is beyond the
    // limit of 90, or a word in place of a number gives no centre at all.
    QTest::newRow("centre, half") << one("macLatitude", 51.5) << "mapCenter" << QVariant();
    QTest::newRow("centre, off the globe")
        << QVariantHash{{"macLatitude", "91"}, {"macLongitude", "10"}} << "mapCenter" << QVariant();
    QTest::newRow("centre, not a number")
        << QVariantHash{{"macLatitude", "north"}, {"macLongitude", "10"}} << "mapCenter" << QVariant();
}

void UserSettingsTest::typedReadsGiveTheStoredValueOrTheDefault()
{
    QFETCH(QVariantHash, file);
    QFETCH(QString, reader);
    QFETCH(QVariant, expected);

    {
        // The block closes the plain QSettings first, since its destructor saves the values to the
        // file that is read below. A row with no values writes nothing, so the settings open
        // without a stored key.
        QSettings raw(iniPath(), QSettings::IniFormat);
        for (auto it = file.cbegin(); it != file.cend(); ++it)
            raw.setValue(it.key(), it.value());
    }
    const UserSettings settings(iniPath());
    QCOMPARE(typedReading(settings, reader), expected);
}

void UserSettingsTest::untypedReadsGiveTheTableDefaults()
{
    // The window reads some keys untyped; for a key never written it takes the table's default,
    // which must be what the typed readers give.
    const UserSettings settings(iniPath());
    QCOMPARE(UserSettings::tableDefault(UserSettings::Names::units).toString(),
             UserSettings::unitsName(settings.units()));
    QCOMPARE(UserSettings::tableDefault(UserSettings::Names::showHamRepeaters).toBool(), settings.showHamRepeaters());
    QCOMPARE(UserSettings::tableDefault(UserSettings::Names::showGmrsRepeaters).toBool(), settings.showGmrsRepeaters());
    QCOMPARE(UserSettings::tableDefault(UserSettings::Names::showUnavailableRepeaters).toBool(),
             settings.showUnavailableRepeaters());
    QCOMPARE(UserSettings::tableDefault(UserSettings::Names::updateFrequency).toLongLong(), settings.updateFrequency());
    // A coordinate has no default, in line with mapCenter() giving nothing when none is stored. An
    // unknown key gives the same invalid value.
    QVERIFY(!UserSettings::tableDefault(UserSettings::Names::mapLatitude).isValid());
    QVERIFY(!UserSettings::tableDefault(QStringLiteral("no_such_key")).isValid());
}

void UserSettingsTest::typedWritesRoundTrip()
{
    {
        // None of the values written here is a default, so a write that got lost would show as a
        // difference after reopening.
        UserSettings settings(iniPath());
        settings.setUnits(UserSettings::Units::miles);
        settings.setShowHamRepeaters(false);
        settings.setShowGmrsRepeaters(false);
        settings.setShowUnavailableRepeaters(true);
        settings.setUpdateFrequency(60);
        settings.setMapStyle(MapStyle::satellite);
        settings.setMapCenter({-33.8688, 151.2093});
    }
    const UserSettings reopened(iniPath());
    QCOMPARE(reopened.units(), UserSettings::Units::miles);
    QCOMPARE(reopened.showHamRepeaters(), false);
    QCOMPARE(reopened.showGmrsRepeaters(), false);
    QCOMPARE(reopened.showUnavailableRepeaters(), true);
    QCOMPARE(reopened.updateFrequency(), 60);
    QCOMPARE(reopened.mapStyle(), MapStyle::satellite);
    QCOMPARE(reopened.mapCenter(), std::optional<GeoCoordinate>(GeoCoordinate{-33.8688, 151.2093}));
    // The untyped access the stores use reads the same file.
    QCOMPARE(reopened.textValue(QStringLiteral("units")), std::optional<QString>(QStringLiteral("mi")));
    // Spelling out the keys ties them to the names in existing files: a key renamed in the table
    // would fail here. The 60 is stored as text in the file and has to come back as a number.
    QCOMPARE(reopened.integerValue(QStringLiteral("update_freq")), std::optional<qint64>(60));
}

void UserSettingsTest::eachKeyAnnouncesItsOwnChanges_data()
{
    // The change is a word that apply() turns into a call, and the signal is the one that must
    // fire once. An empty name matches no signal, so all of them must stay silent.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("signal");

    QTest::newRow("units") << "miles"
                           << "unitsChanged";
    QTest::newRow("amateur") << "hide amateur"
                             << "showHamRepeatersChanged";
    QTest::newRow("GMRS") << "hide GMRS"
                          << "showGmrsRepeatersChanged";
    QTest::newRow("offline") << "show offline"
                             << "showUnavailableRepeatersChanged";
    QTest::newRow("interval") << "daily"
                              << "updateFrequencyChanged";
    QTest::newRow("style") << "satellite"
                           << "mapStyleChanged";
    QTest::newRow("centre, both coordinates at once") << "centre"
                                                      << "mapCenterChanged";
    // With only the latitude stored, mapCenter() still gives nothing, as the half centre in the
    // reading table shows. The signal is due all the same: it follows the coordinates, not the
    // finished centre.
    QTest::newRow("centre, one coordinate by key") << "latitude by key"
                                                   << "mapCenterChanged";
    QTest::newRow("interval by key, as text") << "hourly by key"
                                              << "updateFrequencyChanged";
    QTest::newRow("a removal") << "remove GMRS"
                               << "showGmrsRepeatersChanged";
    // Amateur repeaters show by default, so writing true for the first time does not alter what is
    // read.
    QTest::newRow("the value already read") << "show amateur"
                                            << "";
    QTest::newRow("a key outside the table") << "other key"
                                             << "";
}

void UserSettingsTest::eachKeyAnnouncesItsOwnChanges()
{
    QFETCH(QString, change);
    QFETCH(QString, signal);

    UserSettings settings(iniPath());
    // Every key starts away from the values the changes below write.
    settings.setShowGmrsRepeaters(false);
    // GMRS starts as false because its default is true: both writing true and removing the key are
    // then changes. The interval starts at 3000 so that 3600, which is also the default, still
    // counts as one.
    settings.setUpdateFrequency(3000);

    std::map<QString, std::unique_ptr<QSignalSpy>> spies;
    const QMetaObject &meta = UserSettings::staticMetaObject;
    // Starting at methodOffset() leaves out inherited signals, such as QObject's
    // objectNameChanged, which has the same ending. Since the signals are found by name, a key
    // added without a signal of its own upsets the count below.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.methodType() == QMetaMethod::Signal && method.name().endsWith("Changed"))
            spies[QString::fromLatin1(method.name())] = std::make_unique<QSignalSpy>(&settings, method);
    }
    QCOMPARE(spies.size(), UserSettings::keys().size() - 1); // one signal for both coordinates

    const auto apply = [&] {
        if (change == QLatin1String("miles"))
            settings.setUnits(UserSettings::Units::miles);
        else if (change == QLatin1String("hide amateur"))
            settings.setShowHamRepeaters(false);
        else if (change == QLatin1String("hide GMRS"))
            settings.setShowGmrsRepeaters(true);
        else if (change == QLatin1String("show offline"))
            settings.setShowUnavailableRepeaters(true);
        else if (change == QLatin1String("daily"))
            settings.setUpdateFrequency(86400);
        else if (change == QLatin1String("satellite"))
            settings.setMapStyle(MapStyle::satellite);
        else if (change == QLatin1String("centre"))
            settings.setMapCenter({10, 20});
        else if (change == QLatin1String("latitude by key"))
            settings.setNumber(QStringLiteral("macLatitude"), 10);
        else if (change == QLatin1String("hourly by key"))
            settings.setValue(QStringLiteral("update_freq"), QStringLiteral("3600"));
        else if (change == QLatin1String("remove GMRS"))
            settings.remove(QStringLiteral("show_gmrs_repeaters"));
        else if (change == QLatin1String("show amateur"))
            settings.setShowHamRepeaters(true);
        else if (change == QLatin1String("other key"))
            settings.setText(QStringLiteral("lastVersion"), QStringLiteral("1.0"));
        else
            QFAIL("unknown change");
    };
    apply();
    // All the signals are looked at, so one that fires for a foreign key is caught too. The name
    // goes into the compared pair so that a failure tells which signal it was. The spies are not
    // cleared before the second round, where a count of 1 means that nothing new was sent.
    for (const auto &[name, spy] : spies)
        QCOMPARE(std::pair(name, spy->size()), std::pair(name, qsizetype(name == signal ? 1 : 0)));
    // The same value again changes nothing.
    apply();
    for (const auto &[name, spy] : spies)
        QCOMPARE(std::pair(name, spy->size()), std::pair(name, qsizetype(name == signal ? 1 : 0)));
}

void UserSettingsTest::aBurstOfWritesRewritesTheFileOncePerFlush()
{
    const std::unique_ptr<UserSettings> settings = counted();
    // Taken from the class, so that the limits below move along when the delay is changed. The
    // divisions round down: with a delay of 500 ms, say, 1200 ms would allow two writes and 499 ms
    // none.
    const qint64 interval = UserSettings::kFlushDelay.count();
    QElapsedTimer clock;
    clock.start();
    // A second of panning: a new centre per frame, with the events of each frame handled.
    for (int frame = 0; frame < 200; ++frame) {
        // Each frame's centre differs from the last, so no write can be skipped as unchanged, and
        // handling events lets a flush that has come due run.
        settings->setMapCenter({40 + frame * 0.001, -100 - frame * 0.001});
        QCoreApplication::processEvents();
    }
    // No flush can be due before a whole interval has passed since the first write.
    QVERIFY2(g_fileWrites <= clock.elapsed() / interval,
             qPrintable(QStringLiteral("%1 writes in %2 ms").arg(g_fileWrites).arg(clock.elapsed())));
    QCOMPARE(settings->mapCenter(), std::optional<GeoCoordinate>(GeoCoordinate{40 + 199 * 0.001, -100 - 199 * 0.001}));

    QTRY_VERIFY(!settings->hasPendingChanges());
    QVERIFY2(g_fileWrites >= 1 && g_fileWrites <= clock.elapsed() / interval,
             qPrintable(QStringLiteral("%1 writes in %2 ms").arg(g_fileWrites).arg(clock.elapsed())));
    const int writes = g_fileWrites;
    // QSettings objects on one path share their data within a process, so this read shows that the
    // centre reached QSettings; the counter is what shows that the file was rewritten.
    const std::unique_ptr<UserSettings> reader = counted();
    QCOMPARE(reader->mapCenter(), std::optional<GeoCoordinate>(GeoCoordinate{40 + 199 * 0.001, -100 - 199 * 0.001}));
    // Nothing left to write: no further rewrite at destruction.
    settings->flush();
    QCOMPARE(g_fileWrites, writes);
}

void UserSettingsTest::destructionWritesWhatIsPending()
{
    {
        // The style is set twice and then removed, so the removal has to win over the values
        // queued before it. No event is handled in the block, which leaves the writing to the
        // destructor.
        UserSettings settings(iniPath());
        settings.setUnits(UserSettings::Units::miles);
        settings.setMapStyle(MapStyle::topographic);
        settings.setMapStyle(MapStyle::satellite);
        settings.remove(QStringLiteral("mapStyle"));
        settings.setShowHamRepeaters(false);
    }
    const UserSettings reopened(iniPath());
    QCOMPARE(reopened.units(), UserSettings::Units::miles);
    QVERIFY(!reopened.contains(QStringLiteral("mapStyle")));
    QCOMPARE(reopened.showHamRepeaters(), false);
}

void UserSettingsTest::readersSeeAWriteBeforeItReachesTheFile()
{
    const std::unique_ptr<UserSettings> settings = counted();
    // A registered default answers textValue() when the key is missing, but contains() ignores it:
    // after the removal the one gives km while the other says false.
    settings->registerDefaults({{QStringLiteral("units"), QStringLiteral("km")}});
    settings->setUnits(UserSettings::Units::miles);
    QCOMPARE(settings->textValue(QStringLiteral("units")), std::optional<QString>(QStringLiteral("mi")));
    QVERIFY(settings->contains(QStringLiteral("units")));
    settings->remove(QStringLiteral("units"));
    QVERIFY(!settings->contains(QStringLiteral("units")));
    QCOMPARE(settings->textValue(QStringLiteral("units")), std::optional<QString>(QStringLiteral("km")));
    QCOMPARE(settings->units(), UserSettings::Units::kilometres);
}

void UserSettingsTest::quittingWritesWhatIsPending()
{
    const std::unique_ptr<UserSettings> settings = counted();
    settings->setUpdateFrequency(86400);
    // quit() has no effect before exec() is running, so it is called from a zero timer, which
    // fires once the loop turns.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    QVERIFY(!settings->hasPendingChanges());
    // The object is still alive here, so the write came from quitting and not from the destructor.
    QCOMPARE(g_fileWrites, 1);
    QCOMPARE(counted()->updateFrequency(), 86400);
}

QTEST_GUILESS_MAIN(UserSettingsTest)
#include "UserSettingsTest.moc"
