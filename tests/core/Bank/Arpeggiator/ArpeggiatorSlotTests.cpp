/*
 * Tests the standard arpeggiator slot of a performance on the test engine: its settings and their
 * defaults, how each block hands the settings to the arp engine, shortening of the step
 * resolution, note-offs held back by the damper and sostenuto, the pedal handoff at Start and
 * Reset, and storage round trips that include older and out-of-range stored values. The fixture
 * builds a performance, routes the arpeggiator's output into a RecordingDispatch and sets the type
 * so that a standard slot exists. Tests then call Attach, feed raw bytes through Send and drive
 * ProcessBlock, sometimes advancing a clock first. Most expectations read the recorder's lists.
 */
#include "Bank/Arpeggiator/ArpeggiatorSlot.h"

#include "SubRate/ComponentPools.h"
#include "TestEngine.h"

#include "Bank/Performance/Performance.h"
#include "Bank/Performance/PerformanceMidiDispatch.h"
#include "Engine/Engine.h"
#include "Engine/Sync/MidiSyncManager.h"
#include "MIDI/Message/MidiMessage.h"
#include "ObjectValueTesting.h"
#include "SubRate/Components/Arpeggiator/ArpEventPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Corvane;
using EngineTesting::TestEngine;
using StoredArpeggiator = ZelmProtocolMessage::Arpeggiator;

namespace
{

/** A message as its bytes, for readable expectations. */
using ArpBytes = std::vector<int32_t>;

// Each int is narrowed to uint8_t, and the length is the list's own size. Short lists such as
// {0x80} therefore become messages shorter than their status needs, which the dropped-bytes test
// relies on.
MidiMessage MidiOf(const ArpBytes& bytes)
{
    std::vector<uint8_t> raw(bytes.begin(), bytes.end());
    return MidiMessage(raw.data(), static_cast<int32_t>(raw.size()));
}

/** The performance's MIDI path after the arpeggiator: it records what arrives. */
class RecordingDispatch : public PerformanceMidiDispatch
{
public:
    // Each message is copied byte by byte and stored together with its context, in arrival order.
    // Tests can then compare whole sequences and check the origin and velocity that a note
    // carried.
    void DispatchMidi(const MidiMessageContext& context, const MidiMessage& message) override
    {
        ArpBytes bytes;
        for (int32_t i = 0; i < message.GetLength(); ++i)
            bytes.push_back(message.GetData()[i]);
        messages.push_back(bytes);
        contexts.push_back(context);
    }

    /** The keys of the note-offs that arrived, in order. */
    std::vector<int32_t> NoteOffKeys() const
    {
        // Only a status high nibble of 0x80 counts, so a note-on with velocity 0 is not listed
        // here. Reading bytes[1] assumes that every recorded message has at least two bytes.
        std::vector<int32_t> keys;
        for (const ArpBytes& bytes : messages)
            if ((bytes[0] & 0xF0) == 0x80)
                keys.push_back(bytes[1]);
        return keys;
    }

    // Counts any 0x90 status, whatever its velocity, so these are the keys the arpeggiator played,
    // in playing order.
    std::vector<int32_t> NoteOnKeys() const
    {
        std::vector<int32_t> keys;
        for (const ArpBytes& bytes : messages)
            if ((bytes[0] & 0xF0) == 0x90)
                keys.push_back(bytes[1]);
        return keys;
    }

    // Index i of messages and index i of contexts describe the same dispatched message.
    std::vector<ArpBytes> messages;
    std::vector<MidiMessageContext> contexts;
};

using ObjectTesting::Set;

/** A performance on the engine double with a standard arpeggiator that plays into a recorder; the
    arpeggiator is attached (started) unless the test says otherwise.
*/
class ArpeggiatorSlotTest : public ::testing::Test
{
protected:
    // The dispatch is hooked up before anything can play. Type 1 must create a standard slot,
    // because Slot() dereferences GetStandardSlot without a check.
    ArpeggiatorSlotTest()
    {
        performance.GetArpeggiator().SetMidiDispatch(&dispatch);
        Set(performance.GetArpeggiator().GetTypeParameter(), 1);
    }

    // This is valid only while the type parameter keeps a standard slot in existence.
    ArpeggiatorSlot& Slot() { return *performance.GetArpeggiator().GetStandardSlot(); }

    /** Attaches the arpeggiator as the performance does when it joins the engine. */
    void Attach(bool enabled)
    {
        // Enable is set first, then the owner is marked attached, then Start runs, as when the
        // performance joins the engine. Tests that need the engine stopped at first pass false.
        Set(Slot().GetEnableParameter(), enabled ? 1 : 0);
        performance.GetArpeggiator().attached = 1;
        Slot().Start();
    }

    // True means the slot passes the message on to the sound, as with a clock byte or pedals
    // pressed before the engine started. False means the arpeggiator consumed it.
    bool Send(const ArpBytes& bytes) { return Slot().HandleMidiMessage(MidiOf(bytes)); }

    /** Keys 60 and 64 held in the started arpeggiator for 400 blocks, the clock advancing before
        each: at 120 BPM those are 512 ticks, four steps of a sixteenth, which play the keys in turn.
    */
    void ArpeggiateTwoKeys(const std::function<void()>& advanceClock)
    {
        Attach(true);
        EXPECT_FALSE(Send({0x90, 60, 100})) << "the arpeggiator plays the key";
        EXPECT_FALSE(Send({0x90, 64, 100}));
        // The clock advances before each ProcessBlock, so the engine sees time move in the same
        // block. From the header's numbers, 512 ticks over four sixteenth steps is 128 ticks per
        // step.
        for (int32_t block = 0; block < 400; ++block)
        {
            advanceClock();
            Slot().ProcessBlock();
        }
        // Only the first four note-ons are compared, so steps past 512 ticks may add more without
        // failing the test.
        const std::vector<int32_t> played = dispatch.NoteOnKeys();
        ASSERT_GE(played.size(), 4u);
        EXPECT_EQ(std::vector<int32_t>(played.begin(), played.begin() + 4),
                  (std::vector<int32_t>{60, 64, 60, 64}));
    }

    TestEngine engine;
    // This is declared after engine because it takes the engine's context pointer, and members are
    // built in declaration order.
    Performance performance{engine.GetContextPointer()};
    RecordingDispatch dispatch;
};

} // namespace

//==============================================================================
TEST_F(ArpeggiatorSlotTest, ANewSlotHasItsSettingsInOrderWithTwoOfThemNotOffered)
{
    ArpeggiatorSlot& slot = Slot();
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"Enable", 0},   {"Sort", 1},   {"Latch", 0},      {"Sync Notes", 1},
        {"Keyboard", 0}, {"Gate", 80},  {"Velocity", 127}, {"Use Key Velocity", 1},
        {"Swing", 0},    {"Octave", 0}, {"Resolution", 3}, {"Step Length Modulation", 0},
        {"Mode", 0}};
    // The 13 settings plus the scan zone, which follows them as the last child.
    ASSERT_EQ(slot.GetNumChildren(), static_cast<int32_t>(expected.size()) + 1);
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(expected[i].first);
        ServerObject* child = slot.GetChild(static_cast<int32_t>(i));
        EXPECT_EQ(std::string(child->GetName()), expected[i].first);
        EXPECT_EQ(child->GetValue().ToInt(), expected[i].second);
    }
    // Index 13 is the first index after the 13 settings.
    EXPECT_EQ(slot.GetChild(13), &slot.GetScanZone());
    EXPECT_STREQ(slot.GetScanZone().GetName(), "Scan Zone");
    // These two settings are children with values, but they are disabled, so they are not offered.
    EXPECT_FALSE(slot.GetUseKeyVelocityParameter().IsEnabled());
    EXPECT_FALSE(slot.GetStepLengthModulationParameter().IsEnabled());
    EXPECT_TRUE(slot.GetGateParameter().IsEnabled());
    EXPECT_STREQ(slot.GetStorageTypeName(), "Arpeggiator");
    EXPECT_FALSE(slot.IsRunning()) << "the performance is not in the engine";
    // The slot does not own a pool; it uses the single one kept on the engine's context.
    EXPECT_EQ(&slot.GetArpEventPool(), ArpEventPoolOf(&engine.GetContext())) << "the engine's one pool";
}

TEST_F(ArpeggiatorSlotTest, EachBlockCopiesTheSettingsIntoTheEngine)
{
    Attach(true);
    ArpeggiatorSlot& slot = Slot();
    Set(slot.GetSortParameter(), 0);
    Set(slot.GetLatchParameter(), 1);
    Set(slot.GetSyncNotesParameter(), 0);
    Set(slot.GetKeyboardParameter(), 1);
    Set(slot.GetGateParameter(), 55);
    Set(slot.GetVelocityParameter(), 90);
    Set(slot.GetSwingParameter(), -40);
    Set(slot.GetScanZone().GetKeyBottomParameter(), 36);
    Set(slot.GetScanZone().GetKeyTopParameter(), 84);
    Set(slot.GetScanZone().GetVelocityBottomParameter(), 10);
    Set(slot.GetScanZone().GetVelocityTopParameter(), 120);
    Set(slot.GetResolutionParameter(), 5);

    // The parameter changes above reach the pending settings only here, in a block.
    slot.ProcessBlock();
    const ArpSettings& applied = slot.GetEngine().GetPendingSettings();
    EXPECT_TRUE(slot.GetEngine().IsStarted());
    EXPECT_EQ(applied.sort, 0);
    EXPECT_EQ(applied.latch, 1);
    // freeRun is the inverse of Sync Notes: 0 here gives 1.
    EXPECT_EQ(applied.freeRun, 1) << "Sync Notes off runs free";
    EXPECT_EQ(applied.keyboard, 1);
    EXPECT_EQ(applied.gate, 55);
    // Use Key Velocity defaults to 1, so the 90 set above is replaced by ownVelocity until that
    // setting is cleared below.
    EXPECT_EQ(applied.velocity, ArpSettings::ownVelocity) << "the keys' own velocity while Use Key Velocity";
    EXPECT_EQ(applied.swing, -40);
    EXPECT_EQ(applied.keyBottom, 36);
    EXPECT_EQ(applied.keyTop, 84);
    EXPECT_EQ(applied.velocityBottom, 10);
    EXPECT_EQ(applied.velocityTop, 120);
    EXPECT_EQ(applied.resolution, 5);

    Set(slot.GetUseKeyVelocityParameter(), 0);
    slot.ProcessBlock();
    EXPECT_EQ(applied.velocity, 90);
    // The new velocity marks the pending settings as changed.
    EXPECT_EQ(applied.changed, 1);
    // The engine moves pending settings into applied settings only once the clock has moved. The
    // block after Advance is what shows 90 as applied.
    engine.sync.Advance();
    slot.ProcessBlock();
    EXPECT_EQ(slot.GetEngine().GetAppliedSettings().velocity, 90) << "the clock moved: the engine took them";

    Set(slot.GetEnableParameter(), 0);
    slot.ProcessBlock();
    // Clearing Enable stops the engine in the next block while the slot stays running.
    EXPECT_FALSE(slot.GetEngine().IsStarted()) << "the engine follows Enable while the slot runs";
}

TEST_F(ArpeggiatorSlotTest, OctaveAndModeReachTheEngineAtOnce)
{
    ArpeggiatorSlot& slot = Slot();
    // No Attach and no ProcessBlock here: Octave and Mode write into the pending settings as soon
    // as they are set.
    Set(slot.GetOctaveParameter(), 2);
    EXPECT_EQ(slot.GetEngine().GetPendingSettings().octaves, 2);
    // The flag is cleared by hand so the Mode change has to set it again on its own.
    slot.GetEngine().GetPendingSettings().changed = 0;
    Set(slot.GetModeParameter(), 4);
    EXPECT_EQ(slot.GetEngine().GetPendingSettings().mode, 4);
    EXPECT_EQ(slot.GetEngine().GetPendingSettings().changed, 1);
}

TEST_F(ArpeggiatorSlotTest, StepLengthModulationShortensTheResolutionKeepingItsKind)
{
    struct Case
    {
        int32_t resolution;
        int32_t modulation;
        int32_t expected;
    };
    // As the later expectations show, 7 is 1/4 and 6 is 1/4 triplet. Every result keeps the parity
    // of its clamped input. Zero or negative modulation leaves the value alone (5 by -64 gives 5).
    // A large modulation bottoms out at the shortest step of the same kind (7 by 1000 gives 1, 6
    // by 64 gives 0). Out-of-range inputs clamp first (99 gives 7, -4 gives 0).
    for (const Case& c : {Case{7, 64, 1}, Case{3, 32, 3}, Case{6, 64, 0}, Case{7, 32, 5}, Case{5, -64, 5},
                          Case{2, 0, 2}, Case{7, 1000, 1}, Case{99, 0, 7}, Case{-4, 10, 0}})
    {
        SCOPED_TRACE(std::to_string(c.resolution) + " by " + std::to_string(c.modulation));
        EXPECT_EQ(ArpeggiatorSlot::ModulateResolution(c.resolution, c.modulation), c.expected);
    }

    Attach(true);
    Set(Slot().GetResolutionParameter(), 7);
    Set(Slot().GetStepLengthModulationParameter(), 64);
    Slot().ProcessBlock();
    // Through the slot the same case applies: resolution 7 modulated by 64 reaches the engine as
    // 1.
    EXPECT_EQ(Slot().GetEngine().GetPendingSettings().resolution, 1) << "1/4 becomes 1/32";
}

TEST_F(ArpeggiatorSlotTest, ArpeggiatedNotesFollowThePerformanceClockIntoItsMidiPath)
{
    ArpeggiateTwoKeys([this] { engine.sync.Advance(); });
    ASSERT_FALSE(dispatch.contexts.empty());
    // The context passed with each arpeggiated note has origin externalGlobalChannel and position
    // 0, and its velocity equals the note's own velocity byte.
    EXPECT_EQ(dispatch.contexts[0].origin, MidiMessageContext::externalGlobalChannel);
    EXPECT_EQ(dispatch.contexts[0].convertPosition, 0) << "not transposed a second time";
    EXPECT_EQ(dispatch.contexts[0].velocity, dispatch.messages[0][2]);
}

TEST_F(ArpeggiatorSlotTest, ArpeggiatedNotesFollowTheRootsMidiSyncManager)
{
    // The root's own manager in place of the test clocks, slot 0 its master as when the performance
    // started sounding there; the engine's blocks advance it.
    MidiSyncManager& sync = *engine.GetContext().GetEngine()->GetMidiSyncManager();
    // The root's manager replaces the test clock, with a tempo of 120 so the helper's tick
    // arithmetic still holds. engine.RunBlocks advances it in place of engine.sync.Advance.
    engine.GetContext().SetMidiSyncManager(&sync);
    sync.SetMasterTempo(0, 120.0f);
    ArpeggiateTwoKeys([this] { engine.RunBlocks(1); });
    // This puts engine.sync back. It still runs if an ASSERT fails inside the helper, because a
    // gtest ASSERT returns only from the function it is in.
    engine.GetContext().SetMidiSyncManager(&engine.sync);
}

//==============================================================================
TEST_F(ArpeggiatorSlotTest, TheDamperHoldsNoteOffsBackAndReleasesThemLastFirst)
{
    Attach(true);
    // Trace: the pedal is down and keys 60, 62 and 64 are struck. Each release is held back,
    // including 62's velocity-0 note-on. On pedal up the offs come out last first: 64, then 62,
    // then 60.
    EXPECT_FALSE(Send({0xB0, 64, 127})) << "the started arpeggiator takes the pedal";
    for (int32_t key : {60, 62, 64})
        Send({0x90, key, 100});
    EXPECT_FALSE(Send({0x80, 60, 30}));
    EXPECT_FALSE(Send({0x90, 62, 0})) << "velocity 0 is a note-off";
    EXPECT_FALSE(Send({0x80, 64, 50}));
    EXPECT_TRUE(dispatch.NoteOffKeys().empty()) << "held back";

    EXPECT_FALSE(Send({0xB0, 64, 0}));
    EXPECT_EQ(dispatch.NoteOffKeys(), (std::vector<int32_t>{64, 62, 60}));
    // A held note-off comes out with its original release velocity, 30 here.
    EXPECT_EQ(dispatch.messages.back(), (ArpBytes{0x80, 60, 30}));
    // A velocity-0 note-on is released as a real note-off, 0x80 with velocity 64.
    EXPECT_EQ(dispatch.messages[dispatch.messages.size() - 2], (ArpBytes{0x80, 62, 64}))
        << "release velocity 64";
}

TEST_F(ArpeggiatorSlotTest, StrikingAKeyAgainCancelsItsEarliestHeldNoteOff)
{
    Attach(true);
    Send({0xB0, 64, 127});
    Send({0x90, 60, 100});
    Send({0x80, 60, 40});
    Send({0x90, 62, 100});
    Send({0x80, 62, 41});
    // Trace: 60 off (40) and 62 off (41) are held. Striking 60 again drops the earliest held off
    // for 60, the one with 40. Then 60 off (42) is held. On release, last first, this gives 60/42
    // and then 62/41.
    Send({0x90, 60, 100});
    Send({0x80, 60, 42});
    Send({0xB0, 64, 0});
    EXPECT_EQ(dispatch.messages, (std::vector<ArpBytes>{{0x80, 60, 42}, {0x80, 62, 41}}));
}

TEST_F(ArpeggiatorSlotTest, TheDamperIsDownFrom80AndTheSostenutoFrom64)
{
    struct Case
    {
        int32_t controller;
        int32_t value;
        bool holds;
    };
    // The damper (controller 64) holds from 80 and the sostenuto (controller 66) from 64; one
    // below each threshold holds nothing.
    for (const Case& c : {Case{64, 79, false}, Case{64, 80, true}, Case{66, 63, false}, Case{66, 64, true}})
    {
        SCOPED_TRACE("CC" + std::to_string(c.controller) + " " + std::to_string(c.value));
        // The recorder is cleared before each case and Reset runs after it, so each case starts
        // with empty pedal state.
        dispatch.messages.clear();
        Attach(true);
        Send({0x90, 60, 100});
        Send({0xB0, c.controller, c.value});
        Send({0x80, 60, 10});
        EXPECT_TRUE(dispatch.NoteOffKeys().empty());
        Send({0xB0, c.controller, 0});
        EXPECT_EQ(dispatch.NoteOffKeys(), c.holds ? std::vector<int32_t>{60} : std::vector<int32_t>{});
        Slot().Reset();
    }
}

TEST_F(ArpeggiatorSlotTest, TheSostenutoCatchesTheHeldKeysOrEveryKeyUnderTheDamper)
{
    Attach(true);
    Send({0x90, 60, 100});
    Send({0xB0, 66, 127});
    Send({0x90, 62, 100});
    Send({0x80, 62, 20});
    // 60 was down when the sostenuto was pressed, so it is caught. 62 was struck afterwards, and
    // its off is not recorded, because only offs the pedals held back reach the recorder in this
    // test.
    Send({0x80, 60, 21});
    Send({0xB0, 66, 0});
    EXPECT_EQ(dispatch.messages, (std::vector<ArpBytes>{{0x80, 60, 21}})) << "only the caught key waited";

    dispatch.messages.clear();
    Send({0xB0, 64, 127});
    // The sostenuto is pressed while the damper is down, so it catches every key, even 100, which
    // was never struck. The damper's release then frees nothing that the sostenuto holds.
    Send({0xB0, 66, 127});
    Send({0xB0, 64, 0});
    Send({0x80, 100, 5});
    EXPECT_TRUE(dispatch.messages.empty()) << "caught although struck after the pedal";
    Send({0xB0, 66, 0});
    EXPECT_EQ(dispatch.messages, (std::vector<ArpBytes>{{0x80, 100, 5}}));
}

TEST_F(ArpeggiatorSlotTest, APedalPressedBeforeTheEngineStartedPassesBothWays)
{
    // The engine is not started, so the pedals go to the sound; Send returns true.
    Attach(false);
    EXPECT_TRUE(Send({0xB0, 64, 127})) << "no arpeggio yet: the sound takes the pedal";
    EXPECT_TRUE(Send({0xB0, 66, 127}));
    Set(Slot().GetEnableParameter(), 1);
    Slot().ProcessBlock();
    ASSERT_TRUE(Slot().GetEngine().IsStarted());
    // A release whose press went to the sound also goes to the sound, even though the arpeggiator
    // has started since then.
    EXPECT_TRUE(Send({0xB0, 66, 0})) << "its release follows it";
    EXPECT_TRUE(Send({0xB0, 64, 0}));
    EXPECT_FALSE(Send({0xB0, 64, 127})) << "a new press goes to the arpeggiator";
    // A repeated press with the same value is still consumed by the arpeggiator.
    EXPECT_FALSE(Send({0xB0, 64, 127})) << "unchanged";
    EXPECT_FALSE(Send({0xB0, 64, 0}));
}

TEST_F(ArpeggiatorSlotTest, BytesThatAreNotDataAreDroppedAndNeverIndexThePedalMasks)
{
    Attach(true);
    Send({0xB0, 64, 127});
    Send({0xB0, 66, 127});
    // Each message has a data byte of 0x80 or above, or is shorter than its status needs. All are
    // consumed and dropped. None is held back, and none is used as a key for the pedal state.
    for (const ArpBytes& hostile : {ArpBytes{0x80, 0xC8, 10}, ArpBytes{0x90, 0xFF, 0},
                                    ArpBytes{0x90, 200, 100}, ArpBytes{0x80, 60, 0x90}, ArpBytes{0x90, 60},
                                    ArpBytes{0x80}, ArpBytes{0xB0, 64, 0xFF}, ArpBytes{0xB0, 0x80, 0}})
    {
        SCOPED_TRACE(::testing::PrintToString(hostile));
        EXPECT_FALSE(Send(hostile));
    }
    EXPECT_TRUE(Send({0xF8})) << "a clock byte is none of its business";
    Send({0xB0, 66, 0});
    Send({0xB0, 64, 0});
    // Both pedals were down the whole time, so any stored note-off would have come out on their
    // release.
    EXPECT_TRUE(dispatch.messages.empty()) << "nothing was held back";
}

TEST_F(ArpeggiatorSlotTest, StartTakesThePedalsFromTheOwnerAndResetForgetsThem)
{
    // The owner's live values have the damper at 100 before the slot starts. Start copies them,
    // which is why the slot is not idle.
    performance.GetLiveChannelValues().HandleMidiMessage(MidiOf({0xB0, 64, 100}));
    Attach(true);
    EXPECT_FALSE(Slot().IsIdle()) << "the damper is down";
    Send({0x90, 60, 100});
    Send({0x80, 60, 10});
    // Reset stops the engine and clears the pedals and the held note-off, but the slot stays
    // running.
    Slot().Reset();
    EXPECT_FALSE(Slot().GetEngine().IsStarted());
    EXPECT_TRUE(Slot().IsRunning()) << "the next block starts it again";
    EXPECT_TRUE(Slot().IsIdle());
    Send({0xB0, 64, 0});
    EXPECT_TRUE(dispatch.NoteOffKeys().empty()) << "the held note-off was forgotten";
    Slot().Stop();
    EXPECT_FALSE(Slot().IsRunning());
}

TEST_F(ArpeggiatorSlotTest, ThePerformanceClearsTheArpeggiatorsPolyPressure)
{
    Attach(true);
    Send({0xA0, 60, 90});
    // Poly pressure is kept in the slot's own channel values, and the performance's clear reaches
    // them.
    ASSERT_EQ(Slot().GetSlotChannelValues().polyPressure[60], 90);
    performance.ClearPolyPressure();
    EXPECT_EQ(Slot().GetSlotChannelValues().polyPressure[60], 0);
}

//==============================================================================
TEST_F(ArpeggiatorSlotTest, AWrittenSlotReadsBackWhole)
{
    ArpeggiatorSlot& slot = Slot();
    const std::vector<std::pair<ServerObject*, int32_t>> settings = {
        {&slot.GetEnableParameter(), 1},
        {&slot.GetSortParameter(), 0},
        {&slot.GetLatchParameter(), 1},
        {&slot.GetSyncNotesParameter(), 0},
        {&slot.GetKeyboardParameter(), 1},
        {&slot.GetGateParameter(), 33},
        {&slot.GetVelocityParameter(), 99},
        {&slot.GetUseKeyVelocityParameter(), 0},
        {&slot.GetSwingParameter(), -25},
        {&slot.GetOctaveParameter(), 3},
        {&slot.GetResolutionParameter(), 6},
        {&slot.GetStepLengthModulationParameter(), -12},
        {&slot.GetModeParameter(), 2},
        {&slot.GetScanZone().GetKeyBottomParameter(), 21},
        {&slot.GetScanZone().GetKeyTopParameter(), 108},
        {&slot.GetScanZone().GetVelocityBottomParameter(), 5},
        {&slot.GetScanZone().GetVelocityTopParameter(), 115}};
    // Every setting, including the scan zone's four, gets a value other than its default, so a
    // lost field would show up on the read back.
    for (const auto& [parameter, value] : settings)
        Set(*parameter, value);
    // One modulation child on Gate checks that modulations are stored with their parameter.
    slot.GetGateParameter().SetNumChildren(1);

    StoredArpeggiator stored;
    slot.WriteToMessage(stored);
    // Resolution 6 is stored as tempo resolution 7. The older resolution field is never written.
    EXPECT_EQ(stored.tempo_resolution().value(), 7) << "1/4 triplet is TRIPLET_QUARTER";
    EXPECT_FALSE(stored.has_resolution()) << "the old field is only read";
    EXPECT_FALSE(stored.has_pattern_params());
    EXPECT_TRUE(stored.name().empty());
    EXPECT_FLOAT_EQ(stored.gate_percent().value(), 33.0f);

    Performance other(engine.GetContextPointer());
    Set(other.GetArpeggiator().GetTypeParameter(), 1);
    ArpeggiatorSlot& copy = *other.GetArpeggiator().GetStandardSlot();
    // Reading into a second performance's slot, from serialized bytes, tests the whole stored form
    // rather than shared objects.
    ASSERT_TRUE(copy.ReadFromBuffer(stored.SerializeAsString()));
    for (size_t i = 0; i < settings.size(); ++i)
    {
        SCOPED_TRACE(settings[i].first->GetName());
        // The scan zone's settings are not children of the slot itself, so a null from the slot's
        // lookup falls back to the scan zone.
        EXPECT_EQ(copy.FindChild(settings[i].first->GetName()) != nullptr
                      ? copy.FindChild(settings[i].first->GetName())->GetValue().ToInt()
                      : copy.GetScanZone().FindChild(settings[i].first->GetName())->GetValue().ToInt(),
                  settings[i].second);
    }
    EXPECT_EQ(copy.GetGateParameter().GetNumChildren(), 1) << "with its modulation";
    StoredArpeggiator again;
    copy.WriteToMessage(again);
    // Writing the read copy gives the same bytes, so nothing is lost or changed in a round trip.
    EXPECT_EQ(again.SerializeAsString(), stored.SerializeAsString());
}

TEST_F(ArpeggiatorSlotTest, OlderStoredFormsReadWithTheirFallbacks)
{
    ArpeggiatorSlot& slot = Slot();
    Set(slot.GetSyncNotesParameter(), 0);
    slot.GetSyncNotesParameter().SetNumChildren(1);
    // An empty message is read as the oldest form: Sync Notes returns to 1 with its modulations
    // removed, and resolution becomes 0.
    slot.ReadFromMessage(StoredArpeggiator::default_instance());
    EXPECT_EQ(slot.GetSyncNotesParameter().GetIntValue(), 1);
    EXPECT_EQ(slot.GetSyncNotesParameter().GetNumChildren(), 0) << "its modulations go";
    EXPECT_EQ(slot.GetResolutionParameter().GetIntValue(), 0) << "the old step length 0";

    struct Case
    {
        const char* what;
        bool withTempoResolution;
        int32_t stored;
        int32_t expected;
    };
    // The old resolution field clamps to 0..7 (99 and INT32_MAX give 7, -3 gives 0). A stored
    // tempo resolution is mapped (QUARTER gives 7). Unknown or negative tempo resolutions read as
    // 5, even though the case before left 0.
    for (const Case& c :
         {Case{"old 1/8", false, 5, 5}, Case{"old beyond 1/4", false, 99, 7},
          Case{"old negative", false, -3, 0}, Case{"old huge", false, std::numeric_limits<int32_t>::max(), 7},
          Case{"QUARTER", true, 0, 7}, Case{"TRIPLET_THIRTY_SECOND", true, 6, 0},
          Case{"no such tempo resolution", true, 9, 5}, Case{"negative", true, -1, 5}})
    {
        SCOPED_TRACE(c.what);
        StoredArpeggiator stored;
        stored.mutable_sync_notes()->set_value(0);
        if (c.withTempoResolution)
            stored.mutable_tempo_resolution()->set_value(c.stored);
        else
            stored.mutable_resolution()->set_value(c.stored);
        ASSERT_TRUE(slot.ReadFromBuffer(stored.SerializeAsString()));
        EXPECT_EQ(slot.GetResolutionParameter().GetIntValue(), c.expected);
        // Sync Notes was stored as 0 in each case, so the fallback of 1 applies only when the
        // field is absent.
        EXPECT_EQ(slot.GetSyncNotesParameter().GetIntValue(), 0) << "stored: kept";
    }
}

TEST_F(ArpeggiatorSlotTest, HostileStoredValuesAreClampedOrReadAsDefaults)
{
    ArpeggiatorSlot& slot = Slot();
    StoredArpeggiator wild;
    wild.mutable_octave()->set_value(9);
    wild.mutable_mode()->set_value(StoredArpeggiator::MODE_MANUAL);
    wild.mutable_gate_percent()->set_value(1e9f);
    wild.mutable_swing()->set_value(-1e9f);
    wild.mutable_velocity()->set_value(std::numeric_limits<float>::quiet_NaN());
    wild.mutable_step_length_mod()->set_value(std::numeric_limits<float>::infinity());
    wild.mutable_on_off()->set_value(7);
    wild.mutable_scan_zone_params()->mutable_scan_zone_key_top()->set_value(1000);
    wild.mutable_scan_zone_params()->mutable_scan_zone_key_bottom()->set_value(-1000);
    ASSERT_TRUE(slot.ReadFromBuffer(wild.SerializeAsString()));
    // Octave 9 reads as the default 0, not as a clamped maximum.
    EXPECT_EQ(slot.GetOctaveParameter().GetIntValue(), 0);
    EXPECT_EQ(slot.GetModeParameter().GetIntValue(), 0) << "no parameter offers the manual mode";
    // Gate and swing clamp to their limits. A NaN velocity still ends within 0..127. An infinite
    // modulation clamps to 64, and an on_off of 7 reads as enabled.
    EXPECT_EQ(slot.GetGateParameter().GetIntValue(), 100);
    EXPECT_EQ(slot.GetSwingParameter().GetIntValue(), -100);
    EXPECT_GE(slot.GetVelocityParameter().GetIntValue(), 0);
    EXPECT_LE(slot.GetVelocityParameter().GetIntValue(), 127);
    EXPECT_EQ(slot.GetStepLengthModulationParameter().GetIntValue(), 64);
    EXPECT_EQ(slot.GetEnableParameter().GetIntValue(), 1);
    EXPECT_EQ(slot.GetScanZone().GetKeyTopParameter().GetIntValue(), 127);
    EXPECT_EQ(slot.GetScanZone().GetKeyBottomParameter().GetIntValue(), 0);

    Set(slot.GetGateParameter(), 42);
    StoredArpeggiator valid;
    valid.mutable_gate_percent()->set_value(10.0f);
    const std::string bytes = valid.SerializeAsString();
    for (const std::string& broken :
         {bytes.substr(0, bytes.size() - 1), std::string("\x3A\xFF\xFF\xFF\xFF\x0F", 6)})
    {
        // Both the truncated message and the hand-made byte string fail to parse. Gate keeps 42,
        // so a failed read applies no partial values.
        EXPECT_FALSE(slot.ReadFromBuffer(broken));
        EXPECT_EQ(slot.GetGateParameter().GetIntValue(), 42) << "a read that does not parse changes nothing";
    }
}
