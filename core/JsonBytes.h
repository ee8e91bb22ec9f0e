#pragma once

#include <QByteArrayView>

#include <string_view>

// The bytes to hand to the JSON parser. The parser copies its input with memcpy, which must
// never be given a null pointer, not even for no bytes; an empty view's data may be null.
inline const char *jsonBytes(QByteArrayView json)
{
    return json.isEmpty() ? "" : json.data();
}

inline const char *jsonBytes(std::string_view json)
{
    return json.empty() ? "" : json.data();
}
