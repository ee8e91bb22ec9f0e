/*
 * Represents a result as a shared source list plus optional positions into it. Without positions
 * the whole list is selected, which differs from an empty position vector, where nothing is.
 */
#include "core/RepeaterSelection.h"

#include <algorithm>

RepeaterSelection::RepeaterSelection(MacRepeaterList records)
    : m_source(std::move(records))
{}

RepeaterSelection::RepeaterSelection(MacRepeaterList source, std::vector<quint32> positions)
    : m_source(std::move(source))
{
    // Checked before the move below empties the vector.
    Q_ASSERT(std::all_of(positions.cbegin(), positions.cend(),
                         [this](quint32 p) { return qsizetype(p) < m_source.size(); }));
    m_positions = std::make_shared<const std::vector<quint32>>(std::move(positions));
}

MacRepeaterList RepeaterSelection::toList() const
{
    if (!m_positions)
        return m_source;
    MacRepeaterList list;
    list.reserve(size());
    for (const quint32 position : *m_positions)
        list.append(m_source[qsizetype(position)]);
    return list;
}

bool RepeaterSelection::isSharedWith(const RepeaterSelection &other) const
{
    // Compares position vectors by address, so equal contents in separate vectors do not count as
    // shared.
    return m_source.isSharedWith(other.m_source) && size() == other.size() && m_positions == other.m_positions;
}

bool operator==(const RepeaterSelection &a, const RepeaterSelection &b)
{
    // Sharing settles equality without visiting records; otherwise order matters too.
    return a.isSharedWith(b) || std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool operator==(const RepeaterSelection &a, const MacRepeaterList &b)
{
    return std::equal(a.begin(), a.end(), b.cbegin(), b.cend());
}
