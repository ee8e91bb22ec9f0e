#pragma once

#include "core/GridLocator.h"
#include "core/MapStyle.h"
#include "platform/SettingsStore.h"

#include <QHash>
#include <QLatin1StringView>
#include <QSettings>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <span>

// The user's settings: every key the program keeps, read and written through typed accessors,
// plus the untyped SettingsStore access the stores use.
//
// Writes are kept in memory and reach the file together, a short while after the first one
// (kFlushDelay) and when the object is destroyed or the application quits; a map pan thus
// costs no file write per step. Readers in this process see a write at once.
//
// The file is QSettings' INI form; by default the user's settings of organisation and
// application "Vantoro" ($XDG_CONFIG_HOME/Vantoro/Vantoro.conf on Linux). Main thread only.
class UserSettings : public SettingsStore
{
    Q_OBJECT

public:
    enum class Units { kilometres, miles };

    // One row of the table of keys. `read` gives the stored value as `type`, or nothing when
    // it does not read as one of the key's values; `fallback` stands in for a missing or
    // unreadable value (invalid where the key has no default).
    struct Key {
        QLatin1StringView name;
        QMetaType::Type type;
        QVariant fallback;
        std::optional<QVariant> (*read)(const QVariant &stored);
        void (UserSettings::*changed)();
    };
    static std::span<const Key> keys();

    // The keys' names as the file spells them; everything that reads or writes a key by name
    // takes it from here.
    struct Names {
        static constexpr QLatin1StringView units{"units"};
        static constexpr QLatin1StringView showHamRepeaters{"show_ham_repeaters"};
        static constexpr QLatin1StringView showGmrsRepeaters{"show_gmrs_repeaters"};
        static constexpr QLatin1StringView showUnavailableRepeaters{"show_unavailable_repeaters"};
        static constexpr QLatin1StringView updateFrequency{"update_freq"};
        static constexpr QLatin1StringView mapStyle{"mapStyle"};
        static constexpr QLatin1StringView mapLatitude{"macLatitude"};
        static constexpr QLatin1StringView mapLongitude{"macLongitude"};
    };

    static constexpr std::chrono::milliseconds kFlushDelay{500};

    explicit UserSettings(QObject *parent = nullptr);
    explicit UserSettings(const QString &iniFile, QObject *parent = nullptr);
    // Keeps its values in `settings`, which may use a format of the caller's choosing.
    explicit UserSettings(std::unique_ptr<QSettings> settings, QObject *parent = nullptr);
    // Writes what is still pending.
    ~UserSettings() override;

    // "units": "km" or "mi".
    Units units() const;
    void setUnits(Units units);
    static QString unitsName(Units units);

    // "show_ham_repeaters", "show_gmrs_repeaters", "show_unavailable_repeaters".
    bool showHamRepeaters() const;
    void setShowHamRepeaters(bool show);
    bool showGmrsRepeaters() const;
    void setShowGmrsRepeaters(bool show);
    bool showUnavailableRepeaters() const;
    void setShowUnavailableRepeaters(bool show);

    // "update_freq": seconds between refreshes, a whole number of at least zero.
    qint64 updateFrequency() const;
    void setUpdateFrequency(qint64 seconds);

    // "mapStyle": the style's case name.
    MapStyle mapStyle() const;
    void setMapStyle(MapStyle style);

    // "macLatitude" and "macLongitude": nothing unless both hold numbers of a valid coordinate.
    std::optional<GeoCoordinate> mapCenter() const;
    void setMapCenter(const GeoCoordinate &center);

    // Writes the pending changes now; false when the file could not be written.
    bool flush();
    bool hasPendingChanges() const { return !m_pending.isEmpty(); }
    QString fileName() const { return m_settings->fileName(); }

    void registerDefaults(const QVariantHash &defaults) override;
    bool contains(const QString &key) const override;
    QVariant value(const QString &key) const override;
    // The table's default of a key; invalid for keys without one and for unknown keys.
    static QVariant tableDefault(const QString &name);
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;

signals:
    void unitsChanged();
    void showHamRepeatersChanged();
    void showGmrsRepeatersChanged();
    void showUnavailableRepeatersChanged();
    void updateFrequencyChanged();
    void mapStyleChanged();
    // Either coordinate of the centre.
    void mapCenterChanged();

private:
    void start();
    // The stored value of a key of the table, when it reads as the key's type; else the
    // key's fallback.
    QVariant typedValue(const QString &name) const;
    static const Key *find(QStringView name);
    // Keeps a change (nothing for a removal) for the next flush; true when the key's typed
    // value changed.
    bool record(const QString &key, std::optional<QVariant> value);
    void announce(const QString &key, bool typedValueChanged);

    std::unique_ptr<QSettings> m_settings;
    QVariantHash m_defaults;
    // Keys written since the last flush; nothing for a removed key.
    QHash<QString, std::optional<QVariant>> m_pending;
    QTimer m_flushTimer;
};
