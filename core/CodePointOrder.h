#pragma once

#include <QString>
#include <QStringView>

// Text order by Unicode code points, character by character (so upper-case names sort before
// lower-case ones). QString's own operator< compares UTF-16 code units, which puts characters
// beyond U+FFFF before U+E000..U+FFFF; this order does not.

// Negative, zero or positive as `a` sorts before, equal to or after `b`.
int compareCodePoints(QStringView a, QStringView b);

struct CodePointLess {
    bool operator()(QStringView a, QStringView b) const { return compareCodePoints(a, b) < 0; }
};
