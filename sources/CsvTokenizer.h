#pragma once

#include <QString>
#include <QStringView>
#include <QVarLengthArray>

// Reads comma-separated text one row at a time, in a single pass.
//
// CR LF and lone CR count as LF. Quotes are honoured anywhere in a cell; a doubled quote
// inside quotes is one quote character; an unterminated quote runs to the end of the text.
// A quote or comma that is part of a larger user-perceived character (followed by a
// combining mark, or preceded by a prepended mark) is ordinary text.
//
// The cells are views into characters the tokenizer owns: they stay valid as long as the
// tokenizer (or a QString taken with takeCharacters()) lives, also after further rows
// have been read. The text itself must outlive the tokenizer.
class CsvTokenizer
{
public:
    explicit CsvTokenizer(QStringView text);

    // Reads the next row into cells(); false once the text is used up.
    bool readRow();
    const QVarLengthArray<QStringView, 32> &cells() const { return m_cells; }

    // The characters the cells point into; the tokenizer reads nothing more afterwards.
    QString takeCharacters();

private:
    // Whether the quote or comma at `at` stands alone as a user-perceived character.
    bool standsAlone(const char16_t *at) const;
    void endCell();

    const char16_t *m_begin;
    const char16_t *m_in;
    const char16_t *m_end;
    QString m_characters; // unescaped cell text, never longer than the input
    char16_t *m_out;
    char16_t *m_cellStart;
    bool m_done = false;
    QVarLengthArray<QStringView, 32> m_cells;
};
