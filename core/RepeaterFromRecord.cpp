#include "core/RepeaterFromRecord.h"

#include <QUrl>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

bool isBase10Integer(const QString &text)
{
    if (text.isEmpty() || text.size() > 21)
        return false;
    char buffer[24];
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c > 0x7f)
            return false;
        buffer[i] = static_cast<char>(c);
    }
    const char *first = buffer;
    const char *last = buffer + text.size();
    if (*first == '+' || *first == '-')
        ++first;
    if (first == last || !std::all_of(first, last, [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // Range check: from_chars takes a minus sign but no plus sign.
    long long value = 0;
    const char *start = buffer[0] == '-' ? buffer : first;
    const auto result = std::from_chars(start, last, value, 10);
    return result.ec == std::errc() && result.ptr == last;
}

bool isOperationalWord(const QString &text)
{
    if (text.size() > 4)
        return false;
    const QString lower = text.toLower();
    return lower == u"1" || lower == u"true" || lower == u"yes";
}

} // namespace

RepeaterFromRecord::RepeaterFromRecord(const ServiceEndpoints &endpoints, QString sourceKey)
    : m_sourceKey(std::move(sourceKey))
    , m_idPrefix(m_sourceKey + u':')
    , m_repeaterPagePrefix(endpoints.urlText(u"/repeaters/"))
    , m_gmrsPage(endpoints.urlText(u"/GMRS"))
    , m_amateur(m_sourceKey == kAmateurSourceKey)
{}

std::optional<MacRepeater> RepeaterFromRecord::operator()(const FieldRecord &record, qint64 index) const
{
    using F = FieldRecord;
    const auto latitude = record.number(F::Latitude);
    const auto longitude = record.number(F::Longitude);
    if (!latitude || !longitude || !std::isfinite(*latitude) || !std::isfinite(*longitude))
        return std::nullopt;
    if (*latitude < -90 || *latitude > 90 || *longitude < -180 || *longitude > 180)
        return std::nullopt;
    const auto frequency = record.number(F::Frequency);
    if (!frequency || !std::isfinite(*frequency) || !(*frequency > 0))
        return std::nullopt;

    const double scale = m_amateur ? 1.0 : 1'000'000.0;
    const QString sourceId = record.text(F::Id);

    MacRepeater r;
    char indexDigits[24];
    const char *indexEnd = std::to_chars(indexDigits, indexDigits + sizeof indexDigits, index).ptr;
    const QLatin1StringView indexText(indexDigits, indexEnd);
    r.id.reserve(m_idPrefix.size() + sourceId.size() + 1 + indexText.size());
    r.id.append(m_idPrefix).append(sourceId).append(u':').append(indexText);
    r.callsign = record.text(F::Callsign);
    if (r.callsign.isEmpty())
        r.callsign = QStringLiteral("Unnamed repeater");
    r.city = record.text(F::City);
    r.frequency = *frequency * scale;
    // A non-finite offset could not be written to the offline cache; treat it as absent.
    const auto offset = record.number(F::Offset);
    r.offset = offset && std::isfinite(*offset) ? *offset * scale : 0.0;
    r.latitude = *latitude;
    r.longitude = *longitude;
    QString state = record.text(F::Operational);
    if (state.isEmpty())
        state = record.text(F::Active);
    r.operational = isOperationalWord(state);
    r.mode = record.text(F::Mode);
    r.encode = record.text(F::Encode);
    r.decode = record.text(F::Decode);
    r.notes = record.text(F::Description);
    r.isGMRS = !m_amateur;

    if (m_amateur && isBase10Integer(sourceId)) {
        r.pageURL = m_repeaterPagePrefix + sourceId;
    } else {
        const QString urlText = record.text(F::Url);
        QUrl url;
        if (!urlText.isEmpty())
            url = QUrl(urlText, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && (scheme == u"http" || scheme == u"https"))
            r.pageURL = url.toString(QUrl::FullyEncoded);
        else
            r.pageURL = m_gmrsPage;
    }
    return r;
}

std::optional<MacRepeater> repeaterFromRecord(const FieldRecord &record, const QString &sourceKey, qint64 index,
                                              const ServiceEndpoints &endpoints)
{
    return RepeaterFromRecord(endpoints, sourceKey)(record, index);
}
