#pragma once

#include <QAnyStringView>
#include <QString>

#include <cstdint>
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
    template <typename Unit> QString find(const Unit *units, qsizetype size, std::uint32_t hash);

    static constexpr qsizetype kMaxLength = 32;

    // Open addressing. The hashes sit apart from the texts so that a search reads little
    // memory; 0 marks a free slot (hashes are stored with the lowest bit set).
    std::vector<std::uint32_t> m_hashes;
    std::vector<QString> m_texts;
    size_t m_mask;
    int m_free;
};
