/*
 * Represents a group as a window, m_first and m_count, into a buffer of positions that in turn
 * point into a prepared index. One constructor builds an index of its own from a plain list, the
 * other takes a slice of a buffer that other groups may hold too; member() reads both alike.
 */
#include "map/MapRepeaterGroup.h"

#include <numeric>

MapRepeaterGroup::MapRepeaterGroup(QString id, const MacRepeaterList &members, qint64 signature,
                                   GeoCoordinate coordinate, MapRect bounds)
    : m_id(std::move(id))
    , m_count(members.size())
    , m_signature(signature)
    , m_coordinate(coordinate)
    , m_bounds(bounds)
{
    auto shared = std::make_shared<SharedMembers>();
    shared->index = MapRepeaterIndex(members);
    shared->positions.resize(static_cast<size_t>(members.size()));
    // Identity positions 0, 1, 2 and so on make the own list readable as a slice that starts at
    // m_first = 0.
    std::iota(shared->positions.begin(), shared->positions.end(), quint32(0));
    m_shared = std::move(shared);
}

MapRepeaterGroup::MapRepeaterGroup(QString id, std::shared_ptr<const SharedMembers> shared, qsizetype first,
                                   qsizetype count, qint64 signature, GeoCoordinate coordinate, MapRect bounds)
    : m_id(std::move(id))
    , m_shared(std::move(shared))
    , m_first(first)
    , m_count(count)
    , m_signature(signature)
    , m_coordinate(coordinate)
    , m_bounds(bounds)
{}

const MacRepeater &MapRepeaterGroup::member(qsizetype i) const
{
    Q_ASSERT(i >= 0 && i < m_count);
    // With m_first = 5, member 2 reads positions[7], and the value found there is the record's
    // position in the index.
    return m_shared->index.record(m_shared->positions[static_cast<size_t>(m_first + i)]);
}

MacRepeaterList MapRepeaterGroup::members() const
{
    MacRepeaterList list;
    list.reserve(m_count);
    for (qsizetype i = 0; i < m_count; ++i)
        list.append(member(i));
    return list;
}

qint64 MapRepeaterGroup::signatureFinish(quint64 signature, qsizetype count)
{
    // splitmix64's finaliser over the fold and the count.
    quint64 z = signature ^ (static_cast<quint64>(count) * 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return static_cast<qint64>(z ^ (z >> 31));
}

qint64 MapRepeaterGroup::signatureOf(const MacRepeaterList &members)
{
    quint64 signature = signatureStart();
    for (const MacRepeater &member : members)
        signature = signatureStep(signature, qHash(member));
    return signatureFinish(signature, members.size());
}

bool operator==(const MapRepeaterGroup &a, const MapRepeaterGroup &b)
{
    // The cheap fields settle most differences. Equal signatures can still come from different
    // members, so the records are compared as well. A default-constructed group has no m_shared,
    // but its count of 0 keeps the loop from reading it.
    if (a.m_id != b.m_id || a.m_signature != b.m_signature || a.m_count != b.m_count ||
        !(a.m_coordinate == b.m_coordinate) || !(a.m_bounds == b.m_bounds))
        return false;
    for (qsizetype i = 0; i < a.m_count; ++i) {
        if (!(a.member(i) == b.member(i)))
            return false;
    }
    return true;
}
