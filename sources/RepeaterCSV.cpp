#include "sources/RepeaterCSV.h"

#include "core/FieldRecord.h"
#include "core/RepeaterFromRecord.h"
#include "sources/CsvTokenizer.h"

#include <QVarLengthArray>

#include <algorithm>
#include <optional>

namespace {

// A column the mapping reads: its position in the row and its field.
struct Column {
    qsizetype position;
    FieldRecord::Field field;
};

// The longest column name the mapping reads ("description", "operational").
constexpr qsizetype kLongestName = 11;

// The field a header cell names, if any. No allocation: most cells of a hostile text are
// empty or long, and are turned away before any lowercasing.
std::optional<FieldRecord::Field> fieldOfCell(QStringView cell)
{
    const QStringView name = cell.trimmed();
    if (name.isEmpty() || name.size() > kLongestName)
        return std::nullopt;
    char16_t lower[kLongestName];
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        // Full Unicode lowercasing (which may change the length) for the rare other letters.
        if (c >= 0x80)
            return FieldRecord::fieldForName(name.toString().toLower());
        lower[i] = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
    }
    return FieldRecord::fieldForName(QStringView(lower, name.size()));
}

// The columns of a row read cell by cell, and whether they make it the header.
class HeaderScan
{
public:
    void cell(QStringView text)
    {
        if (const auto field = fieldOfCell(text)) {
            m_columns.append({m_position, *field});
            m_latitude |= *field == FieldRecord::Latitude;
            m_longitude |= *field == FieldRecord::Longitude;
            m_frequency |= *field == FieldRecord::Frequency;
        }
        ++m_position;
    }
    bool isHeader() const { return m_latitude && m_longitude && m_frequency; }
    // Only the columns that are read; cells beyond the last of them are never looked at.
    QVarLengthArray<Column, 32> takeColumns() { return std::move(m_columns); }
    void reset() { *this = HeaderScan(); }

private:
    QVarLengthArray<Column, 32> m_columns;
    qsizetype m_position = 0;
    bool m_latitude = false, m_longitude = false, m_frequency = false;
};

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
    // Rows are consumed cell by cell as the tokenizer reads them; no row is kept whole, so
    // a row of millions of cells costs time in proportion to its length and no memory.
    CsvTokenizer tokenizer(text);
    HeaderScan scan;
    bool found = false;
    while (!found) {
        scan.reset();
        if (!tokenizer.readRow([&scan](QStringView cell) { scan.cell(cell); }))
            return {};
        found = scan.isHeader();
    }
    const QVarLengthArray<Column, 32> columns = scan.takeColumns();

    const RepeaterFromRecord repeaterFromRecord(endpoints, sourceKey);
    FieldRecord record;
    MacRepeaterList repeaters;
    // Growing the list row by row would copy the records several times; the line count
    // bounds the rows. A text of many short or empty lines must not reserve a huge list,
    // though, so beyond a cap the list grows as usual.
    constexpr qsizetype kMaxReserved = 1 << 18;
    repeaters.reserve(std::min(estimatedRowCount(tokenizer.rest()), kMaxReserved));
    qsizetype position = 0;
    const Column *next = nullptr;
    bool anyText = false;
    bool touched = true;
    // Left to right, so that of two columns with one name the rightmost wins.
    const auto onCell = [&](QStringView cell) {
        if (next != columns.cend() && next->position == position) {
            record.setText(next->field, cell);
            touched = true;
            anyText |= !cell.isEmpty();
            ++next;
        }
        ++position;
    };
    for (qint64 index = 0;; ++index) {
        index += tokenizer.skipEmptyLines();
        // Millions of empty lines must not each pay for clearing the record.
        if (touched)
            record.clear();
        touched = false;
        position = 0;
        next = columns.cbegin();
        anyText = false;
        if (!tokenizer.readRow(onCell))
            break;
        // A row without any text in a read column (an empty line) has no position.
        if (!anyText)
            continue;
        if (auto repeater = repeaterFromRecord(record, index))
            repeaters.append(std::move(*repeater));
    }
    // The list is kept as long as its source; give back a reservation mostly unused.
    if (repeaters.capacity() > 2 * repeaters.size() + 1024)
        repeaters.squeeze();
    return repeaters;
}
