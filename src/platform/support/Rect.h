#pragma once

#include "Point.h"

// A rectangle whose edges are inclusive: a window of 300 x 200 pixels at
// (100, 100) has the frame 100, 100, 399, 299.
struct BRect {
    float left = 0;
    float top = 0;
    float right = -1;
    float bottom = -1;
    BRect() = default;
    BRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
    BPoint LeftTop() const { return BPoint(left, top); }
    float Width() const { return right - left; }
    float Height() const { return bottom - top; }
    bool operator==(const BRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};
