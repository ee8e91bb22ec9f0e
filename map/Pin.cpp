/*
 * Derives a pin's texts from its group on each call. A count of 0 takes the same branch as several
 * members, so member(0) is read only when it exists.
 */
#include "map/Pin.h"

Pin::Pin(MapRepeaterGroup group)
    : m_group(std::move(group))
{}

QString Pin::title() const
{
    if (m_group.memberCount() == 1)
        return m_group.member(0).callsign;
    return QString::number(m_group.memberCount()) + QStringLiteral(" repeaters");
}

QString Pin::subtitle() const
{
    if (m_group.memberCount() != 1)
        return QStringLiteral("Zoom in to see repeaters");
    const MacRepeater &member = m_group.member(0);
    // asprintf ignores the locale, so the decimal separator is always a point.
    return QString::asprintf("%.4f MHz", member.frequency / 1000000.0) + QStringLiteral(" \u00B7 ") +
           (member.operational ? member.mode : QStringLiteral("Offline"));
}
