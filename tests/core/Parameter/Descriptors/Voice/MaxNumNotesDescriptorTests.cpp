/*
 * Checks the maximum-notes descriptor. 0 and non-integer values mean Dynamic, and its top follows
 * SynthLimits::GetMaxNumNotes up to a cap of 64, read at each call, so parsed numbers clip to the
 * current limit.
 */
#include "Parameter/Descriptors/Voice/MaxNumNotesDescriptor.h"

#include "Parameter/Descriptors/Voice/SynthLimits.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(MaxNumNotesDescriptor, DynamicOrUpToTheModelsLimit)
{
    const MaxNumNotesDescriptor notes("Test Max Num Notes");
    const int32_t before = SynthLimits::GetMaxNumNotes();

    SynthLimits::SetMaxNumNotes(16);
    EXPECT_EQ(notes.GetMaxInt(), 16);
    EXPECT_EQ(notes.ConvertTextToValue("40"), Value(16));
    SynthLimits::SetMaxNumNotes(128);
    EXPECT_EQ(notes.GetMaxInt(), 64);
    // The limit is process-wide, so the earlier figure goes back before other tests run.
    SynthLimits::SetMaxNumNotes(before);

    EXPECT_EQ(notes.ConvertValueToText(Value(0)), "Dynamic");
    EXPECT_EQ(notes.ConvertValueToText(Value(std::string("8"))), "Dynamic");
    EXPECT_EQ(notes.ConvertValueToText(Value(8)), "8");
    EXPECT_EQ(notes.ConvertTextToValue("Dynamic"), Value(0));
    EXPECT_EQ(notes.ConvertTextToValue("dynamic"), Value(0)); // a plain parse of no number
    EXPECT_EQ(notes.ConvertTextToValue("12"), Value(12));
}
