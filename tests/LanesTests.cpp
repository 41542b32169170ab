#include "dsp/Lanes.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vellotrax::dsp;

// anyOf has its own instruction on each processor; a lane it misses would let a block skip
// the work that lane needs.
TEST (Lanes, AnyOfSeesEveryLaneAlone)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int lane = 0; lane < 4; ++lane)
    {
        SCOPED_TRACE (lane);
        FourLanes above = filled<FourLanes> (0.5f), unordered = filled<FourLanes> (0.5f);
        above[lane] = 2.0f;
        unordered[lane] = nan;
        EXPECT_TRUE (anyOf (above > 1.0f));
        EXPECT_FALSE (anyOf (above < 0.0f));
        EXPECT_TRUE (anyOf (~(unordered >= 0.0f)));   // a NaN fails every comparison
        EXPECT_FALSE (anyOf (~(above >= 0.0f)));
    }
    EXPECT_TRUE (anyOf (filled<FourLanes> (1.0f) == 1.0f));
}
