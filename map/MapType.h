#pragma once

// The base map a map surface draws under its overlays.
enum class MapType { standard, satellite };
