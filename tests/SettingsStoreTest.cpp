/*
 * Checks the settings store against real files: values are set through one UserSettings instance
 * and mostly read back through a second one on the same path. Registered defaults belong to the
 * instance and answer for keys with no stored value, so an instance that should know them has to
 * register them itself, and contains() speaks of stored values only. Number, integer and text
 * reads give an empty optional when there is nothing to convert. init() deletes the file before
 * each run, so the tests do not see each other's values.
 */
#include "platform/UserSettings.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

// These optionals are used as column types in the table of typed reads; the macro has to stand at
// namespace scope.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<QString>)

class SettingsStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void userSettingsLiveUnderTheConfigFolder();
    void registeredDefaultsApplyUntilAValueIsStored();
    void defaultsAreNotWritten();
    void removingAValueBringsBackTheDefault();
    void typedReadsOfStoredValues_data();
    void typedReadsOfStoredValues();
    void changesAreSignalled();

private:
    QString iniPath() const { return m_folder.filePath(QStringLiteral("settings.conf")); }

    // One folder serves the whole test object and is deleted with it, so iniPath() is the same in
    // every test and init() has to remove the file.
    QTemporaryDir m_folder;
};

void SettingsStoreTest::init()
{
    // A temporary folder that could not be created would make every later file check misleading,
    // so this fails first.
    QVERIFY(m_folder.isValid());
    // Returns false when there is no file yet, as before the first test; that is expected and the
    // result is not looked at.
    QFile::remove(iniPath());
}

void SettingsStoreTest::userSettingsLiveUnderTheConfigFolder()
{
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty())
        QSKIP("XDG_CONFIG_HOME is not set; refusing to touch the real home folder");
    UserSettings store;
    // cleanPath() evens out doubled slashes, so a trailing slash in XDG_CONFIG_HOME does not
    // matter.
    QCOMPARE(QDir::cleanPath(store.fileName()), QDir::cleanPath(configHome + QStringLiteral("/Vantoro/Vantoro.conf")));

    store.setText(QStringLiteral("units"), QStringLiteral("mi"));
    // Written shortly after, without a flush.
    QTRY_VERIFY(QFile::exists(store.fileName()));
    QCOMPARE(UserSettings().textValue(QStringLiteral("units")), std::optional<QString>(QStringLiteral("mi")));
    // This file lies outside the temporary folder and init() does not delete it, so the test takes
    // its own key out again.
    store.remove(QStringLiteral("units"));
}

void SettingsStoreTest::registeredDefaultsApplyUntilAValueIsStored()
{
    UserSettings store(iniPath());
    store.registerDefaults({{QStringLiteral("show_ham_repeaters"), true},
                            {QStringLiteral("show_unavailable_repeaters"), false},
                            {QStringLiteral("units"), QStringLiteral("km")},
                            {QStringLiteral("update_freq"), 3600}});

    // A default does not count as contained, although the next line reads 3600 for the same key.
    QVERIFY(!store.contains(QStringLiteral("update_freq")));
    QCOMPARE(store.integerValue(QStringLiteral("update_freq")), std::optional<qint64>(3600));
    QCOMPARE(store.boolValue(QStringLiteral("show_ham_repeaters")), true);
    QCOMPARE(store.textValue(QStringLiteral("units")), std::optional<QString>(QStringLiteral("km")));
    // Keys without a default and without a value are absent.
    QVERIFY(!store.value(QStringLiteral("mapStyle")).isValid());
    QCOMPARE(store.textValue(QStringLiteral("mapStyle")), std::nullopt);
    QCOMPARE(store.numberValue(QStringLiteral("macLatitude")), std::nullopt);

    // Every value stored here differs from its default, such as 86400 against 3600, so a read that
    // fell back to the default would show.
    store.setInteger(QStringLiteral("update_freq"), 86400);
    store.setBool(QStringLiteral("show_ham_repeaters"), false);
    store.setBool(QStringLiteral("show_unavailable_repeaters"), true);
    store.setText(QStringLiteral("units"), QStringLiteral("mi"));
    // The values have to be in the file before the second instance opens it.
    QVERIFY(store.flush());

    // A fresh instance reads what was stored, over the defaults registered again at start.
    UserSettings reopened(iniPath());
    reopened.registerDefaults({{QStringLiteral("show_ham_repeaters"), true},
                               {QStringLiteral("show_unavailable_repeaters"), false},
                               {QStringLiteral("units"), QStringLiteral("km")},
                               {QStringLiteral("update_freq"), 3600}});
    QVERIFY(reopened.contains(QStringLiteral("update_freq")));
    QCOMPARE(reopened.integerValue(QStringLiteral("update_freq")), std::optional<qint64>(86400));
    QCOMPARE(reopened.boolValue(QStringLiteral("show_ham_repeaters")), false);
    QCOMPARE(reopened.boolValue(QStringLiteral("show_unavailable_repeaters")), true);
    QCOMPARE(reopened.textValue(QStringLiteral("units")), std::optional<QString>(QStringLiteral("mi")));
}

void SettingsStoreTest::defaultsAreNotWritten()
{
    {
        // The inner block ends the writer's life without a flush(), so the text must be stored by
        // the time it is destroyed.
        UserSettings store(iniPath());
        store.registerDefaults({{QStringLiteral("update_freq"), 3600}});
        store.setText(QStringLiteral("mapStyle"), QStringLiteral("satellite"));
    }
    UserSettings reopened(iniPath());
    // This instance registers no defaults, so an update_freq found here could only have come from
    // the file.
    QVERIFY(!reopened.contains(QStringLiteral("update_freq")));
    QCOMPARE(reopened.integerValue(QStringLiteral("update_freq")), std::nullopt);
    QCOMPARE(reopened.textValue(QStringLiteral("mapStyle")), std::optional<QString>(QStringLiteral("satellite")));
}

void SettingsStoreTest::removingAValueBringsBackTheDefault()
{
    UserSettings store(iniPath());
    store.registerDefaults({{QStringLiteral("units"), QStringLiteral("km")}});
    store.setText(QStringLiteral("units"), QStringLiteral("mi"));
    // Only the stored "mi" goes away; the registered "km" stays with the instance and answers
    // again.
    store.remove(QStringLiteral("units"));
    QVERIFY(!store.contains(QStringLiteral("units")));
    QCOMPARE(store.textValue(QStringLiteral("units")), std::optional<QString>(QStringLiteral("km")));

    // An empty key must not wipe every setting.
    store.setText(QStringLiteral("mapStyle"), QStringLiteral("topographic"));
    store.remove(QString());
    QVERIFY(store.contains(QStringLiteral("mapStyle")));
}

void SettingsStoreTest::typedReadsOfStoredValues_data()
{
    // The first column is the value written, and the other four are what each typed read must
    // return for it.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("asBool");
    QTest::addColumn<std::optional<double>>("asNumber");
    QTest::addColumn<std::optional<qint64>>("asInteger");
    QTest::addColumn<std::optional<QString>>("asText");

    using OptD = std::optional<double>;
    using OptI = std::optional<qint64>;
    using OptS = std::optional<QString>;
    QTest::newRow("latitude") << QVariant(40.123456) << true << OptD(40.123456) << OptI(40)
                              << OptS(QStringLiteral("40.123456"));
    // The integer read of -102.5 is -102, not -103 as rounding down would give.
    QTest::newRow("negative longitude") << QVariant(-102.5) << true << OptD(-102.5) << OptI(-102)
                                        << OptS(QStringLiteral("-102.5"));
    QTest::newRow("integer") << QVariant(3600) << true << OptD(3600) << OptI(3600) << OptS(QStringLiteral("3600"));
    QTest::newRow("zero") << QVariant(0) << false << OptD(0) << OptI(0) << OptS(QStringLiteral("0"));
    // A flag is no number: it does not read as 1 or 0, and the number and integer reads are empty.
    QTest::newRow("true") << QVariant(true) << true << OptD() << OptI() << OptS(QStringLiteral("true"));
    QTest::newRow("false") << QVariant(false) << false << OptD() << OptI() << OptS(QStringLiteral("false"));
    // Text that is neither a flag nor a number reads as false, while the numeric reads are empty.
    QTest::newRow("text") << QVariant(QStringLiteral("standard")) << false << OptD() << OptI()
                          << OptS(QStringLiteral("standard"));
    // Text made of digits counts as a number in every read, and as true because it is not zero.
    QTest::newRow("numeric text") << QVariant(QStringLiteral("86400")) << true << OptD(86400) << OptI(86400)
                                  << OptS(QStringLiteral("86400"));
    // 1e30 lies far beyond the qint64 limit of about 9.2e18. The integer read is empty rather than
    // cut to the limit, while the other reads still work.
    QTest::newRow("too large for an integer")
        << QVariant(1e30) << true << OptD(1e30) << OptI() << OptS(QStringLiteral("1e+30"));
}

void SettingsStoreTest::typedReadsOfStoredValues()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, asBool);
    QFETCH(std::optional<double>, asNumber);
    QFETCH(std::optional<qint64>, asInteger);
    QFETCH(std::optional<QString>, asText);
    const QString key = QStringLiteral("value");

    UserSettings writer(iniPath());
    writer.setValue(key, stored);
    QVERIFY(writer.flush());
    // Once on disk the type is gone: the values come back as text.
    UserSettings store(iniPath());
    QCOMPARE(store.boolValue(key), asBool);
    QCOMPARE(store.numberValue(key), asNumber);
    QCOMPARE(store.integerValue(key), asInteger);
    QCOMPARE(store.textValue(key), asText);
    // The writing instance answers the same way.
    QCOMPARE(writer.boolValue(key), asBool);
    QCOMPARE(writer.numberValue(key), asNumber);
    QCOMPARE(writer.integerValue(key), asInteger);
}

void SettingsStoreTest::changesAreSignalled()
{
    UserSettings store(iniPath());
    // The spy only sees signals sent after it is connected, so it comes before the first change.
    QSignalSpy changed(&store, &SettingsStore::valueChanged);
    store.setNumber(QStringLiteral("macLatitude"), 51.5);
    store.remove(QStringLiteral("macLatitude"));
    // Setting and removing each send one signal with the key as first argument.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("macLatitude"));
    QCOMPARE(changed.at(1).at(0).toString(), QStringLiteral("macLatitude"));
}

QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "SettingsStoreTest.moc"
