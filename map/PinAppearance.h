#pragma once

#include <QString>

// How a map surface draws one pin's marker; the coordinator decides, the surface paints.
struct PinAppearance {
    enum class Tint { blue, orange, gray };

    Tint tint = Tint::blue;
    // Shows a callout with the pin's title and subtitle while selected.
    bool canShowCallout = false;
    // Drawn in the marker when not empty (a group's member count).
    QString glyphText;
    // Draw the antenna glyph (accessible name "Repeater") when glyphText is empty.
    bool repeaterGlyph = false;
    bool titleVisible = true;
    bool subtitleVisible = true;
    // Markers with priority 1000 are never hidden by collisions.
    int displayPriority = 1000;

    friend bool operator==(const PinAppearance &, const PinAppearance &) = default;
};
