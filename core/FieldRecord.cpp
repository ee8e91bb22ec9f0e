#include "core/FieldRecord.h"

#include "core/NumberText.h"

namespace {

constexpr QLatin1StringView kNames[FieldRecord::FieldCount] = {
    QLatin1StringView("id"),          QLatin1StringView("callsign"),  QLatin1StringView("city"),
    QLatin1StringView("frequency"),   QLatin1StringView("offset"),    QLatin1StringView("latitude"),
    QLatin1StringView("longitude"),   QLatin1StringView("operational"), QLatin1StringView("active"),
    QLatin1StringView("mode"),        QLatin1StringView("encode"),    QLatin1StringView("decode"),
    QLatin1StringView("description"), QLatin1StringView("url"),
};

} // namespace

std::optional<FieldRecord::Field> FieldRecord::fieldForName(QAnyStringView name)
{
    const qsizetype size = name.size();
    if (size < 2 || size > 11)
        return std::nullopt;
    for (int i = 0; i < FieldCount; ++i) {
        if (kNames[i].size() == size && QAnyStringView::compare(name, kNames[i], Qt::CaseSensitive) == 0)
            return static_cast<Field>(i);
    }
    return std::nullopt;
}

QString FieldRecord::text(Field field) const
{
    const Value &value = m_values[field];
    switch (value.kind) {
    case Kind::Absent:
        return QString();
    case Kind::Text:
        return value.text.toString().trimmed();
    case Kind::Number:
        return NumberText::shortest(value.number);
    case Kind::Integer:
        return QString::number(value.integer);
    case Kind::Bool:
        return value.integer ? QStringLiteral("1") : QStringLiteral("0");
    }
    return QString();
}

std::optional<double> FieldRecord::number(Field field) const
{
    const Value &value = m_values[field];
    switch (value.kind) {
    case Kind::Absent:
        return std::nullopt;
    case Kind::Number:
        return value.number;
    case Kind::Integer:
        return static_cast<double>(value.integer);
    case Kind::Bool:
        return static_cast<double>(value.integer);
    case Kind::Text:
        break;
    }
    return NumberText::read(QStringView(value.text.toString().trimmed()));
}

QString fieldText(const FieldRecord &record, QAnyStringView name)
{
    const auto field = FieldRecord::fieldForName(name);
    return field ? record.text(*field) : QString();
}
