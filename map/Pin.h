#pragma once

#include "map/MapRepeaterGroup.h"

#include <QString>

#include <memory>

// A map annotation for one group of repeaters. Immutable; the map compares pins by identity,
// so an unchanged group keeps its pin object (and with it its marker and callout).
class Pin
{
public:
    explicit Pin(MapRepeaterGroup group);

    const MapRepeaterGroup &group() const { return m_group; }
    GeoCoordinate coordinate() const { return m_group.coordinate(); }
    // One member: its callsign; several: "12 repeaters".
    QString title() const;
    // One member: "146.9400 MHz · FM" (or "· Offline"); several: "Zoom in to see repeaters".
    QString subtitle() const;

private:
    MapRepeaterGroup m_group;
};

using PinPtr = std::shared_ptr<const Pin>;
