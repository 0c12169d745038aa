/*
 * A pair of float coordinates, compared exactly, with no tolerance.
 */
#pragma once

struct BPoint {
    float x = 0;
    float y = 0;
    BPoint() = default;
    BPoint(float px, float py) : x(px), y(py) {}
    bool operator==(const BPoint& o) const { return x == o.x && y == o.y; }
};
