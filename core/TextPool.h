#pragma once

#include <QAnyStringView>
#include <QString>

#include <vector>

// Hands out one shared QString for equal short texts, so that the many records of a list
// hold a repeated value (a city, a mode, a tone) once instead of once per record, and
// building a record allocates less. Holds at most `capacity` distinct texts; beyond that
// new texts are built as usual. Not for use from two threads at once.
class TextPool
{
public:
    explicit TextPool(int capacity = 2048);

    // The text of `view`, shared with earlier equal texts where possible.
    QString text(QAnyStringView view);

private:
    static constexpr qsizetype kMaxLength = 32;

    std::vector<QString> m_slots; // open addressing; a null QString marks a free slot
    size_t m_mask;
    int m_free;
};
