/*
 * Builds the script text that hands one repeater to a page as window globals. Each text value
 * passes through appendString, which quotes and escapes it, and one unpaired surrogate anywhere
 * makes the whole result nothing, so no partial script gets out.
 */
#include "core/ParameterScript.h"

#include "core/NumberText.h"

namespace {

// A JSON string literal. Only the quote, the backslash, the slash and control characters
// are escaped; everything else stays as it is.
bool appendString(QString &out, const QString &text)
{
    out += u'"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A valid pair is copied whole and the index moves past its low half, so a low surrogate
        // met at the top of the loop has no partner.
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                return false;
            out += c;
            out += text[++i];
            continue;
        }
        if (c.isLowSurrogate())
            return false;
        switch (c.unicode()) {
        case u'"':
            out += QLatin1StringView("\\\"");
            break;
        case u'\\':
            out += QLatin1StringView("\\\\");
            break;
        // "</script>" comes out as "<\/script>", which JavaScript reads as the same text.
        case u'/':
            out += QLatin1StringView("\\/");
            break;
        case u'\b':
            out += QLatin1StringView("\\b");
            break;
        case u'\f':
            out += QLatin1StringView("\\f");
            break;
        case u'\n':
            out += QLatin1StringView("\\n");
            break;
        case u'\r':
            out += QLatin1StringView("\\r");
            break;
        case u'\t':
            out += QLatin1StringView("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += u'"';
    return true;
}

QString megahertz(double hertz)
{
    // 146940000 Hz gives "146.9400", and an offset of -600000 gives "-0.6000".
    return NumberText::fixed(hertz / 1000000.0, 4);
}

} // namespace

std::optional<QString> parameterScript(const MacRepeater &repeater)
{
    // The order of this table is the order of the members after CALL and DISABLED. Frequency and
    // offset are already text here, so the page receives them as strings, not numbers.
    const std::pair<QLatin1StringView, QString> texts[] = {
        {QLatin1StringView("FREQ"), megahertz(repeater.frequency)}, {QLatin1StringView("MODE"), repeater.mode},
        {QLatin1StringView("OFFSET"), megahertz(repeater.offset)},  {QLatin1StringView("PL"), repeater.encode},
        {QLatin1StringView("PLDECODE"), repeater.decode},           {QLatin1StringView("URL"), repeater.pageURL},
    };
    QString script = QStringLiteral("Object.assign(window, {\"CALL\":");
    if (!appendString(script, repeater.callsign))
        return std::nullopt;
    // DISABLED is the opposite of operational and is written as a bare boolean, unlike the quoted
    // values around it.
    script += repeater.operational ? QLatin1StringView(",\"DISABLED\":false") : QLatin1StringView(",\"DISABLED\":true");
    for (const auto &[key, value] : texts) {
        // The keys skip appendString because they are fixed names with nothing to escape; a new
        // key must keep to that.
        script += QLatin1StringView(",\"") + key + QLatin1StringView("\":");
        if (!appendString(script, value))
            return std::nullopt;
    }
    script += QLatin1StringView("});");
    return script;
}
