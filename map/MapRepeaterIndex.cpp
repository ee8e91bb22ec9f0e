/*
 * Computes map points, record hashes and a sorted table of id hashes once per block, then answers
 * lookups from them. A position is resolved by walking the blocks and subtracting their sizes.
 * Blocks are filled while private and then shared as const, so select() and withAppended() build
 * new indexes and leave this one unchanged.
 */
#include "map/MapRepeaterIndex.h"

#include "map/MapProjection.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using Block = MapRepeaterIndex::Block;

// Gives null only on cancellation; an empty selection still gives a block, with empty vectors. The
// three vectors run parallel to each other except idHashes, which is reordered at the end and
// therefore carries each record's position.
std::shared_ptr<const Block> prepareBlock(const RepeaterSelection &records, const CancellationCheck &isCancelled)
{
    auto block = std::make_shared<Block>();
    block->records = records;
    const auto count = static_cast<size_t>(records.size());
    block->points.resize(count);
    block->hashes.resize(count);
    block->idHashes.resize(count);
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    for (size_t i = 0; i < count; ++i) {
        // Asked first at i = 0, so a request already cancelled stops before any record is
        // projected.
        if (i % 128 == 0 && cancellationRequested(isCancelled))
            return nullptr;
        const MacRepeater &record = records[static_cast<qsizetype>(i)];
        MapPoint point = MapProjection::mapPoint(record.latitude, record.longitude);
        // One test in the grouping loop: both coordinates are NaN when either is unusable.
        if (!std::isfinite(point.x) || !std::isfinite(point.y))
            point = {nan, nan};
        block->points[i] = point;
        block->hashes[i] = qHash(record);
        block->idHashes[i] = {qHash(record.id), static_cast<qsizetype>(i)};
    }
    // Pairs sort by hash and then by position; the binary search in positionsOf() depends on this
    // order.
    std::sort(block->idHashes.begin(), block->idHashes.end());
    return block;
}

} // namespace

MapRepeaterIndex::MapRepeaterIndex() = default;

// Holds one block even for an empty selection, unlike the default constructor, which leaves
// m_blocks empty.
MapRepeaterIndex::MapRepeaterIndex(const RepeaterSelection &records)
    : m_blocks{prepareBlock(records, {})}
    , m_size(records.size())
{}

std::optional<MapRepeaterIndex> MapRepeaterIndex::prepare(const RepeaterSelection &records,
                                                          const CancellationCheck &isCancelled)
{
    auto block = prepareBlock(records, isCancelled);
    if (!block)
        return std::nullopt;
    MapRepeaterIndex index;
    index.m_blocks.push_back(std::move(block));
    index.m_size = records.size();
    return index;
}

qsizetype MapRepeaterIndex::size() const
{
    return m_size;
}

namespace {

// The block holding a position and the position inside it.
template <typename Blocks> std::pair<const Block *, qsizetype> locate(const Blocks &blocks, qsizetype position)
{
    // With blocks of 100 and 2 records, position 101 skips the first block, becomes 1 and names
    // the second record of the second block.
    for (const auto &block : blocks) {
        if (position < block->records.size())
            return {block.get(), position};
        position -= block->records.size();
    }
    Q_ASSERT_X(false, "MapRepeaterIndex", "position out of range");
    return {nullptr, 0};
}

} // namespace

const MacRepeater &MapRepeaterIndex::record(qsizetype position) const
{
    const auto [block, local] = locate(m_blocks, position);
    return block->records[local];
}

MapPoint MapRepeaterIndex::point(qsizetype position) const
{
    const auto [block, local] = locate(m_blocks, position);
    return block->points[static_cast<size_t>(local)];
}

size_t MapRepeaterIndex::recordHash(qsizetype position) const
{
    const auto [block, local] = locate(m_blocks, position);
    return block->hashes[static_cast<size_t>(local)];
}

std::vector<qsizetype> MapRepeaterIndex::positionsOf(QStringView id) const
{
    std::vector<qsizetype> positions;
    // Must equal the hash prepareBlock() took of the QString id; Qt hashes a string and a view of
    // the same text alike.
    const size_t hash = qHash(id);
    qsizetype offset = 0;
    for (const auto &block : m_blocks) {
        // The comparison looks at the hash alone, so the 0 in the search key plays no part and the
        // range spans all entries with this hash.
        const auto range =
            std::equal_range(block->idHashes.begin(), block->idHashes.end(), std::pair<size_t, qsizetype>{hash, 0},
                             [](const auto &a, const auto &b) { return a.first < b.first; });
        for (auto it = range.first; it != range.second; ++it) {
            // Different ids can share a hash, so the text decides.
            if (block->records[it->second].id == id)
                positions.push_back(offset + it->second);
        }
        // Positions in a block are local; the offset turns them into positions of the whole index.
        offset += block->records.size();
    }
    std::sort(positions.begin(), positions.end());
    return positions;
}

bool MapRepeaterIndex::containsID(QStringView id) const
{
    return !positionsOf(id).empty();
}

bool MapRepeaterIndex::preparedFor(const MacRepeaterList &list) const
{
    // A second block means records were appended, so the index no longer matches a plain list. No
    // block at all matches only an empty list.
    if (m_blocks.size() != 1)
        return list.isEmpty() && m_blocks.empty();
    const RepeaterSelection &records = m_blocks.front()->records;
    // Compares the shared storage and not the records, so the test is cheap, but a separately
    // built list with equal contents is refused.
    return !records.positions() && records.source().isSharedWith(list) && records.size() == list.size();
}

std::optional<MapRepeaterIndex> MapRepeaterIndex::select(const RepeaterSelection &records,
                                                         const CancellationCheck &isCancelled) const
{
    Q_ASSERT(preparedFor(records.source()));
    const std::vector<quint32> *positions = records.positions();
    // No position list means the selection is the entire source, so a copy sharing the existing
    // blocks is enough.
    if (!positions)
        return *this;
    if (m_blocks.empty())
        return MapRepeaterIndex(records); // picked from an empty list: nothing to prepare
    // The precondition leaves exactly one block here, so the selection's positions index its
    // vectors directly.
    const Block &whole = *m_blocks.front();
    const size_t count = positions->size();
    auto block = std::make_shared<Block>();
    block->records = records;
    block->points.resize(count);
    block->hashes.resize(count);
    // Where each record of the whole list went in the selection, or -1.
    std::vector<qint32> selectedAt(whole.points.size(), -1);
    bool ascending = true;
    for (size_t i = 0; i < count; ++i) {
        if (i % 1024 == 0 && cancellationRequested(isCancelled))
            return std::nullopt;
        const quint32 from = (*positions)[i];
        block->points[i] = whole.points[from];
        block->hashes[i] = whole.hashes[from];
        // Strictly increasing: 2, 5, 9 passes, while 2, 9, 5 or a repeated position does not.
        // Repeats must fail because selectedAt keeps only the last place of a record, and the
        // shortcut below would lose the others.
        ascending = ascending && (i == 0 || from > (*positions)[i - 1]);
        selectedAt[from] = qint32(i);
    }
    if (ascending) {
        // The whole list's id hashes are sorted; picking from them in order keeps them so.
        block->idHashes.reserve(count);
        // For the selection 2, 5, 9, the whole list's entry for 5 becomes 1 and the entry for 7 is
        // skipped. Renumbering keeps the relative order of positions, so entries with equal hashes
        // stay sorted too.
        for (const auto &[hash, from] : whole.idHashes) {
            if (const qint32 at = selectedAt[size_t(from)]; at >= 0)
                block->idHashes.emplace_back(hash, qsizetype(at));
        }
    } else {
        block->idHashes.resize(count);
        for (size_t i = 0; i < count; ++i)
            block->idHashes[i] = {qHash(records[qsizetype(i)].id), qsizetype(i)};
        std::sort(block->idHashes.begin(), block->idHashes.end());
    }
    // Catches a cancellation that arrived during the id hash work, which does not ask on its own.
    if (cancellationRequested(isCancelled))
        return std::nullopt;
    MapRepeaterIndex index;
    index.m_blocks.push_back(std::move(block));
    index.m_size = qsizetype(count);
    return index;
}

// Keeps the index at two blocks at most: appending twice to 100 prepared records gives blocks of
// 100 and 2. Each call prepares all appended records again, so the cost grows with their number.
// On an index without blocks the new block becomes the first one.
MapRepeaterIndex MapRepeaterIndex::withAppended(const MacRepeater &record) const
{
    MapRepeaterIndex result;
    if (!m_blocks.empty())
        result.m_blocks.push_back(m_blocks.front());
    // The appended records are few (the selection), so their block is simply rebuilt.
    MacRepeaterList appended = m_blocks.size() > 1 ? m_blocks.back()->records.toList() : MacRepeaterList{};
    appended.append(record);
    result.m_blocks.push_back(prepareBlock(appended, {}));
    result.m_size = m_size + 1;
    return result;
}

// The span looks into m_blocks, so it must not outlive this index or an assignment to it.
std::span<const std::shared_ptr<const MapRepeaterIndex::Block>> MapRepeaterIndex::blocks() const
{
    return m_blocks;
}
