#include "Parameter/Descriptors/Voice/SynthLimits.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(SynthLimits, DefaultsUntilTheModelSetsItsOwnAndNoNegativeCounts)
{
    EXPECT_EQ(SynthLimits::GetMaxNumVoices(), 96);
    EXPECT_EQ(SynthLimits::GetMaxNumStreamingBuffers(), 96);

    SynthLimits::SetMaxNumVoices(-8);
    SynthLimits::SetMaxNumStreamingBuffers(-1);
    EXPECT_EQ(SynthLimits::GetMaxNumVoices(), 0);
    EXPECT_EQ(SynthLimits::GetMaxNumStreamingBuffers(), 0);

    SynthLimits::SetMaxNumVoices(128);
    SynthLimits::SetMaxNumStreamingBuffers(256);
    EXPECT_EQ(SynthLimits::GetMaxNumVoices(), 128);
    EXPECT_EQ(SynthLimits::GetMaxNumStreamingBuffers(), 256);

    SynthLimits::SetMaxNumVoices(96);
    SynthLimits::SetMaxNumStreamingBuffers(96);
}
