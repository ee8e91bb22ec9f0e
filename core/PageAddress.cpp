/*
 * Decides whether a text is an http or https address and gives its encoded form. A single scan
 * accepts plain addresses as they stand, and whatever it refuses is handed to QUrl. A refusal by
 * the scan therefore costs time but does not reject the address.
 */
#include "core/PageAddress.h"

#include <QUrl>

#include <type_traits>

namespace {

constexpr qsizetype kLongestLabel = 63;
constexpr qsizetype kLongestHost = 253;

// Widens a code unit to one unsigned type, so a UTF-8 byte of 0x80 or more stays above the ASCII
// ranges tested below.
template <typename View> char32_t unitAt(View view, qsizetype i)
{
    if constexpr (std::is_same_v<View, QUtf8StringView>)
        return static_cast<unsigned char>(view[i]);
    else
        return view[i].unicode();
}

bool isLowerLetter(char32_t c)
{
    return c >= 'a' && c <= 'z';
}

bool isDigit(char32_t c)
{
    return c >= '0' && c <= '9';
}

// Unreserved characters, sub-delimiters, ":", "@", "/" and "?": what a path and a query
// may hold without percent-encoding. "%" is left out, so no encoded byte needs checking.
bool isPlainPathCharacter(char32_t c)
{
    if (isLowerLetter(c) || isDigit(c) || (c >= 'A' && c <= 'Z'))
        return true;
    switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '/':
    case '?':
        return true;
    default:
        return false;
    }
}

template <typename View> bool isPlainAddress(View text)
{
    const qsizetype size = text.size();
    qsizetype at = 0;
    const auto startsWith = [&](const char *prefix) {
        qsizetype i = 0;
        for (; prefix[i] != '\0'; ++i) {
            if (i >= size || unitAt(text, i) != char32_t(static_cast<unsigned char>(prefix[i])))
                return false;
        }
        at = i;
        return true;
    };
    if (!startsWith("https://") && !startsWith("http://"))
        return false;

    // The host: labels of letters, digits and inner hyphens. Punycode labels ("xn--") and
    // hosts that could read as an IP address are left to QUrl.
    const qsizetype hostStart = at;
    qsizetype labelStart = at;
    for (;; ++at) {
        // The end of the text counts as a slash, so the last label is checked even when no path
        // follows.
        const char32_t c = at < size ? unitAt(text, at) : U'/';
        if (c == '.' || c == '/' || c == '?') {
            const qsizetype length = at - labelStart;
            // Refuses "a..b" and a trailing dot. A length of at least one also keeps the reads at
            // labelStart and at - 1 inside the label.
            if (length == 0 || length > kLongestLabel)
                return false;
            if (unitAt(text, labelStart) == '-' || unitAt(text, at - 1) == '-')
                return false;
            if (length >= 4 && unitAt(text, labelStart + 2) == '-' && unitAt(text, labelStart + 3) == '-')
                return false;
            if (c != '.') {
                if (!isLowerLetter(unitAt(text, labelStart)))
                    return false;
                break;
            }
            labelStart = at + 1;
        } else if (!isLowerLetter(c) && !isDigit(c) && c != '-') {
            // Capitals, a port's ":" and a user name's "@" end up here, so such addresses go
            // through QUrl.
            return false;
        }
    }
    if (at - hostStart > kLongestHost)
        return false;

    for (; at < size; ++at) {
        // A "#" is not among these characters, so an address with a fragment also goes to QUrl.
        if (!isPlainPathCharacter(unitAt(text, at)))
            return false;
    }
    return true;
}

} // namespace

bool PageAddress::isPlain(QAnyStringView text)
{
    // visit hands over the view in its own encoding, so the scan needs no converted copy.
    return text.visit([](auto view) { return isPlainAddress(view); });
}

std::optional<QString> PageAddress::fromTextByUrl(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    // Relative text such as "page/1" can be a valid QUrl with an empty scheme; this test refuses
    // it.
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    return url.toString(QUrl::FullyEncoded);
}

std::optional<QString> PageAddress::fromText(QAnyStringView text)
{
    if (isPlain(text))
        return text.toString();
    return fromTextByUrl(text.toString());
}
