/*
 * Keeps settings in memory over a QSettings file and reads them back as checked, typed values.
 * kKeys pairs each name with a reader, a fallback and a change signal; find() looks a row up and
 * typedValue() applies it. Writes go through record(), which puts them in m_pending and starts the
 * flush timer; announce() or setMapCenter() then emits the signals. contains() and value() look at
 * m_pending before the file, so a write is visible before flush() hands it to QSettings.
 */
#include "platform/UserSettings.h"

#include <QCoreApplication>

#include <array>
#include <cmath>

namespace {

using namespace Qt::StringLiterals;

// Accepts text only and matches case exactly, so "KM" reads as nothing and the fallback applies.
std::optional<QVariant> readUnits(const QVariant &stored)
{
    if (stored.typeId() != QMetaType::QString && stored.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    const QString text = stored.toString();
    if (text == "km"_L1 || text == "mi"_L1)
        return QVariant(text);
    return std::nullopt;
}

// Turns stored text such as "yes" into a real bool, so that typed values compare equal whatever
// form the file gave them.
std::optional<QVariant> readSwitch(const QVariant &stored)
{
    if (const std::optional<bool> value = SettingsStore::readBool(stored))
        return QVariant(*value);
    return std::nullopt;
}

// Stored 3600 or "3600" gives qint64 3600; 3600.5 and -1 give nothing. The range check comes
// before the cast, which is undefined for a double that qint64 cannot hold.
std::optional<QVariant> readSeconds(const QVariant &stored)
{
    const std::optional<double> number = SettingsStore::readNumber(stored);
    // Whole seconds, from none to about a century.
    if (!number || *number < 0 || *number > 4e9 || std::trunc(*number) != *number)
        return std::nullopt;
    return QVariant(qint64(*number));
}

std::optional<QVariant> readStyle(const QVariant &stored)
{
    if (stored.typeId() != QMetaType::QString && stored.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    if (const std::optional<MapStyle> style = mapStyleFromName(stored.toString()))
        return QVariant(mapStyleName(*style));
    return std::nullopt;
}

// The limit is a template argument because Key::read is a plain function pointer, so each bound
// needs a function of its own. Both ends are included: 90 is a latitude, 90.5 is not.
template <int limit> std::optional<QVariant> readDegrees(const QVariant &stored)
{
    const std::optional<double> number = SettingsStore::readNumber(stored);
    if (!number || *number < -limit || *number > limit)
        return std::nullopt;
    return QVariant(*number);
}

using Names = UserSettings::Names;

// The coordinates have an invalid fallback, which is how mapCenter() tells that no centre is
// stored, and they share one change signal. The fallback for seconds is written as qint64 to match
// what readSeconds() returns.
const std::array<UserSettings::Key, 8> kKeys = {{
    {Names::units, QMetaType::QString, u"km"_s, readUnits, &UserSettings::unitsChanged},
    {Names::showHamRepeaters, QMetaType::Bool, true, readSwitch, &UserSettings::showHamRepeatersChanged},
    {Names::showGmrsRepeaters, QMetaType::Bool, true, readSwitch, &UserSettings::showGmrsRepeatersChanged},
    {Names::showUnavailableRepeaters, QMetaType::Bool, false, readSwitch,
     &UserSettings::showUnavailableRepeatersChanged},
    {Names::updateFrequency, QMetaType::LongLong, qint64(3600), readSeconds, &UserSettings::updateFrequencyChanged},
    {Names::mapStyle, QMetaType::QString, u"standard"_s, readStyle, &UserSettings::mapStyleChanged},
    {Names::mapLatitude, QMetaType::Double, QVariant(), readDegrees<90>, &UserSettings::mapCenterChanged},
    {Names::mapLongitude, QMetaType::Double, QVariant(), readDegrees<180>, &UserSettings::mapCenterChanged},
}};

const QString kUnits = Names::units;
const QString kShowHam = Names::showHamRepeaters;
const QString kShowGmrs = Names::showGmrsRepeaters;
const QString kShowUnavailable = Names::showUnavailableRepeaters;
const QString kUpdateFrequency = Names::updateFrequency;
const QString kMapStyle = Names::mapStyle;
const QString kLatitude = Names::mapLatitude;
const QString kLongitude = Names::mapLongitude;

} // namespace

std::span<const UserSettings::Key> UserSettings::keys()
{
    return kKeys;
}

const UserSettings::Key *UserSettings::find(QStringView name)
{
    for (const Key &key : kKeys) {
        if (key.name == name)
            return &key;
    }
    return nullptr;
}

UserSettings::UserSettings(QObject *parent)
    : UserSettings(
          std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, u"Vantoro"_s, u"Vantoro"_s),
          parent)
{}

UserSettings::UserSettings(const QString &iniFile, QObject *parent)
    : UserSettings(std::make_unique<QSettings>(iniFile, QSettings::IniFormat), parent)
{}

UserSettings::UserSettings(std::unique_ptr<QSettings> settings, QObject *parent)
    : SettingsStore(parent)
    , m_settings(std::move(settings))
{
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kFlushDelay);
    connect(&m_flushTimer, &QTimer::timeout, this, &UserSettings::flush);
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &UserSettings::flush);
}

UserSettings::~UserSettings()
{
    flush();
}

bool UserSettings::flush()
{
    m_flushTimer.stop();
    if (m_pending.isEmpty())
        return true;
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        if (it.value())
            m_settings->setValue(it.key(), *it.value());
        else
            m_settings->remove(it.key());
    }
    m_pending.clear();
    // setValue and remove change only QSettings' memory at first; sync writes them out and updates
    // the status read below.
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

void UserSettings::registerDefaults(const QVariantHash &defaults)
{
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        m_defaults.insert(it.key(), it.value());
}

bool UserSettings::contains(const QString &key) const
{
    if (const auto pending = m_pending.constFind(key); pending != m_pending.cend())
        return pending->has_value();
    return m_settings->contains(key);
}

QVariant UserSettings::value(const QString &key) const
{
    if (const auto pending = m_pending.constFind(key); pending != m_pending.cend()) {
        if (pending->has_value())
            return **pending;
        // Removed but not flushed yet: the file's old value must not show through, so the
        // registered default answers.
        return m_defaults.value(key);
    }
    if (m_settings->contains(key))
        return m_settings->value(key);
    return m_defaults.value(key);
}

QVariant UserSettings::tableDefault(const QString &name)
{
    const Key *const key = find(name);
    return key ? key->fallback : QVariant();
}

// Falls back to the table, not to m_defaults: contains() ignores registered defaults, so a default
// registered for "units" does not change units(). The name must be a key of the table.
QVariant UserSettings::typedValue(const QString &name) const
{
    const Key *const key = find(name);
    Q_ASSERT(key);
    if (!contains(name))
        return key->fallback;
    return key->read(value(name)).value_or(key->fallback);
}

bool UserSettings::record(const QString &key, std::optional<QVariant> value)
{
    const bool known = find(key) != nullptr;
    // Taken before the insert and compared after it. Setting "mi" over "km" returns true; setting
    // "km" while nothing is stored returns false, since the fallback was already "km".
    const QVariant before = known ? typedValue(key) : QVariant();
    m_pending.insert(key, std::move(value));
    // A running timer is left alone, so a stream of writes is flushed about 500 ms after its first
    // one instead of being put off by each new write.
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
    return known && typedValue(key) != before;
}

void UserSettings::announce(const QString &key, bool typedValueChanged)
{
    emit valueChanged(key);
    // The flag comes from record(), which returns true only for keys of the table, so find() does
    // not return null here.
    if (typedValueChanged)
        emit(this->*find(key)->changed)();
}

void UserSettings::setValue(const QString &key, const QVariant &value)
{
    if (key.isEmpty())
        return;
    announce(key, record(key, value));
}

void UserSettings::remove(const QString &key)
{
    if (key.isEmpty())
        return; // QSettings would remove every key
    announce(key, record(key, std::nullopt));
}

UserSettings::Units UserSettings::units() const
{
    return typedValue(kUnits) == u"mi"_s ? Units::miles : Units::kilometres;
}

QString UserSettings::unitsName(Units units)
{
    return units == Units::miles ? u"mi"_s : u"km"_s;
}

void UserSettings::setUnits(Units units)
{
    setValue(kUnits, unitsName(units));
}

bool UserSettings::showHamRepeaters() const
{
    return typedValue(kShowHam).toBool();
}

void UserSettings::setShowHamRepeaters(bool show)
{
    setValue(kShowHam, show);
}

bool UserSettings::showGmrsRepeaters() const
{
    return typedValue(kShowGmrs).toBool();
}

void UserSettings::setShowGmrsRepeaters(bool show)
{
    setValue(kShowGmrs, show);
}

bool UserSettings::showUnavailableRepeaters() const
{
    return typedValue(kShowUnavailable).toBool();
}

void UserSettings::setShowUnavailableRepeaters(bool show)
{
    setValue(kShowUnavailable, show);
}

qint64 UserSettings::updateFrequency() const
{
    return typedValue(kUpdateFrequency).toLongLong();
}

// A value that readSeconds() refuses, such as -1, is stored as given but reads back as the
// fallback 3600.
void UserSettings::setUpdateFrequency(qint64 seconds)
{
    setValue(kUpdateFrequency, seconds);
}

MapStyle UserSettings::mapStyle() const
{
    return mapStyleFromName(typedValue(kMapStyle).toString()).value_or(MapStyle::standard);
}

void UserSettings::setMapStyle(MapStyle style)
{
    setValue(kMapStyle, mapStyleName(style));
}

std::optional<GeoCoordinate> UserSettings::mapCenter() const
{
    const QVariant latitude = typedValue(kLatitude);
    const QVariant longitude = typedValue(kLongitude);
    // An unset or out-of-range coordinate comes back invalid, and one such half hides the other:
    // latitude 95 gives no centre.
    if (!latitude.isValid() || !longitude.isValid())
        return std::nullopt;
    return GeoCoordinate{latitude.toDouble(), longitude.toDouble()};
}

void UserSettings::setMapCenter(const GeoCoordinate &center)
{
    // Both halves are recorded before any signal, so a listener does not read a new latitude with
    // an old longitude, and a move of both emits mapCenterChanged once.
    const bool latitudeChanged = record(kLatitude, center.latitude);
    const bool longitudeChanged = record(kLongitude, center.longitude);
    emit valueChanged(kLatitude);
    emit valueChanged(kLongitude);
    if (latitudeChanged || longitudeChanged)
        emit mapCenterChanged();
}
