/*
 * Checks that a delay of three outputs zeros for three samples, then the input in order.
 */
#include "dsp/DelayLine.h"

#include <gtest/gtest.h>

using namespace larimozx;

TEST (DelayLine, DelaysByThreeSamples)
{
    DelayLine d;
    d.setDelay (3);
    const float in[] = { 1, 2, 3, 4, 5 };
    const float want[] = { 0, 0, 0, 1, 2 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (d.processSample (in[i]), want[i]);
}
