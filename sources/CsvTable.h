#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <span>

// Rows of cells as the tokenizer produced them (rows may differ in length). The cells
// are views into characters the table shares among its copies, so a table can be copied
// and moved freely.
class CsvTable
{
public:
    CsvTable() = default;
    // `cells` must point into `text` or `buffer`.
    CsvTable(QString text, QString buffer, QList<QStringView> cells, QList<qsizetype> rowEnds);

    qsizetype rowCount() const { return m_rowEnds.size(); }
    std::span<const QStringView> row(qsizetype index) const;

    // The rows as texts, for callers that keep them beyond the table.
    QList<QStringList> toStringLists() const;

private:
    QString m_text;
    QString m_buffer;
    QList<QStringView> m_cells; // all rows, one after the other
    QList<qsizetype> m_rowEnds; // end of each row in m_cells
};
