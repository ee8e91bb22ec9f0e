#include "sources/RepeaterCSV.h"

#include "core/FieldRecord.h"
#include "core/RepeaterFromRecord.h"
#include "sources/CsvTokenizer.h"

#include <QVarLengthArray>

#include <algorithm>
#include <optional>

namespace {

using Column = std::optional<FieldRecord::Field>;

QString normalisedName(QStringView cell)
{
    return cell.trimmed().toString().toLower();
}

// The fields of the header's columns, or nothing when the row is not the header.
std::optional<QVarLengthArray<Column, 32>> headerColumns(const QVarLengthArray<QStringView, 32> &cells)
{
    if (cells.size() < 3)
        return std::nullopt;
    QVarLengthArray<Column, 32> columns;
    bool latitude = false, longitude = false, frequency = false;
    for (const QStringView cell : cells) {
        const Column field = FieldRecord::fieldForName(normalisedName(cell));
        latitude |= field == FieldRecord::Latitude;
        longitude |= field == FieldRecord::Longitude;
        frequency |= field == FieldRecord::Frequency;
        columns.append(field);
    }
    if (!latitude || !longitude || !frequency)
        return std::nullopt;
    return columns;
}

qsizetype countOf(const char16_t *begin, const char16_t *end, char16_t c)
{
    // Plain loops over blocks with narrow counters, so that the compiler vectorises them.
    qsizetype count = 0;
    while (begin != end) {
        const char16_t *blockEnd = begin + std::min<qsizetype>(end - begin, 0xFFFF);
        quint16 blockCount = 0;
        for (const char16_t *p = begin; p != blockEnd; ++p)
            blockCount += *p == c;
        count += blockCount;
        begin = blockEnd;
    }
    return count;
}

// An upper bound for the rows left: the line ends.
qsizetype estimatedRowCount(QStringView rest)
{
    const char16_t *begin = rest.utf16();
    const char16_t *end = begin + rest.size();
    const qsizetype lineFeeds = countOf(begin, end, u'\n');
    return 1 + (lineFeeds > 0 ? lineFeeds : countOf(begin, end, u'\r'));
}

} // namespace

CsvTable tokenizeCSV(QStringView text)
{
    // The table keeps its own copy of the text, which most cells point into.
    QString copy = text.toString();
    CsvTokenizer tokenizer(copy);
    QList<QStringView> cells;
    QList<qsizetype> rowEnds;
    while (tokenizer.readRow()) {
        for (const QStringView cell : tokenizer.cells())
            cells.append(cell);
        rowEnds.append(cells.size());
    }
    return CsvTable(std::move(copy), tokenizer.takeBuffer(), std::move(cells), std::move(rowEnds));
}

MacRepeaterList parseRepeaterCSV(QStringView text, const QString &sourceKey, const ServiceEndpoints &endpoints)
{
    // Rows are consumed as the tokenizer reads them; the table is never built as a whole.
    CsvTokenizer tokenizer(text);
    std::optional<QVarLengthArray<Column, 32>> columns;
    while (!columns && tokenizer.readRow())
        columns = headerColumns(tokenizer.cells());
    if (!columns)
        return {};

    const RepeaterFromRecord repeaterFromRecord(endpoints, sourceKey);
    FieldRecord record;
    MacRepeaterList repeaters;
    // Growing the list row by row would copy the records several times; the line count
    // bounds the rows. A text of many short or empty lines must not reserve a huge list,
    // though, so beyond a cap the list grows as usual.
    constexpr qsizetype kMaxReserved = 1 << 18;
    repeaters.reserve(std::min(estimatedRowCount(tokenizer.rest()), kMaxReserved));
    for (qint64 index = 0; tokenizer.readRow(); ++index) {
        const auto &cells = tokenizer.cells();
        const qsizetype count = std::min(cells.size(), columns->size());
        record.clear();
        // Left to right, so that of two columns with one name the rightmost wins.
        for (qsizetype k = 0; k < count; ++k) {
            if (const Column field = (*columns)[k])
                record.setText(*field, cells[k]);
        }
        if (auto repeater = repeaterFromRecord(record, index))
            repeaters.append(std::move(*repeater));
    }
    // The list is kept as long as its source; give back a reservation mostly unused.
    if (repeaters.capacity() > 2 * repeaters.size() + 1024)
        repeaters.squeeze();
    return repeaters;
}
