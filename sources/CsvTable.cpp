/*
 * Holds parsed rows as one flat list of cell views, cut into rows by end offsets: row() returns a
 * slice and toStringLists() copies the characters out.
 */
#include "sources/CsvTable.h"

CsvTable::CsvTable(QString text, QString buffer, QList<QStringView> cells, QList<qsizetype> rowEnds)
    : m_text(std::move(text))
    , m_buffer(std::move(buffer))
    , m_cells(std::move(cells))
    , m_rowEnds(std::move(rowEnds))
{}

std::span<const QStringView> CsvTable::row(qsizetype index) const
{
    // With row ends 3 and 5, row 1 covers cells 3 and 4. The index must be below rowCount().
    const qsizetype begin = index == 0 ? 0 : m_rowEnds[index - 1];
    return std::span<const QStringView>(m_cells.constData() + begin, static_cast<size_t>(m_rowEnds[index] - begin));
}

QList<QStringList> CsvTable::toStringLists() const
{
    QList<QStringList> rows;
    rows.reserve(rowCount());
    for (qsizetype i = 0; i < rowCount(); ++i) {
        QStringList cells;
        for (const QStringView cell : row(i))
            cells.append(cell.toString());
        rows.append(std::move(cells));
    }
    return rows;
}
