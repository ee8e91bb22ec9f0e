#include "map/GroupRepeaters.h"

#include "map/MapProjection.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr double kWorld = MapProjection::kMapWorldWidth;
constexpr double kInverseWorld = 1 / kWorld; // exact: the world width is a power of two
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// One occupied cell (or the selection) while the records are walked.
struct Cell {
    double ix = 0;
    double iy = 0;
    bool selected = false;
    qsizetype count = 0;
    quint64 signature = MapRepeaterGroup::signatureStart();
    double sumX = 0;
    double sumY = 0;
    double minX = kInfinity;
    double maxX = -kInfinity;
    double minY = kInfinity;
    double maxY = -kInfinity;

    void add(double x, double y, size_t recordHash)
    {
        ++count;
        signature = MapRepeaterGroup::signatureStep(signature, recordHash);
        sumX += x;
        sumY += y;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
};

// Cell indexes (ix, iy) to cell number, open addressing. It grows with the number of cells,
// never per record.
class CellTable
{
public:
    CellTable()
        : m_slots(256, -1)
    {}

    qsizetype find(double ix, double iy, std::vector<Cell> &cells)
    {
        size_t mask = m_slots.size() - 1;
        size_t slot = hash(ix, iy) & mask;
        while (true) {
            const qsizetype cell = m_slots[slot];
            if (cell < 0)
                break;
            if (cells[static_cast<size_t>(cell)].ix == ix && cells[static_cast<size_t>(cell)].iy == iy)
                return cell;
            slot = (slot + 1) & mask;
        }
        const auto cell = static_cast<qsizetype>(cells.size());
        cells.push_back(Cell{ix, iy});
        m_slots[slot] = cell;
        if (++m_used * 2 > m_slots.size())
            grow(cells);
        return cell;
    }

private:
    static size_t hash(double ix, double iy)
    {
        // Whole numbers as doubles differ only in their high bits: mix every bit into the low ones.
        quint64 h = std::bit_cast<quint64>(ix) ^ std::rotl(std::bit_cast<quint64>(iy), 29);
        h = (h ^ (h >> 32)) * 0xd6e8feb86659fd93ULL;
        h = (h ^ (h >> 32)) * 0xd6e8feb86659fd93ULL;
        return static_cast<size_t>(h ^ (h >> 32));
    }

    void grow(const std::vector<Cell> &cells)
    {
        std::vector<qsizetype> grown(m_slots.size() * 2, -1);
        const size_t mask = grown.size() - 1;
        for (const qsizetype cell : m_slots) {
            if (cell < 0)
                continue;
            size_t slot = hash(cells[static_cast<size_t>(cell)].ix, cells[static_cast<size_t>(cell)].iy) & mask;
            while (grown[slot] >= 0)
                slot = (slot + 1) & mask;
            grown[slot] = cell;
        }
        m_slots = std::move(grown);
    }

    std::vector<qsizetype> m_slots;
    size_t m_used = 0;
};

// Cell indexes to cell numbers: a plain array over the cells of the search rectangle when
// they are few, as they are for every real view (about 1.3 x viewWidth / 64 columns), else a
// hash table.
class CellIndex
{
public:
    CellIndex(double ix0, double ix1, double iy0, double iy1)
    {
        constexpr double kExact = 4503599627370496.0; // 2^52: differences of indexes stay exact
        constexpr double kMaxCells = 65536;
        const double columns = ix1 - ix0 + 1;
        const double rows = iy1 - iy0 + 1;
        if (std::abs(ix0) < kExact && std::abs(ix1) < kExact && std::abs(iy0) < kExact && std::abs(iy1) < kExact &&
            columns * rows <= kMaxCells) {
            m_ix0 = ix0;
            m_iy0 = iy0;
            m_rows = static_cast<size_t>(rows);
            m_grid.assign(static_cast<size_t>(columns * rows), -1);
        } else {
            m_table = std::make_unique<CellTable>();
        }
    }

    // ix and iy must lie within the ranges given at construction.
    qsizetype find(double ix, double iy, std::vector<Cell> &cells)
    {
        if (m_table)
            return m_table->find(ix, iy, cells);
        qsizetype &cell = m_grid[static_cast<size_t>(ix - m_ix0) * m_rows + static_cast<size_t>(iy - m_iy0)];
        if (cell < 0) {
            cell = static_cast<qsizetype>(cells.size());
            cells.push_back(Cell{ix, iy});
        }
        return cell;
    }

private:
    double m_ix0 = 0;
    double m_iy0 = 0;
    size_t m_rows = 0;
    std::vector<qsizetype> m_grid;
    std::unique_ptr<CellTable> m_table; // only for views far beyond the world
};

struct Entry {
    quint32 position;
    quint32 cell;
};

// std::round (halves away from zero) without the library call for the values that occur.
double roundHalfAway(double value)
{
    if (!(std::abs(value) < 4.0e15))
        return std::round(value);
    const double whole = static_cast<double>(static_cast<qint64>(value));
    const double fraction = value - whole; // exact
    return fraction >= 0.5 ? whole + 1 : fraction <= -0.5 ? whole - 1 : whole;
}

QString wholeNumber(double value)
{
    return QString::number(value, 'f', 0);
}

} // namespace

double cellSize(double visibleWidth, double viewWidth)
{
    return std::exp2(std::ceil(std::log2(std::max(visibleWidth / viewWidth * 64, 1.0))));
}

std::optional<MapRepeaterGroupList> groupRepeaters(const MapRepeaterIndex &records,
                                                   const std::optional<QString> &selectedID, const MapRect &visibleRect,
                                                   double viewWidth, const CancellationCheck &isCancelled)
{
    if (!(visibleRect.width > 0) || !(visibleRect.height > 0) || !(viewWidth > 0))
        return MapRepeaterGroupList{};
    // Positions are held in 32 bits; no map set comes near that.
    Q_ASSERT(records.size() < qsizetype(UINT32_MAX));

    const MapRect search = visibleRect.outset(visibleRect.width * 0.15, visibleRect.height * 0.15);
    const double minX = search.minX();
    const double maxX = search.maxX();
    const double minY = search.minY();
    const double maxY = search.maxY();
    const double midX = search.midX();
    const double size = cellSize(visibleRect.width, viewWidth);
    const double inverseSize = 1 / size; // exact: size is a power of two

    // Selected records are found through the index's id table, so the loop compares
    // positions, not strings.
    const std::vector<qsizetype> selected = selectedID ? records.positionsOf(*selectedID) : std::vector<qsizetype>{};
    auto nextSelected = selected.begin();
    qsizetype selectedCell = -1;

    std::vector<Cell> cells;
    CellIndex cellIndex(std::floor(minX * inverseSize) + 0.0, std::floor(maxX * inverseSize) + 0.0,
                        std::floor(minY * inverseSize) + 0.0, std::floor(maxY * inverseSize) + 0.0);
    const auto entries = std::make_unique_for_overwrite<Entry[]>(static_cast<size_t>(records.size()));
    qsizetype entryCount = 0;

    qsizetype position = 0;
    for (const auto &block : records.blocks()) {
        const MapPoint *points = block->points.data();
        const size_t *hashes = block->hashes.data();
        const auto blockSize = static_cast<qsizetype>(block->points.size());
        for (qsizetype local = 0; local < blockSize; ++local, ++position) {
            if (position % 128 == 0 && cancellationRequested(isCancelled))
                return std::nullopt;
            const bool isSelected = nextSelected != selected.end() && *nextSelected == position;
            if (isSelected)
                ++nextSelected;
            const MapPoint p = points[local];
            if (std::isnan(p.x)) // the index makes both coordinates NaN for an unusable point
                continue;
            // The copy of the point nearest to the search rectangle's centre.
            const double x = p.x + roundHalfAway((midX - p.x) * kInverseWorld) * kWorld;
            const double y = p.y;
            qsizetype cell;
            if (isSelected) {
                if (selectedCell < 0) {
                    selectedCell = static_cast<qsizetype>(cells.size());
                    cells.push_back(Cell{0, 0, true});
                }
                cell = selectedCell;
            } else if (x >= minX && x <= maxX && y >= minY && y <= maxY) {
                // + 0.0 turns -0 into 0, so both name the same cell.
                const double ix = std::floor(x * inverseSize) + 0.0;
                const double iy = std::floor(y * inverseSize) + 0.0;
                cell = cellIndex.find(ix, iy, cells);
            } else {
                continue;
            }
            cells[static_cast<size_t>(cell)].add(x, y, hashes[local]);
            entries[static_cast<size_t>(entryCount++)] = {static_cast<quint32>(position), static_cast<quint32>(cell)};
        }
    }

    // Members of each cell, contiguous and in record order, in one buffer shared by all groups.
    std::vector<quint32> firsts(cells.size());
    quint32 next = 0;
    for (size_t c = 0; c < cells.size(); ++c) {
        firsts[c] = next;
        next += static_cast<quint32>(cells[c].count);
    }
    auto shared = std::make_shared<MapRepeaterGroup::SharedMembers>();
    shared->index = records;
    shared->positions.resize(static_cast<size_t>(entryCount));
    {
        std::vector<quint32> fill = firsts;
        for (qsizetype e = 0; e < entryCount; ++e) {
            const Entry entry = entries[static_cast<size_t>(e)];
            shared->positions[fill[entry.cell]++] = entry.position;
        }
    }
    std::shared_ptr<const MapRepeaterGroup::SharedMembers> members = std::move(shared);

    MapRepeaterGroupList groups;
    groups.reserve(static_cast<qsizetype>(cells.size()));
    const QString prefix = QStringLiteral("group:") + wholeNumber(size) + QStringLiteral(".0:");
    for (size_t c = 0; c < cells.size(); ++c) {
        if (cancellationRequested(isCancelled))
            return std::nullopt;
        const Cell &cell = cells[c];
        const qsizetype first = firsts[c];
        const auto n = static_cast<double>(cell.count);

        QString id;
        if (cell.count == 1)
            id = records.record(members->positions[static_cast<size_t>(first)]).id;
        else if (cell.selected)
            id = prefix + QStringLiteral("selected:") + *selectedID;
        else
            id = prefix + wholeNumber(cell.ix) + u':' + wholeNumber(cell.iy);

        double mx = std::fmod(cell.sumX / n, kWorld);
        if (mx < 0)
            mx += kWorld;
        const double my = cell.sumY / n;

        const MapRect bounds{cell.minX, cell.minY, std::max(cell.maxX - cell.minX, 1.0),
                             std::max(cell.maxY - cell.minY, 1.0)};

        const qint64 signature = MapRepeaterGroup::signatureFinish(cell.signature, cell.count);
        groups.append(MapRepeaterGroup(std::move(id), members, first, cell.count, signature,
                                       MapProjection::coordinate({mx, my}), bounds));
    }
    return groups;
}

std::optional<MapRepeaterGroupList> groupRepeaters(const RepeaterSelection &records,
                                                   const std::optional<QString> &selectedID, const MapRect &visibleRect,
                                                   double viewWidth, const CancellationCheck &isCancelled)
{
    if (!(visibleRect.width > 0) || !(visibleRect.height > 0) || !(viewWidth > 0))
        return MapRepeaterGroupList{};
    const auto index = MapRepeaterIndex::prepare(records, isCancelled);
    if (!index)
        return std::nullopt;
    return groupRepeaters(*index, selectedID, visibleRect, viewWidth, isCancelled);
}
