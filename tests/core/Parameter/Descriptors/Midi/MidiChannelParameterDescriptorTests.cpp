/*
 * Checks a MIDI channel descriptor that shows channels counting from one. A -1 minimum adds a
 * "None" choice that reads and parses as -1.
 */
#include "Parameter/Descriptors/Midi/MidiChannelParameterDescriptor.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Corvane;

TEST(MidiChannelParameterDescriptor, ChannelsCountFromOne)
{
    const MidiChannelParameterDescriptor channel("Test MIDI Channel", 0, 15);
    const MidiChannelParameterDescriptor nullable("Test Nullable MIDI Channel", -1, 15);

    EXPECT_EQ(channel.ConvertValueToText(Value(0)), "1");
    EXPECT_EQ(channel.ConvertValueToText(Value(15)), "16");
    // -1 is below this descriptor's 0 minimum, so it is clipped to channel 1 before the text is
    // made.
    EXPECT_EQ(channel.ConvertValueToText(Value(-1)), "1"); // clipped first
    EXPECT_EQ(nullable.ConvertValueToText(Value(-1)), "None");

    struct Parse
    {
        const char* text;
        int32_t channel;
        int32_t nullableChannel;
    };
    // Text is taken as one-based and lowered by one, then clipped, and spaces are trimmed: " 3 "
    // gives 2. "None" in any case, empty text and large negatives give -1 where the range allows
    // it and 0 otherwise. Numbers too big for int32 clip to the ends instead of failing.
    for (const Parse& row : std::vector<Parse>{{"16", 15, 15},
                                               {"1", 0, 0},
                                               {"None", 0, -1},
                                               {"none", 0, -1},
                                               {"", 0, -1},
                                               {"99", 15, 15},
                                               {"-7", 0, -1},
                                               {"99999999999999999999", 15, 15},
                                               {"-99999999999999999999", 0, -1},
                                               {" 3 ", 2, 2}})
    {
        EXPECT_EQ(channel.ConvertTextToValue(row.text), Value(row.channel)) << row.text;
        EXPECT_EQ(nullable.ConvertTextToValue(row.text), Value(row.nullableChannel)) << row.text;
    }
    EXPECT_FALSE(channel.CanModulate());
}
