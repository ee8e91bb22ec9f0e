#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// How the map is drawn. A style's identity is its case name, which is also what the settings
// keep under "mapStyle".
enum class MapStyle { standard, satellite, topographic };

// Every style, in the order the pickers list them.
inline constexpr std::array<MapStyle, 3> allMapStyles = {MapStyle::standard, MapStyle::satellite,
                                                         MapStyle::topographic};

// "standard", "satellite" or "topographic".
QString mapStyleName(MapStyle style);
// The case name with its first letter capitalised: "Standard", "Satellite", "Topographic".
QString mapStyleLabel(MapStyle style);
// The style with exactly that case name, or nothing.
std::optional<MapStyle> mapStyleFromName(QStringView name);
