#pragma once

#include <QPainterPath>

// The repeater glyph of a marker: a mast with radio waves to its left and right, filled, in
// a square of `size` points centred on the origin.
QPainterPath antennaGlyphPath(double size);
