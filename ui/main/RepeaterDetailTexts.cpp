/*
 * Formats the fields of one repeater into display and share texts; the functions keep no state.
 * Frequencies and offsets are divided by 1,000,000 to get from hertz to megahertz. share() and
 * shareMail() both start from firstLine(), so the mail's subject and the first line of its body
 * stay the same.
 */
#include "ui/main/RepeaterDetailTexts.h"

#include "core/NumberText.h"

namespace RepeaterDetailTexts {

namespace {

// 146940000 gives "146.9400 MHz". Steps finer than 100 Hz are rounded away, and the decimal point
// does not change with the locale.
QString megahertz(double hertz)
{
    return QString::asprintf("%.4f MHz", hertz / 1000000);
}

QString toneOrNone(const QString &tone)
{
    return tone.isEmpty() ? QStringLiteral("None") : tone;
}

QString firstLine(const MacRepeater &repeater)
{
    return repeater.callsign + QStringLiteral(" \u2014 ") + megahertz(repeater.frequency);
}

} // namespace

QString summary(const MacRepeater &repeater)
{
    const QString dot = QStringLiteral(" \u00b7 ");
    return megahertz(repeater.frequency) + dot + repeater.mode + dot + repeater.city;
}

QString tones(const MacRepeater &repeater)
{
    // The "+" flag writes the sign of positive offsets as well: 600000 gives "+0.6000".
    return QString::asprintf("Offset: %+.4f MHz    Encode: ", repeater.offset / 1000000) + toneOrNone(repeater.encode) +
           QStringLiteral("    Decode: ") + toneOrNone(repeater.decode);
}

QString position(const MacRepeater &repeater)
{
    return QString::asprintf("%.6f, %.6f", repeater.latitude, repeater.longitude);
}

QString share(const MacRepeater &repeater)
{
    return firstLine(repeater) + QStringLiteral("\nOffset: ") +
           NumberText::shortestDescription(repeater.offset / 1000000) + QStringLiteral(" MHz\nEncode: ") +
           repeater.encode + QStringLiteral(" Decode: ") + repeater.decode + QStringLiteral("\n") + repeater.notes +
           QStringLiteral("\n") + repeater.pageURL;
}

QUrl shareMail(const MacRepeater &repeater)
{
    // Encoded by hand: a query item parser would leave "&", "+" and "=" of the texts as they are.
    const QByteArray query =
        "subject=" + QUrl::toPercentEncoding(firstLine(repeater)) + "&body=" + QUrl::toPercentEncoding(share(repeater));
    // The query is already encoded, so it is parsed as it stands; strict mode rejects a malformed
    // address instead of repairing it.
    return QUrl::fromEncoded("mailto:?" + query, QUrl::StrictMode);
}

} // namespace RepeaterDetailTexts
