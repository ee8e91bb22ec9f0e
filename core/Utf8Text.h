#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace Utf8Text {

// The text of downloaded bytes, or nothing when they are not valid UTF-8 (stray or
// missing continuation bytes, overlong forms, surrogates, code points beyond U+10FFFF,
// a sequence cut off at the end). A leading byte-order mark is dropped, so that a first
// column name is read as written.
std::optional<QString> decode(QByteArrayView bytes);

} // namespace Utf8Text
