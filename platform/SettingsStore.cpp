/*
 * Turns stored variants into typed values, accepting numbers and flags kept as text, as an INI
 * file returns them. The keyed readers fetch through value() and convert by type; flags fall back
 * on the number rules, and integers are built from numbers.
 */
#include "platform/SettingsStore.h"

#include <QLocale>

#include <cmath>
#include <limits>

std::optional<bool> SettingsStore::readBool(const QVariant &stored)
{
    switch (stored.typeId()) {
    case QMetaType::Bool:
        return stored.toBool();
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        // Case and outer spaces are ignored, so " Yes " is true; text such as "1" goes on to the
        // number rules.
        const QString text = stored.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("yes"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("no"))
            return false;
        break;
    }
    default:
        break;
    }
    const std::optional<double> number = readNumber(stored);
    if (!number)
        return std::nullopt;
    // Any number but zero is true, so "2" and -1 are too.
    return *number != 0;
}

std::optional<double> SettingsStore::readNumber(const QVariant &stored)
{
    bool ok = false;
    double number = 0;
    switch (stored.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        number = stored.toDouble(&ok);
        break;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        // The C locale reads "1.5" the same way whatever the user's language.
        number = QLocale::c().toDouble(stored.toString().trimmed(), &ok);
        break;
    default:
        break;
    }
    // Types not listed above leave ok false; infinities and NaN are refused even when they parse.
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

bool SettingsStore::boolValue(const QString &key) const
{
    // A missing or unreadable value counts as false.
    return readBool(value(key)).value_or(false);
}

std::optional<double> SettingsStore::numberValue(const QString &key) const
{
    return readNumber(value(key));
}

std::optional<qint64> SettingsStore::integerValue(const QString &key) const
{
    const std::optional<double> number = numberValue(key);
    if (!number)
        return std::nullopt;
    // Rounds towards zero: 2.9 gives 2 and -2.9 gives -2.
    const double truncated = std::trunc(*number);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    // -2^63 itself fits, hence the strict comparison below. Casting a value out of range would be
    // undefined behaviour.
    if (truncated >= limit || truncated < -limit)
        return std::nullopt;
    return static_cast<qint64>(truncated);
}

std::optional<QString> SettingsStore::textValue(const QString &key) const
{
    const QVariant stored = value(key);
    // A missing key without a default has no listed type and gives nothing, while a stored empty
    // text gives an empty string.
    switch (stored.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::Bool:
        return stored.toString();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return stored.toString();
    default:
        return std::nullopt;
    }
}
