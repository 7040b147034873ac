/*
 * Checks that signedArea gives a counter-clockwise unit square the area +1.
 */
#include "geometry.h"

#include <gtest/gtest.h>

using namespace quenmo;

TEST(Geometry, SignedAreaOfUnitSquare)
{
    EXPECT_DOUBLE_EQ(signedArea({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), 1.0);
}
