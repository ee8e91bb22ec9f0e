#pragma once

#include "core/GridLocator.h"
#include "core/MacRepeater.h"
#include "map/MapRect.h"
#include "map/MapRepeaterIndex.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

// One pin's worth of repeaters: an occupied grid cell, or the selected repeater on its own.
// An immutable value. Members are kept as positions into the grouped index, which all
// groups of one grouping share, so making a group copies no records.
class MapRepeaterGroup
{
public:
    MapRepeaterGroup() = default;
    MapRepeaterGroup(QString id, const MacRepeaterList &members, qint64 signature, GeoCoordinate coordinate,
                     MapRect bounds);

    // Stable from one grouping to the next while the group's cell (or selection) stays.
    const QString &id() const { return m_id; }
    // In the order of the grouped records.
    MacRepeaterList members() const;
    qsizetype memberCount() const { return m_count; }
    const MacRepeater &member(qsizetype i) const;
    // Changes whenever a member, the members' order or their count changes.
    qint64 signature() const { return m_signature; }
    // Mean of the members' map points, brought back into the world.
    GeoCoordinate coordinate() const { return m_coordinate; }
    // Smallest rectangle of the members' map points, at least 1 x 1; x may lie on a copy of
    // the world next to the view the grouping was made for.
    MapRect bounds() const { return m_bounds; }

    static qint64 signatureOf(const MacRepeaterList &members);
    // signatureOf in steps: each member's qHash folded in order, then the count.
    static constexpr quint64 signatureStart() { return 0x6a09e667f3bcc908ULL; }
    static quint64 signatureStep(quint64 signature, size_t recordHash)
    {
        // Order-sensitive: the same hashes in another order fold to another value.
        return signature ^
               (static_cast<quint64>(recordHash) + 0x9e3779b97f4a7c15ULL + (signature << 12) + (signature >> 4));
    }
    static qint64 signatureFinish(quint64 signature, qsizetype count);

    // Positions into a grouped index; one buffer for all groups of a grouping.
    struct SharedMembers {
        MapRepeaterIndex index;
        std::vector<quint32> positions;
    };
    MapRepeaterGroup(QString id, std::shared_ptr<const SharedMembers> shared, qsizetype first, qsizetype count,
                     qint64 signature, GeoCoordinate coordinate, MapRect bounds);

    friend bool operator==(const MapRepeaterGroup &a, const MapRepeaterGroup &b);

private:
    QString m_id;
    std::shared_ptr<const SharedMembers> m_shared;
    qsizetype m_first = 0;
    qsizetype m_count = 0;
    qint64 m_signature = 0;
    GeoCoordinate m_coordinate;
    MapRect m_bounds;
};

using MapRepeaterGroupList = QList<MapRepeaterGroup>;
