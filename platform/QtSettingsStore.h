#pragma once

#include "platform/SettingsStore.h"

#include <QSettings>

// SettingsStore on QSettings. The default constructor uses the user's settings of
// organisation and application "Vantoro" ($XDG_CONFIG_HOME/Vantoro/Vantoro.conf on Linux);
// the other one an INI file of the caller's choosing.
class QtSettingsStore : public SettingsStore
{
    Q_OBJECT

public:
    explicit QtSettingsStore(QObject *parent = nullptr);
    explicit QtSettingsStore(const QString &iniFile, QObject *parent = nullptr);

    void registerDefaults(const QVariantHash &defaults) override;
    bool contains(const QString &key) const override;
    QVariant value(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;

    // Where the values are kept.
    QString fileName() const { return m_settings.fileName(); }

private:
    QSettings m_settings;
    QVariantHash m_defaults;
};
