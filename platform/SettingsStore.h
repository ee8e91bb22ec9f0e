#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantHash>

#include <optional>

// The user's settings: values the user stored, over defaults registered at start.
// Main thread only. Owned by the application object; stores hold a reference.
//
// Stored values may come back as text (the file format keeps no types), so read them
// through the typed readers, which accept both forms.
class SettingsStore : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Values that apply while the user has stored none of their own; kept in memory only.
    // Registering a key again replaces its default.
    virtual void registerDefaults(const QVariantHash &defaults) = 0;
    // True when the user has stored a value for the key (registered defaults do not count).
    virtual bool contains(const QString &key) const = 0;
    // The stored value, else the registered default, else an invalid QVariant.
    virtual QVariant value(const QString &key) const = 0;
    virtual void setValue(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;

    // false when absent or not readable as a boolean ("true"/"false", "yes"/"no", numbers).
    bool boolValue(const QString &key) const;
    // Absent, or not a finite number (numeric text counts).
    std::optional<double> numberValue(const QString &key) const;
    // numberValue truncated toward zero; absent when out of range.
    std::optional<qint64> integerValue(const QString &key) const;
    // Absent, or neither text, a number nor a boolean ("true"/"false").
    std::optional<QString> textValue(const QString &key) const;

    void setBool(const QString &key, bool value) { setValue(key, value); }
    void setNumber(const QString &key, double value) { setValue(key, value); }
    void setInteger(const QString &key, qint64 value) { setValue(key, value); }
    void setText(const QString &key, const QString &value) { setValue(key, value); }

    // The readings of one stored value that the readers above make.
    // Absent unless a boolean, "true"/"false"/"yes"/"no" (any case) or a number (zero is false).
    static std::optional<bool> readBool(const QVariant &stored);
    // Absent unless a finite number or text that reads as one.
    static std::optional<double> readNumber(const QVariant &stored);

signals:
    // After setValue or remove through this object.
    void valueChanged(const QString &key);
};
