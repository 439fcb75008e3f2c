// The framework's rectangle and point helpers over RECT and POINT.
#pragma once

#include "platform/core/Types.h"

class CPoint : public POINT {
public:
    CPoint() : POINT{0, 0} {}
    CPoint(int x0, int y0) : POINT{x0, y0} {}
    CPoint(POINT pt) : POINT(pt) {}
    // These conversions let a CPoint be passed where an API takes a POINT pointer.
    operator POINT*() { return this; }
    operator const POINT*() const { return this; }
};

class CRect : public RECT {
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& rc) : RECT(rc) {}
    operator RECT*() { return this; }
    operator const RECT*() const { return this; }
    // Width and Height are not normalised, so an inverted rectangle gives negative values.
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    // Zero or negative extent counts as empty. Example: (10,10,10,20) has width 0, so it is empty.
    BOOL IsRectEmpty() const { return right <= left || bottom <= top; }
    void OffsetRect(int dx, int dy) { left += dx; right += dx; top += dy; bottom += dy; }
    void SetRect(int l, int t, int r, int b) { left = l; top = t; right = r; bottom = b; }
    // Compares all four edges exactly, so two empty rectangles at different places are unequal.
    friend bool operator==(const CRect& a, const CRect& b)
    {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
};
