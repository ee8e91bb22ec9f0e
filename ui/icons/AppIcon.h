#pragma once

// The icons the windows use, by what they mean.
enum class AppIcon {
    search,
    clear,
    location, // My Location
    add,
    remove,
    refresh,
    help,
    settings,
    share,
    close,
    back,
    print,
    instructions, // a question mark in a circle
    elevation,    // a photo of a landscape
    placePin,     // a pin in a circle
    antenna,      // an antenna with radio waves
};
