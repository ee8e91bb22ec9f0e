#pragma once

#include <QAnyStringView>
#include <QString>

#include <optional>

// The page address a source's "url" text gives a repeater.
namespace PageAddress {

// The text of the URL in `text`, fully encoded, when it parses as a URL whose scheme,
// lowercased, is "http" or "https"; nothing otherwise. Plain addresses (isPlain) are taken
// as they are written; everything else goes through QUrl (fromTextByUrl).
std::optional<QString> fromText(QAnyStringView text);

// The same answer from QUrl alone, for any text.
std::optional<QString> fromTextByUrl(const QString &text);

// "http://" or "https://", a lower-case host name (letters, digits and inner hyphens in dot
// separated labels, the last one starting with a letter), then nothing or a path and query
// of characters that are always allowed unencoded there. QUrl accepts such a text and gives
// it back unchanged, which is what lets fromText skip it.
bool isPlain(QAnyStringView text);

} // namespace PageAddress
