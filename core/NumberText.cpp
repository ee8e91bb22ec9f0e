/*
 * Turns doubles into text and text into doubles without regard to the process locale. Writing goes
 * through std::to_chars into a stack buffer. Reading narrows UTF-16 to ASCII, tries
 * std::from_chars, and falls back to strtod for the forms where the two differ.
 */
#include "core/NumberText.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace NumberText {

namespace {

QString toQString(const char *first, const char *last)
{
    return QString::fromLatin1(first, last - first);
}

locale_t cLocale()
{
    // Created on first use and kept for the life of the process; passing it to strtod_l keeps the
    // decimal point a "." whatever setlocale has chosen.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

// Exactly strtod in the "C" locale over the whole text; the slow, complete path.
std::optional<double> readWithStrtod(std::string_view text)
{
    // strtod needs a terminating NUL, which a string_view does not promise, so the text is copied:
    // up to 127 characters here, longer ones on the heap.
    char buffer[128];
    std::string heap;
    const char *begin;
    if (text.size() < sizeof buffer) {
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = '\0';
        begin = buffer;
    } else {
        heap.assign(text);
        begin = heap.c_str();
    }
    // strtod skips leading white space; a literal may not start with it.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    char *end = nullptr;
    const double value = strtod_l(begin, &end, cLocale());
    // strtod stops quietly at the first character it cannot use, so the end must match the full
    // length; an embedded NUL also ends it early and is refused here.
    if (end == begin || static_cast<size_t>(end - begin) != text.size())
        return std::nullopt;
    return value;
}

} // namespace

QString shortest(double value)
{
    char buffer[400];
    // Without the fixed format, to_chars picks the shorter form and would write 100000 as "1e+05".
    // The largest double has 309 digits, which the buffer holds.
    if (std::isfinite(value) && value == std::trunc(value)) {
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
        return toQString(buffer, result.ptr);
    }
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return toQString(buffer, result.ptr);
}

QString shortestDescription(double value)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("nan") : (value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
    char buffer[400];
    const double magnitude = std::fabs(value);
    // Zero is kept out of the exponent form and ends as "0.0". At the edges, 0.0001 stays fixed
    // while 0.00001 gives "1e-05", and 1e16 gives "1e+16".
    if (magnitude != 0 && (magnitude < 1e-4 || magnitude >= 1e16)) {
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
        return toQString(buffer, result.ptr);
    }
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    QString text = toQString(buffer, result.ptr);
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

QString fixed(double value, int decimals)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? (std::signbit(value) ? QStringLiteral("-nan") : QStringLiteral("nan"))
                                 : (value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
    // to_chars with a precision rounds exactly as glibc's printf does, whatever the locale.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return toQString(buffer, result.ptr);
}

std::optional<double> read(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    const char *first = text.data();
    const char *last = first + text.size();
    const char *digits = first;
    if (*digits == '+' || *digits == '-')
        ++digits;
    // A sign alone is no number; this also keeps the next look at *digits inside the text.
    if (digits == last)
        return std::nullopt;
    // from_chars covers the common decimal forms quickly; hexadecimal, overflow and
    // underflow go through strtod itself so that the result is exactly strtod's.
    if (*digits == '+' || *digits == '-')
        return std::nullopt;
    // from_chars would read just the "0" of "0x1p3" and stop at the "x", so hexadecimal skips it;
    // strtod gives 8.
    const bool hex = last - digits >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    if (!hex) {
        double value = 0;
        const auto result = std::from_chars(digits, last, value, std::chars_format::general);
        // from_chars takes no "+", so the sign was stepped over and is applied here; "-0" becomes
        // negative zero.
        if (result.ec == std::errc() && result.ptr == last)
            return *first == '-' ? -value : value;
        // Malformed text or leftovers, as in "12a", end here. Out of range goes on: "1e999"
        // becomes infinity in strtod.
        if (result.ec != std::errc::result_out_of_range)
            return std::nullopt;
    }
    return readWithStrtod(text);
}

std::optional<double> read(QStringView text)
{
    char small[256];
    std::string large;
    char *buffer = small;
    // A text of exactly 256 units still fits, since the view passed on carries its length and
    // needs no terminator.
    if (text.size() > qsizetype(sizeof small)) {
        large.resize(static_cast<size_t>(text.size()));
        buffer = large.data();
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == 0 || c > 0x7f)
            return std::nullopt; // strtod reads ASCII only
        buffer[i] = static_cast<char>(c);
    }
    return read(std::string_view(buffer, static_cast<size_t>(text.size())));
}

} // namespace NumberText
