#pragma once

#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include <functional>

// Reads comma-separated text one row at a time, in a single pass.
//
// CR LF and lone CR count as LF. Quotes are honoured anywhere in a cell; a doubled quote
// inside quotes is one quote character; an unterminated quote runs to the end of the text.
// A quote or comma that is part of a larger user-perceived character (followed by a
// combining mark, or preceded by a prepended mark) is ordinary text.
//
// Cells are views: into the text where a cell's characters stand there unchanged (most
// cells), otherwise into a buffer the tokenizer owns. They stay valid while both the text
// and the tokenizer live, also after further rows have been read.
class CsvTokenizer
{
public:
    explicit CsvTokenizer(QStringView text);

    // Reads the next row into cells(); false once the text is used up.
    bool readRow();
    const QVarLengthArray<QStringView, 32> &cells() const { return m_cells; }

    // Reads the next row, handing each cell to `onCell` in order instead of keeping it, so a
    // row of millions of cells costs no memory; false once the text is used up.
    bool readRow(const std::function<void(QStringView)> &onCell);
    // Passes over the empty lines that come next (each a row of one empty cell) and says
    // how many there were.
    qsizetype skipEmptyLines();

    // The text not read yet.
    QStringView rest() const { return QStringView(m_in, m_end - m_in); }

    // The buffer that cells not standing unchanged in the text point into (possibly
    // empty); whoever keeps the cells beyond the tokenizer keeps this too.
    QString takeBuffer() { return std::move(m_buffer); }

private:
    // Whether the quote or comma at `at` stands alone as a user-perceived character.
    bool standsAlone(const char16_t *at) const;
    bool standsAloneByGraphemeRules(const char16_t *at) const;
    char16_t *bufferFor(const char16_t *from);
    template <typename Sink> bool readRowInto(Sink &&sink);

    const char16_t *m_begin;
    const char16_t *m_in;
    const char16_t *m_end;
    bool m_done = false;

    QString m_buffer; // allocated on first use, large enough for the rest of the text
    char16_t *m_bufferEnd = nullptr;

    QVarLengthArray<QStringView, 32> m_cells;
};
