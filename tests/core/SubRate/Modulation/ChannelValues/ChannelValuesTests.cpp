/*
 * Drives channel values with raw MIDI bytes against a test engine and checks what they record and
 * report. The fixture puts two channel objects on one engine context: bank 0 holds the live state
 * and bank 1 holds a copy taken at each block start. Tests hook engine.eachBlock to copy and
 * smooth, and the order of those two steps inside the hook decides what the copy sees. Separate
 * tests cover the block stamps on messages, the values the modulation sources read, and receive
 * filters.
 */
#include "SubRate/Modulation/ChannelValues/ChannelValues.h"

#include "MIDI/Message/MidiMessage.h"
#include "ModulationDataTesting.h"
#include "SubRate/Modulation/ChannelValues/ChannelModulationSources.h"
#include "SubRate/Modulation/ChannelValues/ChannelValuesPrototype.h"
#include "TestEngine.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

using namespace EngineTesting;
using ModulationDataTesting::TestChannelValues;

namespace
{

// Copies the byte list into a vector to get a contiguous buffer and its length for the MidiMessage
// constructor; for example, {0x90, 60, 100} is a three-byte note-on.
MidiMessage ChannelMessage(std::initializer_list<uint8_t> bytes)
{
    const std::vector<uint8_t> data(bytes);
    return MidiMessage(data.data(), static_cast<int32_t>(data.size()));
}

class ChannelOfAnOwner : public testing::Test
{
protected:
    TestEngine engine;
    // The second argument is the value bank index, which GetValueBankIndex reports back: 0 here
    // and 1 for the block-start copy.
    TestChannelValues live{engine.GetContextPointer(), 0};
    TestChannelValues blockStart{engine.GetContextPointer(), 1};
};

} // namespace

TEST_F(ChannelOfAnOwner, MessagesTakeTheEnginesBlockNumber)
{
    engine.RunBlocks(7);
    live.HandleMidiMessage(ChannelMessage({0x90, 60, 100}));
    live.HandleMidiMessage(ChannelMessage({0x80, 60, 0}));
    // After seven engine blocks, the note-off is stamped with block 7.
    EXPECT_EQ(live.releaseBlock, 7);

    // A key struck again in the same engine block waits two blocks for its gate.
    live.HandleMidiMessage(ChannelMessage({0x90, 61, 100}));
    EXPECT_FALSE(live.IsGateOn());
    // Smoothing the live bank once per engine block is what lets the held-back gate open.
    engine.eachBlock = [this] { live.SmoothBlock(); };
    engine.RunBlocks(2);
    EXPECT_TRUE(live.IsGateOn());

    // With no engine context, the block reads 0 and the aftertouch source reads 3.
    TestChannelValues withoutEngine;
    EXPECT_EQ(withoutEngine.GetCurrentBlock(), 0);
    EXPECT_EQ(withoutEngine.GetAftertouchSource(), 3);
}

TEST_F(ChannelOfAnOwner, TheSecondBankCopiesTheStateAtTheStartOfEachBlock)
{
    engine.eachBlock = [this]
    {
        // The copy comes first and the smoothing second, so the block-start bank holds the values
        // from before this block's smoothing step.
        blockStart = live;
        live.SmoothBlock();
    };
    live.HandleMidiMessage(ChannelMessage({0xB0, 1, 127}));
    live.HandleMidiMessage(ChannelMessage({0x90, 72, 90}));
    EXPECT_EQ(blockStart.GetNumHeldNotes(), 0);
    engine.RunBlocks(1);
    EXPECT_EQ(blockStart.GetNumHeldNotes(), 1);
    EXPECT_EQ(blockStart.GetControllerValue(1), 0.0f) << "copied before the block's smoothing";
    // One smoothing step moves controller 1 three quarters of the way from 0 to 127, which gives
    // 95.25.
    EXPECT_FLOAT_EQ(live.GetControllerValue(1), 127.0f * 0.75f);

    // The copy is of the state only.
    EXPECT_EQ(blockStart.GetValueBankIndex(), 1);
    EXPECT_TRUE(blockStart.UsesAlternateValues());
    EXPECT_FALSE(live.UsesAlternateValues());
    EXPECT_EQ(EngineContextOf(blockStart.GetObjectTree()), engine.GetContextPointer());
}

TEST_F(ChannelOfAnOwner, WhatTheModulationSourcesRead)
{
    engine.RunBlocks(1); // past block 0, the block of the last release of a fresh channel
    live.HandleMidiMessage(ChannelMessage({0xB0, 20, 90}));
    live.HandleMidiMessage(ChannelMessage({0xB0, 16, 100}));
    live.HandleMidiMessage(ChannelMessage({0xA0, 65, 70}));
    live.HandleMidiMessage(ChannelMessage({0x90, 65, 33}));
    live.HandleMidiMessage(ChannelMessage({0x80, 64, 44}));

    EXPECT_EQ(live.GetControllerValue(20), 90.0f);
    EXPECT_TRUE(live.HasReceivedController(20));
    EXPECT_FALSE(live.HasReceivedController(21));
    EXPECT_EQ(live.GetControllerValue(16), 64.0f) << "smoothed: not yet moved";
    EXPECT_EQ(live.GetControllerValue(7), 127.0f) << "the resting value";
    for (const int32_t outside : {-1, 128, 1000})
    {
        EXPECT_EQ(live.GetControllerValue(outside), 0.0f);
        EXPECT_FALSE(live.HasReceivedController(outside));
    }

    // The one held note fills all four lanes. The release velocity 44 comes from a note-off of key
    // 64, and the pressure 70 comes from poly aftertouch sent before the note-on.
    EXPECT_EQ(live.GetNoteNumbers(), (IntLanes{65, 65, 65, 65}));
    EXPECT_EQ(live.GetKeyValues(), AllLanes(65.0f));
    EXPECT_EQ(live.GetVelocities(), (IntLanes{33, 33, 33, 33}));
    EXPECT_EQ(live.GetReleaseVelocities(), (IntLanes{44, 44, 44, 44}));
    EXPECT_EQ(live.GetPolyPressures(), AllLanes(70.0f));
    EXPECT_EQ(live.GetChannelValues(), &live);
    EXPECT_EQ(live.GetLaneBlock(), nullptr);
    EXPECT_EQ(live.GetNumHeldNotes(), 1);
    EXPECT_TRUE(live.IsGateOn());
    EXPECT_FALSE(live.IsNoteHeld()) << "settles 16 blocks after the note-on";
    for (int i = 0; i < 16; ++i)
        live.SmoothBlock();
    EXPECT_TRUE(live.IsNoteHeld());
    EXPECT_TRUE(live.IsNoteOnTriggerSet());

    // The real channel values feed the channel sources.
    ModulationSource* ccUnipolar = ChannelModulationSources::GetInstance().GetSource(5 + 20);
    // Index 5 + 20 selects the unipolar source for controller 20, read here for lane 0 of the live
    // values.
    EXPECT_NEAR(ccUnipolar->GetValue(&live, 0)[0], 0.706349f, 1e-6f);
    // A change to the engine's preferences shows in the next read at once.
    engine.preferences.aftertouchSource = 2;
    EXPECT_EQ(live.GetAftertouchSource(), 2);
}

TEST_F(ChannelOfAnOwner, AReceiveFilterFallsBackToTheDefaults)
{
    TestChannelValues source;
    source.HandleMidiMessage(ChannelMessage({0xB0, 7, 12}));
    live.HandleMidiMessage(ChannelMessage({0xB0, 7, 99}));
    // Filter {1, 0} resets controller 7 to its resting 127 and drops the received 99; filter {1,
    // 1} takes the source's 12 instead.
    live.SetReceiveFilter({1, 0}, source);
    EXPECT_EQ(live.controllers[7].value, 127);
    live.SetReceiveFilter({1, 1}, source);
    EXPECT_EQ(live.controllers[7].value, 12);
    live.HandleMidiMessage(ChannelMessage({0xB0, 7, 50}));
    EXPECT_EQ(live.controllers[7].value, 50);
}
