#pragma once

// One tile of a tile pyramid: column x and row y at zoom level z (0,0 is the north-west tile),
// and the screen scale it is wanted for (2 on a high-density screen).
struct TilePath {
    int x = 0;
    int y = 0;
    int z = 0;
    double scale = 1;

    friend bool operator==(const TilePath &, const TilePath &) = default;
};
