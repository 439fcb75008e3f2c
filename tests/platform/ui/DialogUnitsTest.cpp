/*
 * Checks the integer arithmetic behind dialog units: MulDiv rounding and failure, the base width
 * averaged from the fifty-two letters' total width, and the rectangle conversion that scales x by
 * a quarter of the base width and y by an eighth of its height.
 */
#include "platform/ui/DialogUnits.h"
#include "platform/ui/WinUser.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(MulDiv, RoundsHalfAwayFromZeroAndRefusesZeroDivisor)
{
    struct Case {
        int number, numerator, denominator, expected;
    } cases[] = {
        {7, 1, 2, 4},                 // 3.5 rounds up
        {-7, 1, 2, -4},               // -3.5 rounds away from zero
        {5, 1, 4, 1},                 // 1.25 rounds down
        {10, 13, 8, 16},              // 16.25
        {4, 13, 8, 7},                // 6.5
        {INT_MAX, 2, 2, INT_MAX},     // the product does not overflow
        {INT_MAX, 2, 1, -1},          // the result does
        {5, 3, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.number << " * " << c.numerator << " / " << c.denominator);
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected);
    }
}

TEST(DialogUnits, BaseWidthIsTheRoundedAverageOfTheFiftyTwoLetters)
{
    struct Case {
        int width, height, expectedX;
    } cases[] = {
        {312, 13, 6},   // exactly 6 per letter
        {337, 13, 6},   // 6.48 per letter
        {338, 13, 7},   // 6.5 rounds up
        {364, 16, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width);
        const kor::ui::DialogBaseUnits base = kor::ui::BaseUnitsFromMetrics(c.width, c.height);
        EXPECT_EQ(base.x, c.expectedX);
        EXPECT_EQ(base.y, c.height);
    }
}

TEST(DialogUnits, PositionAndSizeScaleByQuarterWidthAndEighthHeight)
{
    const kor::ui::DialogBaseUnits base{6, 13};
    struct Case {
        int x, y, cx, cy;
        RECT expected;
    } cases[] = {
        {0, 0, 0, 0, {0, 0, 0, 0}},
        {10, 10, 50, 14, {15, 16, 15 + 75, 16 + 23}},    // 16.25 -> 16, 22.75 -> 23
        {7, 4, 306, 188, {11, 7, 11 + 459, 7 + 306}},    // 10.5 -> 11, 6.5 -> 7, 305.5 -> 306
        {-4, -8, 4, 8, {-6, -13, -6 + 6, -13 + 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.cx << "x" << c.cy);
        const RECT rc = kor::ui::DialogRectToPixels(c.x, c.y, c.cx, c.cy, base);
        EXPECT_EQ(rc.left, c.expected.left);
        EXPECT_EQ(rc.top, c.expected.top);
        EXPECT_EQ(rc.right, c.expected.right);
        EXPECT_EQ(rc.bottom, c.expected.bottom);
    }
}

} // namespace
