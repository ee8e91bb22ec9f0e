/*
 * Keeps settings in QSettings with a layer of defaults held in memory. Reads try the stored value
 * first and the default second; writes and removals touch QSettings only, are synced at once and
 * then announced.
 */
#include "platform/QtSettingsStore.h"

QtSettingsStore::QtSettingsStore(QObject *parent)
    : SettingsStore(parent)
    , m_settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vantoro"), QStringLiteral("Vantoro"))
{}

QtSettingsStore::QtSettingsStore(const QString &iniFile, QObject *parent)
    : SettingsStore(parent)
    , m_settings(iniFile, QSettings::IniFormat)
{}

void QtSettingsStore::registerDefaults(const QVariantHash &defaults)
{
    // Registering again replaces equal keys and keeps the others.
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        m_defaults.insert(it.key(), it.value());
}

bool QtSettingsStore::contains(const QString &key) const
{
    // Defaults do not count: a key with only a default is not contained.
    return m_settings.contains(key);
}

QVariant QtSettingsStore::value(const QString &key) const
{
    if (m_settings.contains(key))
        return m_settings.value(key);
    // An invalid QVariant when the key has no default either.
    return m_defaults.value(key);
}

void QtSettingsStore::setValue(const QString &key, const QVariant &value)
{
    m_settings.setValue(key, value);
    // Written at once so that a crash loses no setting.
    m_settings.sync();
    emit valueChanged(key);
}

void QtSettingsStore::remove(const QString &key)
{
    if (key.isEmpty())
        return; // QSettings would remove every key
    m_settings.remove(key);
    m_settings.sync();
    emit valueChanged(key);
}
