/*
 * Checks the arpeggiator mode descriptor: its five names map to indices 0 to 4 in list order, and
 * every index survives a trip through storage and back.
 */
#include "Parameter/Descriptors/Arpeggiator/ArpeggiatorSlotDescriptors.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(ArpeggiatorSlotDescriptors, ModesStoredAsModeCodes)
{
    static const char* const modes[] = {"Up", "Down", "Alt1", "Alt2", "Random"};
    const ArpeggiatorSlotDescriptors::ArpModeParameterDescriptor mode("Test Arp Mode", modes);
    EXPECT_EQ(mode.GetMaxInt(), 4);
    EXPECT_EQ(mode.ConvertValueToText(Value(4)), "Random");
    EXPECT_EQ(mode.ConvertTextToValue("Alt2"), Value(3));
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(mode.ConvertValueFromStorage(mode.ConvertValueToStorage(Value(i))), Value(i));
    // Stored modes without an item read back as "Up".
    EXPECT_EQ(mode.ConvertValueFromStorage(Value(5)), Value(0));
    EXPECT_EQ(mode.ConvertValueFromStorage(Value(-1)), Value(0));
    // A stored string is not matched by name, even a listed one; it falls back to index 0 like an
    // unknown code.
    EXPECT_EQ(mode.ConvertValueFromStorage(Value(std::string("Down"))), Value(0));
}
