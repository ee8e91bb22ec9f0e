#pragma once

#include <QRect>
#include <QSize>

// The main window's size limits on a screen: at least 900 × 600 points where the screen's
// available area allows, and never larger than that area at any scale factor (a 1600 × 1000
// screen at scale factor 2 gives 800 × 500 points, and the minimum gives way to it).
struct MainWindowSize {
    QSize minimum;
    QSize initial;

    static constexpr QSize kPreferredMinimum{900, 600};
    static constexpr QSize kPreferredInitial{1200, 800};

    // `available`: the screen's available geometry in device-independent points.
    static MainWindowSize forAvailableArea(const QRect &available);
};
