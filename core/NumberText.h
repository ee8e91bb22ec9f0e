#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <string_view>

// Locale-independent number reading and writing shared by the formats.
namespace NumberText {

// Shortest decimal that reads back as the same double. Whole numbers are written
// without fraction or exponent (146940000), others in the shorter of the fixed and
// exponent forms (146.94, 1e-07).
QString shortest(double value);

// The same, in the form other desktop programs print doubles: whole values keep a
// trailing ".0" (45.0) and magnitudes below 0.0001 use a signed two-digit exponent (1e-05).
QString shortestDescription(double value);

// printf's "%.Nf" in the "C" locale: exactly `decimals` decimals, a point as separator, no
// grouping, rounded from the exact binary value with ties to even (146.03125 gives
// "146.0312" for four decimals), "-" kept on negative values including -0.
QString fixed(double value, int decimals);

// The whole text must be a floating-point literal as strtod reads it in the "C" locale:
// optional sign, digits with optional fraction and exponent, or the hexadecimal,
// infinity and NaN forms. Empty text or any leftover character gives nothing.
std::optional<double> read(QStringView text);
std::optional<double> read(std::string_view text);

} // namespace NumberText
