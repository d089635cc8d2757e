/*
 * Checks that RemoteDevice::GetEmpty returns one shared instance, the same on every call, whose
 * identity block is all zero bytes and whose identity holds no simultaneous requests, no resources
 * and four empty name texts.
 */
#include "MIDI/MidiCi/RemoteDevice.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Corvane::Midi::MidiCi;

TEST(RemoteDeviceTest, TheEmptyRecordHoldsNothing)
{
    const RemoteDevice& empty = RemoteDevice::GetEmpty();
    EXPECT_EQ(&RemoteDevice::GetEmpty(), &empty);
    EXPECT_TRUE(std::all_of(empty.identityBlock.begin(), empty.identityBlock.end(),
                            [](uint8_t byte) { return byte == 0; }));
    EXPECT_EQ(empty.identity.simultaneousRequests, 0u);
    EXPECT_TRUE(empty.identity.resources.empty());
    EXPECT_TRUE(empty.identity.schemaResources.empty());
    for (const std::string* text : {&empty.identity.manufacturerName, &empty.identity.familyName,
                                    &empty.identity.modelName, &empty.identity.version})
        EXPECT_TRUE(text->empty());
}
