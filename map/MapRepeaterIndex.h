#pragma once

#include "core/CancellationCheck.h"
#include "core/MacRepeater.h"
#include "core/RepeaterSelection.h"
#include "map/MapPoint.h"

#include <QStringView>

#include <memory>
#include <optional>
#include <span>
#include <vector>

// A repeater list prepared for grouping: every record's map point and hash, computed once
// per data change and reused by every grouping of it (map moves only regroup). Immutable
// and cheap to copy; copies share the prepared data, so it may be handed to background
// threads freely.
//
// Positions run over the prepared list first and then over the records appended with
// withAppended(), in that order.
class MapRepeaterIndex
{
public:
    MapRepeaterIndex();
    explicit MapRepeaterIndex(const RepeaterSelection &records);

    // As the constructor, but gives nothing once the check reports cancellation.
    static std::optional<MapRepeaterIndex> prepare(const RepeaterSelection &records,
                                                   const CancellationCheck &isCancelled);

    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }

    const MacRepeater &record(qsizetype position) const;
    MapPoint point(qsizetype position) const;    // non-finite when the record cannot be placed
    size_t recordHash(qsizetype position) const; // qHash over every field of the record

    bool containsID(QStringView id) const;
    // Positions of the records with this id, ascending.
    std::vector<qsizetype> positionsOf(QStringView id) const;

    // This index narrowed to `records`, a selection from the list this index was prepared
    // for (see preparedFor), without preparing any record again. Nothing once the check
    // reports cancellation.
    std::optional<MapRepeaterIndex> select(const RepeaterSelection &records,
                                           const CancellationCheck &isCancelled) const;
    // Whether this index holds exactly the whole of `list`, in order, so that select() can
    // narrow it to any selection from that list.
    bool preparedFor(const MacRepeaterList &list) const;

    // This index with one more record at the end; the prepared part is shared, not redone.
    MapRepeaterIndex withAppended(const MacRepeater &record) const;

    // The prepared blocks in position order, for loops that walk every record.
    struct Block {
        RepeaterSelection records;
        std::vector<MapPoint> points;
        std::vector<size_t> hashes;
        std::vector<std::pair<size_t, qsizetype>> idHashes; // (qHash of id, position in block), sorted
    };
    std::span<const std::shared_ptr<const Block>> blocks() const;

private:
    std::vector<std::shared_ptr<const Block>> m_blocks; // at most two: the prepared list and the appended records
    qsizetype m_size = 0;
};
