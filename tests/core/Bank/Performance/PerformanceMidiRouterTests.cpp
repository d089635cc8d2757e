/*
 * Exercises the performance's MIDI router by feeding raw MIDI bytes through
 * Performance::HandleMidiMessage and checking what each test track records, its gate LED, and the
 * router's held-note table. RoutingPerformance hands the router only the tracks AddTrack
 * registers, and RoutingTrack keeps the bytes it is given and the last gate LED state. The fixture
 * pairs each track with its own slot by index and detaches them in that same pairing on teardown.
 * The cases cover transposition fixed at note-on, Hold latching of notes and the damper, All Notes
 * Off, fading, key and velocity zones, local control off, malformed bytes, the interceptor, a
 * track leaving, and the arpeggiator's return path.
 */
#include "Bank/Performance/PerformanceMidiRouter.h"

#include "../Track/TrackTesting.h"
#include "ModelTesting.h"
#include "ParameterTesting.h"
#include "TestEngine.h"

#include "Bank/Performance/Performance.h"
#include "Object/Product/MidiInterceptor.h"
#include "ObjectValueTesting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Corvane;
using ObjectTesting::Set;
using TrackTesting::Bytes;
using TrackTesting::Midi;

namespace
{

using Sequence = std::vector<Bytes>;

/** A track kind that records what it receives and its gate LED. */
class RoutingTrack : public TrackTesting::TestTrack
{
public:
    explicit RoutingTrack(DynamicTrack* slot)
        : TestTrack(slot, true)
    {
    }

    // Lets a test see that a note-on lights the gate and that only the release of the track's last
    // sounding note darkens it.
    void SetGateLed(bool on) override { gateLed = on; }
    // Added to the performance's transposition at note-on: in the forced-channel test, 60 + 1 - 12
    // gives 49.
    int32_t GetTransposeSemitones() override { return ownTransposition; }

    bool gateLed = false;
    int32_t ownTransposition = 0;
};

/** A performance whose MIDI reaches the test's tracks in place of its track list's. */
class RoutingPerformance : public Performance
{
public:
    using Performance::Performance;

    // The router sees only the tracks in routed, so a track reaches it only through AddTrack.
    int32_t GetNumRoutedTracks() override { return static_cast<int32_t>(routed.size()); }
    // The index is expected to lie below GetNumRoutedTracks, and every track is reported as an
    // instrument.
    Track* GetRoutedTrack(int32_t index, bool& isInstrument) override
    {
        isInstrument = true;
        return routed[static_cast<size_t>(index)];
    }

    std::vector<Track*> routed;
};

/** Sees every message first; takes control changes while asked to. */
class TestInterceptor : public MidiInterceptor
{
public:
    // Returning true takes the control change away from the tracks, yet the live channel values
    // still record it.
    bool ControlChange(const MidiMessageContext&, const MidiMessage&, PerformanceSource* performance) override
    {
        // Kept so the test can check that the offering source is the performance itself.
        offeredBy = performance;
        return takeControllers;
    }

    bool takeControllers = true;
    PerformanceSource* offeredBy = nullptr;
};

/** Two input ports, told apart by their address only. */
MidiInputDevice* Port(uintptr_t number)
{
    // The pointer is only compared, never dereferenced; port 0 gives a null source, which the All
    // Notes Off test uses to mean every source.
    return reinterpret_cast<MidiInputDevice*>(number);
}

// Builds the context of a message by origin, port and local-control state; every test message
// starts here.
MidiMessageContext Context(int32_t origin, uintptr_t port = 1, bool localOff = false)
{
    MidiMessageContext context;
    context.source = Port(port);
    context.origin = origin;
    context.localOff = localOff ? 1 : 0;
    return context;
}

// The default context of Send: the instrument's own keyboard on port 1, with local control on.
const MidiMessageContext keyboard = Context(MidiMessageContext::ownKeyboard);

/** Engine services, a performance in its active transition state, and tracks the test adds. */
class PerformanceMidiRouterTest : public ::testing::Test
{
protected:
    // An active performance accepts new notes; the fading test shows that once it leaves this
    // state, new note-ons are dropped.
    PerformanceMidiRouterTest() { performance.SetInitialState(ZqjStateMachine::active); }

    ~PerformanceMidiRouterTest() override
    {
        // tracks[i] lives in slots[i] because AddTrack pushes both together, so each track is
        // removed from its own slot.
        for (size_t i = 0; i < tracks.size(); ++i)
            slots[i]->RemoveChildren(slots[i]->IndexOfChild(tracks[i].get()), 1, false);
    }

    /** A track on the global channel, or on its own channel when one is given. */
    RoutingTrack& AddTrack(int32_t ownChannel = -1)
    {
        // Each track gets a fresh slot under the performance; the slot is kept so ForgetTrackNotes
        // can be given it.
        slots.push_back(std::make_unique<TrackTesting::TestSlot>(&performance));
        tracks.push_back(std::make_unique<RoutingTrack>(slots.back().get()));
        slots.back()->AddChild(tracks.back().get());
        RoutingTrack& track = *tracks.back();
        // A negative channel leaves the track on the global channel; otherwise global use is
        // switched off first, then the channel is set.
        if (ownChannel >= 0)
        {
            Set(track.GetUseGlobalMidiChannelParameter(), 0);
            Set(track.GetMidiInputChannelParameter(), ownChannel);
        }
        // Without this the router would never offer the track any message.
        performance.routed.push_back(&track);
        return track;
    }

    void Send(const Bytes& bytes, const MidiMessageContext& context = keyboard, bool carriedOver = false)
    {
        // carriedOver marks a message that passes a held damper release; see the damper test.
        performance.HandleMidiMessage(context, Midi(bytes), carriedOver);
    }

    /** The held-note entries of notes that went to tracks (a standard arpeggiator keeps one of its
        own for every key it hears).
    */
    size_t HeldNotes()
    {
        // Only entries with a target count here; the arpeggiator test shows a standard
        // arpeggiator's entry has none (3 entries, 2 held notes).
        const HeldNoteTable& table = performance.GetMidiRouter().GetHeldNotes();
        size_t count = 0;
        for (size_t i = 0; i < table.GetSize(); ++i)
            count += table[i].target != nullptr ? 1 : 0;
        return count;
    }

    // Counts every entry, including the arpeggiator's, so zero means nothing at all is held.
    size_t AllEntries() { return performance.GetMidiRouter().GetHeldNotes().GetSize(); }

    // Declared before the performance because members are built in order and the performance takes
    // the engine's context.
    ModelTesting::TestProduct product;
    EngineTesting::TestEngine engine;
    RoutingPerformance performance{engine.GetContextPointer()};
    std::vector<std::unique_ptr<TrackTesting::TestSlot>> slots;
    std::vector<std::unique_ptr<RoutingTrack>> tracks;
};

//==============================================================================
TEST_F(PerformanceMidiRouterTest, ANoteOffKeepsItsNoteOnsTranspositionWhateverChangedSince)
{
    struct Case
    {
        const char* name;
        int32_t transposeAtNoteOn;
        int32_t transposeAtNoteOff;
        Bytes noteOn;
        Bytes noteOff;
        Sequence expected;
    };
    // Worked numbers: 60 + 2 = 62; a velocity-0 note-on comes back as a note-off of velocity 64; 2
    // - 5 = -3 folds up an octave to 9; 125 + 5 = 130 folds down to 118.
    const Case cases[] = {
        {"up two, then changed", 2, 7, {0x90, 60, 100}, {0x80, 60, 30}, {{0x90, 62, 100}, {0x80, 62, 30}}},
        {"velocity 0 as release", 2, -3, {0x90, 60, 100}, {0x90, 60, 0}, {{0x90, 62, 100}, {0x80, 62, 64}}},
        {"below 0 folds by pitch class", -5, 0, {0x90, 2, 90}, {0x80, 2, 0}, {{0x90, 9, 90}, {0x80, 9, 0}}},
        {"above 127 folds into the top",
         5,
         0,
         {0x90, 125, 90},
         {0x80, 125, 0},
         {{0x90, 118, 90}, {0x80, 118, 0}}},
    };
    RoutingTrack& first = AddTrack();
    RoutingTrack& second = AddTrack();
    // On channel 5, so a note on the global channel must never reach it.
    RoutingTrack& elsewhere = AddTrack(5);
    second.ownTransposition = 0;
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Records are cleared per case so each case's expectations stand alone.
        for (auto& track : tracks)
            track->hooked.clear();
        Set(performance.GetTransposeParameter(), test.transposeAtNoteOn);
        Send(test.noteOn);
        EXPECT_TRUE(first.gateLed);
        // Changed between note-on and note-off to show the release still uses the note-on's
        // transposition.
        Set(performance.GetTransposeParameter(), test.transposeAtNoteOff);
        Send(test.noteOff);
        EXPECT_EQ(first.hooked, test.expected);
        EXPECT_EQ(second.hooked, test.expected);
        EXPECT_TRUE(elsewhere.hooked.empty()) << "a track on another channel hears no global notes";
        EXPECT_FALSE(first.gateLed);
        // The note-off must also remove the entry, or entries would pile up across the cases.
        EXPECT_EQ(AllEntries(), 0u);
    }
}

TEST_F(PerformanceMidiRouterTest, ATracksOwnTranspositionAndTheForcedChannelComeWithTheNote)
{
    RoutingTrack& track = AddTrack();
    track.ownTransposition = -12;
    Set(performance.GetTransposeParameter(), 1);
    // 40 clamps to channel 15, hence 0x9F and 0x8F; the note is 60 + 1 - 12 = 49.
    PerformanceMidiRouter::SetForcedTrackChannel(40); // beyond the channels: the last one
    Send({0x92, 60, 100});
    PerformanceMidiRouter::SetForcedTrackChannel(-1);
    track.ownTransposition = 0;
    // Sent after the forced channel and own transposition are reset, yet it still comes out as
    // 0x8F 49, as fixed at note-on.
    Send({0x82, 60, 0});
    Send({0xA2, 60, 50}); // poly pressure: the performance's and the track's transposition, own channel
    EXPECT_EQ(track.hooked, (Sequence{{0x9F, 49, 100}, {0x8F, 49, 0}, {0xA2, 61, 50}}));
}

TEST_F(PerformanceMidiRouterTest, AHeldKeyHasOneEntryPerTrackAndOneForAStandardArpeggiator)
{
    struct Case
    {
        const char* name;
        int32_t tracks;
        DynamicArpeggiatorType arpeggiator;
        size_t entries;
    };
    // A standard arpeggiator adds one entry of its own per key, hence 2 tracks give 3 entries.
    const Case cases[] = {
        {"one track, arpeggiator off", 1, DynamicArpeggiatorType::Off, 1},
        {"two tracks, arpeggiator off", 2, DynamicArpeggiatorType::Off, 2},
        {"two tracks, a standard arpeggiator that lets the key pass", 2, DynamicArpeggiatorType::Standard, 3},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Tracks are never removed between cases, so the cases list non-decreasing track counts.
        while (static_cast<int32_t>(tracks.size()) < test.tracks)
            AddTrack();
        Set(performance.GetArpeggiator().GetTypeParameter(), static_cast<int32_t>(test.arpeggiator));
        for (auto& track : tracks)
            track->hooked.clear();
        Send({0x90, 60, 100});
        EXPECT_EQ(AllEntries(), test.entries);
        // Only the track entries have targets, so this equals the track count whatever the
        // arpeggiator does.
        EXPECT_EQ(HeldNotes(), static_cast<size_t>(test.tracks));
        Send({0x80, 60, 0});
        EXPECT_EQ(AllEntries(), 0u);
        for (auto& track : tracks)
            EXPECT_EQ(track->hooked, (Sequence{{0x90, 60, 100}, {0x80, 60, 0}}));
    }
}

TEST_F(PerformanceMidiRouterTest, EachNoteOffOfAKeyStruckTwiceEndsOneNote)
{
    RoutingTrack& track = AddTrack();
    Send({0x90, 60, 100});
    // A second strike of the same key gets an entry of its own rather than replacing the first.
    Send({0x90, 60, 110});
    EXPECT_EQ(HeldNotes(), 2u);
    Send({0x80, 60, 0});
    EXPECT_EQ(HeldNotes(), 1u);
    EXPECT_TRUE(track.gateLed) << "the second note still sounds";
    Send({0x80, 60, 0});
    // The third note-off finds no entry and is not passed on, so the track records only two.
    Send({0x80, 60, 0}); // nothing left to end
    EXPECT_EQ(track.hooked, (Sequence{{0x90, 60, 100}, {0x90, 60, 110}, {0x80, 60, 0}, {0x80, 60, 0}}));
    EXPECT_FALSE(track.gateLed);
    EXPECT_EQ(HeldNotes(), 0u);
}

TEST_F(PerformanceMidiRouterTest, ANoteOffEndsOnlyTheNoteOfItsOwnSourceAndChannel)
{
    RoutingTrack& track = AddTrack();
    Send({0x90, 60, 100}, Context(MidiMessageContext::externalGlobalChannel, 1));
    // Port 2 did not start the note, so this note-off is dropped.
    Send({0x80, 60, 0}, Context(MidiMessageContext::externalGlobalChannel, 2));
    // Status 0x81 is channel 1, not the note's channel 0, so it too ends nothing.
    Send({0x81, 60, 0}, Context(MidiMessageContext::externalGlobalChannel, 1));
    EXPECT_EQ(track.hooked, (Sequence{{0x90, 60, 100}}));
    EXPECT_EQ(HeldNotes(), 1u);
    Send({0x80, 60, 0}, Context(MidiMessageContext::externalGlobalChannel, 1));
    EXPECT_EQ(track.hooked.back(), (Bytes{0x80, 60, 0}));
}

TEST_F(PerformanceMidiRouterTest, HoldLatchesTheChordUntilANewOneOrHoldGoesOff)
{
    RoutingTrack& track = AddTrack();
    // With the global channel 2, the 0x92 messages below count as global and reach the track on
    // channel 0.
    engine.preferences.globalMidiChannel = 2;
    Set(track.GetUseGlobalMidiChannelParameter(), 1);
    PerformanceChannelValues& live = performance.GetLiveChannelValues();
    Set(performance.GetHoldParameter(), 1);
    // Out of the block of the channel values' last release, where a note-on only re-arms the gates.
    engine.RunBlocks(1);

    Send({0x92, 60, 100});
    Send({0x92, 64, 100});
    Send({0x82, 60, 0});
    Send({0x82, 64, 0});
    EXPECT_EQ(track.hooked, (Sequence{{0x90, 60, 100}, {0x90, 64, 100}})) << "the releases are held back";
    // The two held-back note-offs wait in the suppressed events until Hold releases them.
    EXPECT_EQ(live.suppressedEvents.events.size(), 2u);
    EXPECT_EQ(HeldNotes(), 2u);

    // Every key is up: a new chord (a block later) lets the latched one go without note-offs.
    engine.RunBlocks(1);
    Send({0x92, 67, 100});
    EXPECT_EQ(track.hooked.back(), (Bytes{0x90, 67, 100}));
    // The latched chord's note-offs are dropped rather than sent; only the new key remains held.
    EXPECT_TRUE(live.suppressedEvents.events.empty());
    EXPECT_EQ(HeldNotes(), 1u);

    // While a key is down, a further key joins the chord.
    Send({0x92, 69, 100});
    EXPECT_EQ(HeldNotes(), 2u);
    Send({0x82, 67, 0});
    Send({0x82, 69, 0});

    track.hooked.clear();
    // Turning Hold off alone sends nothing; ReleaseLatchedNotes then sends the owed note-offs.
    Set(performance.GetHoldParameter(), 0);
    performance.ReleaseLatchedNotes();
    EXPECT_EQ(track.hooked, (Sequence{{0x80, 67, 0}, {0x80, 69, 0}})) << "sent on the global channel";
    EXPECT_EQ(AllEntries(), 0u) << "the arpeggiator heard the releases too";
}

TEST_F(PerformanceMidiRouterTest, HoldModulatedOnLatchesAndTheBlockWhereItGoesOffReleases)
{
    RoutingTrack& track = AddTrack();
    engine.preferences.globalMidiChannel = 2;
    Set(track.GetUseGlobalMidiChannelParameter(), 1);
    Performance::MacroList& macros = performance.GetMacroModifiers();
    // Creates one macro modifier; the call's result is asserted to be 1.
    ASSERT_EQ(1, macros.CreateChild(-1, 1, ServerObject::directChangeMode));
    // The macro modulates Hold by 100 while the Hold parameter itself stays off.
    ParameterTesting::ParameterFixture::AddModulation(
        performance.GetHoldParameter(), PerformanceAssignableMacroParameterModulation::firstSourceId, 100);
    Set(macros.GetMacroAt(0)->GetValueParameter(), 1000);
    engine.RunBlocks(1);
    // The modulated Hold takes effect through ProcessBlock after the engine block.
    performance.ProcessBlock();

    Send({0x92, 60, 100});
    Send({0x82, 60, 0});
    EXPECT_EQ(track.hooked, (Sequence{{0x90, 60, 100}})) << "held back while the modulated Hold is on";

    track.hooked.clear();
    Set(macros.GetMacroAt(0)->GetValueParameter(), 0);
    // The block in which the modulated Hold falls off sends the held-back note-off without a
    // ReleaseLatchedNotes call.
    performance.ProcessBlock();
    EXPECT_EQ(track.hooked, (Sequence{{0x80, 60, 0}})) << "the stored Hold was never on";
}

TEST_F(PerformanceMidiRouterTest, HoldHoldsBackTheDampersReleaseButNotItsPressOrACarriedOverRelease)
{
    RoutingTrack& track = AddTrack();
    Set(performance.GetHoldParameter(), 1);
    const MidiMessageContext external = Context(MidiMessageContext::externalGlobalChannel);
    Send({0xB0, 64, 127}, external);
    // A release of the damper under Hold is held back while the performance's damper value still
    // follows it.
    Send({0xB0, 64, 10}, external);
    EXPECT_EQ(track.hooked, (Sequence{{0xB0, 64, 127}}));
    EXPECT_EQ(performance.GetDamperValue(), 10) << "the performance's own state follows the pedal";
    EXPECT_EQ(performance.GetLiveChannelValues().suppressedEvents.damperReleasePending, 1);

    // A press clears what was owed; a new release is owed again.
    Send({0xB0, 64, 64}, external);
    EXPECT_EQ(performance.GetLiveChannelValues().suppressedEvents.damperReleasePending, 0);
    Send({0xB0, 64, 0}, external);
    // The same release, carried over, is passed even though Hold is still on.
    Send({0xB0, 64, 0}, external, true);
    EXPECT_EQ(track.hooked, (Sequence{{0xB0, 64, 127}, {0xB0, 64, 64}, {0xB0, 64, 0}}))
        << "the carried-over release passes";

    track.hooked.clear();
    performance.ReleaseLatchedNotes();
    EXPECT_EQ(track.hooked, (Sequence{{0xB0, 64, 0}}));
    // The owed release is sent once: after the first call nothing is pending.
    performance.ReleaseLatchedNotes();
    EXPECT_EQ(track.hooked.size(), 1u) << "owed once";

    // A message of another channel than the global one is not the keyboard's: no latch for it.
    Send({0xB3, 64, 0}, Context(MidiMessageContext::externalOtherChannel));
    EXPECT_EQ(performance.GetLiveChannelValues().suppressedEvents.damperReleasePending, 0);
}

TEST_F(PerformanceMidiRouterTest, AllNotesOffEndsTheNotesOfItsChannelAndSource)
{
    RoutingTrack& onThree = AddTrack(3);
    RoutingTrack& onFour = AddTrack(4);
    // Each call gives an external, non-global message from the given port.
    const auto from = [](uintptr_t port) { return Context(MidiMessageContext::externalOtherChannel, port); };
    Send({0x93, 60, 100}, from(1));
    Send({0x93, 62, 100}, from(2));
    Send({0x94, 64, 100}, from(1));
    EXPECT_EQ(onThree.hooked, (Sequence{{0x90, 60, 100}, {0x90, 62, 100}})) << "tracks hear on channel 0";

    // Controller 123 on channel 3 from port 1 ends only note 60, leaving port 2's note 62 and
    // channel 4's note 64.
    Send({0xB3, 123, 0}, from(1));
    EXPECT_EQ(onThree.hooked.back(), (Bytes{0x80, 60, 0}));
    EXPECT_EQ(HeldNotes(), 2u);
    EXPECT_EQ(onFour.hooked, (Sequence{{0x90, 64, 100}}));

    // Without a source, every source's notes of the channel end.
    Send({0xB3, 123, 0}, Context(MidiMessageContext::externalOtherChannel, 0));
    EXPECT_EQ(onThree.hooked.back(), (Bytes{0x80, 62, 0}));
    EXPECT_EQ(onFour.hooked, (Sequence{{0x90, 64, 100}}));
    EXPECT_EQ(HeldNotes(), 1u);
    EXPECT_TRUE(onFour.gateLed);
    EXPECT_FALSE(onThree.gateLed);
}

TEST_F(PerformanceMidiRouterTest, AFadingPerformanceDropsNewNotesButLetsReleasesAndBendThrough)
{
    RoutingTrack& track = AddTrack();
    Send({0x90, 60, 100});
    // After StartFade the state leaves active, which the assertion below requires.
    performance.StartFade(100);
    ASSERT_NE(performance.GetState(), ZqjStateMachine::active);
    // The new note, the program change and controller 1 are dropped; the pitch bend, controller 66
    // and the release of note 60 pass.
    Send({0x90, 62, 100});
    Send({0xC0, 5});
    Send({0xB0, 1, 20});
    Send({0xE0, 0, 70});
    Send({0xB0, 66, 127});
    Send({0x90, 60, 0});
    EXPECT_EQ(track.hooked, (Sequence{{0x90, 60, 100}, {0xE0, 0, 70}, {0xB0, 66, 127}, {0x80, 60, 64}}));
    // The router's own check refuses a note-on while fading.
    EXPECT_FALSE(performance.GetMidiRouter().AcceptsMidi(Midi({0x90, 62, 100})));
}

TEST_F(PerformanceMidiRouterTest, NotesOutsideATracksZonesAreNotRoutedAndLeaveNoEntry)
{
    struct Case
    {
        const char* name;
        int32_t transpose;
        Bytes noteOn;
        bool routed;
    };
    // The zones are keys 48 to 72 and velocities 20 to 100, checked after transposition: 71 + 2 =
    // 73 is above, 74 - 2 = 72 is inside.
    const Case cases[] = {
        {"lowest key", 0, {0x90, 48, 64}, true},       {"below the keys", 0, {0x90, 47, 64}, false},
        {"highest key", 0, {0x90, 72, 64}, true},      {"transposed above", 2, {0x90, 71, 64}, false},
        {"transposed into", -2, {0x90, 74, 64}, true}, {"softest", 0, {0x90, 60, 20}, true},
        {"too soft", 0, {0x90, 60, 19}, false},        {"too hard", 0, {0x90, 60, 101}, false},
    };
    RoutingTrack& track = AddTrack();
    // The upper bounds first: a lower bound cannot pass the upper one.
    Set(track.GetKeyZone().GetMaximum(), 72);
    Set(track.GetKeyZone().GetMinimum(), 48);
    Set(track.GetVelocityZone().GetMaximum(), 100);
    Set(track.GetVelocityZone().GetMinimum(), 20);
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        track.hooked.clear();
        Set(performance.GetTransposeParameter(), test.transpose);
        Send(test.noteOn);
        EXPECT_EQ(HeldNotes(), test.routed ? 1u : 0u);
        // A note-off for a key that was not routed finds no entry and reaches no track.
        Send({0x80, test.noteOn[1], 0});
        EXPECT_EQ(track.hooked.size(), test.routed ? 2u : 0u);
        EXPECT_EQ(HeldNotes(), 0u);
    }
}

TEST_F(PerformanceMidiRouterTest, WithLocalControlOffTheKeysOnlyEndNotesStartedBefore)
{
    RoutingTrack& track = AddTrack();
    const MidiMessageContext localOff = Context(MidiMessageContext::ownKeyboard, 1, true);
    Send({0x90, 60, 100});
    // Under local control off, the keys start no note and the bend is dropped.
    Send({0x90, 62, 100}, localOff);
    Send({0xE0, 0, 100}, localOff);
    Send({0x80, 62, 0}, localOff);
    // Note 60 began before local control went off, so its release still ends it.
    Send({0x80, 60, 0}, localOff);
    EXPECT_EQ(track.hooked, (Sequence{{0x90, 60, 100}, {0x80, 60, 0}}));
    // Note 60's local-off release changes no state, so the live values still count it as held.
    EXPECT_EQ(performance.GetLiveChannelValues().GetNumHeldNotes(), 1) << "local-off keys change no state";
}

TEST_F(PerformanceMidiRouterTest, HostileBytesReachNoTrackAndLeaveNoEntry)
{
    RoutingTrack& track = AddTrack();
    // Data bytes with the top bit set, truncated and empty messages, system messages, and a first
    // byte without the status bit.
    const Bytes hostile[] = {
        {0x90, 0x80, 100},
        {0x90, 60, 0xFF},
        {0x90, 60},
        {0x80},
        {0xA0, 200, 3},
        {0xB0, 123},
        {0xB0, 0x80, 0},
        {0xE0, 0x7F},
        {0xC0},
        {},
        {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7},
        {0xF8},
        {0x3C, 60, 100},
    };
    for (const Bytes& bytes : hostile)
    {
        SCOPED_TRACE(::testing::PrintToString(bytes));
        Send(bytes);
        // Each set of bytes is tried as both the keyboard's and another channel's, and none may
        // reach a track or leave state.
        Send(bytes, Context(MidiMessageContext::externalOtherChannel));
    }
    EXPECT_TRUE(track.hooked.empty());
    EXPECT_EQ(HeldNotes(), 0u);
    EXPECT_EQ(performance.GetLiveChannelValues().GetNumHeldNotes(), 0);

    // Channels out of range clamp to the ends; a source of no notes releases none.
    Send({0x90, 60, 100});
    Send({0x90, 61, 100}, Context(MidiMessageContext::ownKeyboard, 2));
    // Port 3 started no notes, so no channel value, clamped or not, releases anything.
    for (const int32_t channelPlusOne : {std::numeric_limits<int32_t>::min(), -5, 17, 1000})
        performance.ReleaseChannelNotes(Context(MidiMessageContext::ownKeyboard, 3), channelPlusOne);
    EXPECT_EQ(HeldNotes(), 2u);
    // -5 clamps to channel 0, and only port 1's note 60 ends.
    performance.ReleaseChannelNotes(Context(MidiMessageContext::ownKeyboard, 1), -5);
    EXPECT_EQ(HeldNotes(), 1u) << "below 1 means channel 0";
    EXPECT_EQ(track.hooked.back(), (Bytes{0x80, 60, 0}));
}

TEST_F(PerformanceMidiRouterTest, TheInterceptorTakesWhatItWantsAndTheStateStillFollows)
{
    RoutingTrack& track = AddTrack();
    TestInterceptor interceptor;
    // The interceptor is a local, so it is removed again before the test ends.
    engine.GetContextPointer()->SetMidiInterceptor(&interceptor);
    Send({0xB0, 7, 99});
    EXPECT_EQ(interceptor.offeredBy, static_cast<PerformanceSource*>(&performance));
    EXPECT_TRUE(track.hooked.empty());
    // Taken by the interceptor, the controller still updates the live channel values.
    EXPECT_EQ(performance.GetLiveChannelValues().controllers[7].value, 99);

    Send({0xB3, 7, 98}, Context(MidiMessageContext::externalOtherChannel));
    EXPECT_EQ(performance.GetLiveChannelValues().controllers[7].value, 99) << "another channel's state";

    interceptor.takeControllers = false;
    Send({0xB0, 7, 50});
    // Only control changes are offered to the interceptor; this note-on passes regardless.
    Send({0x90, 60, 1});
    EXPECT_EQ(track.hooked, (Sequence{{0xB0, 7, 50}, {0x90, 60, 1}}));
    engine.GetContextPointer()->SetMidiInterceptor(nullptr);
}

TEST_F(PerformanceMidiRouterTest, ATrackLeavingTheEngineTakesItsEntriesAndReleasingStartsTheHold)
{
    RoutingTrack& leaving = AddTrack();
    RoutingTrack& staying = AddTrack();
    Send({0x90, 60, 100});
    Send({0x90, 62, 100});
    // Two tracks and two keys give four entries.
    EXPECT_EQ(HeldNotes(), 4u);

    performance.SetWaitingForRelease();
    // Removes the leaving track's two entries and darkens its gate; with every test track
    // released, the performance moves to holding.
    performance.ForgetTrackNotes(*slots[0]);
    EXPECT_EQ(HeldNotes(), 2u);
    EXPECT_FALSE(leaving.gateLed);
    EXPECT_TRUE(staying.gateLed);
    EXPECT_EQ(performance.GetState(), ZqjStateMachine::holding) << "every test track counts as released";

    Send({0x80, 60, 0});
    // Only the two note-ons: the later note-off no longer reaches the track that left.
    EXPECT_TRUE(leaving.hooked.size() == 2u);
    EXPECT_EQ(staying.hooked.back(), (Bytes{0x80, 60, 0}));
}

TEST_F(PerformanceMidiRouterTest, TheArpeggiatorsNotesComeBackUntransposed)
{
    RoutingTrack& track = AddTrack();
    Set(performance.GetTransposeParameter(), 3);
    Send({0x90, 60, 100});
    // One entry: the track's, since the arpeggiator is off.
    EXPECT_EQ(AllEntries(), 1u) << "the track's: the arpeggiator is off";

    // What the arpeggiator plays is on the global channel and not converted again.
    performance.GetArpeggiator().SendMidiMessage(Midi({0x90, 70, 90}));
    // The velocity-0 note-on returns as a note-off of velocity 64, as in the transposition cases.
    performance.GetArpeggiator().SendMidiMessage(Midi({0x90, 70, 0}));
    EXPECT_EQ(track.hooked, (Sequence{{0x90, 63, 100}, {0x90, 70, 90}, {0x80, 70, 64}}));

    // The arpeggiator accepts damper and controllers and reads its source state from the
    // performance's live channel values.
    ChannelValuesBase::ReceiveFilter filter = performance.GetArpeggiator().GetReceiveFilter();
    EXPECT_EQ(filter.acceptDamper, 1);
    EXPECT_EQ(filter.acceptControllers, 1);
    EXPECT_EQ(&performance.GetArpeggiator().GetSourceChannelValues(),
              static_cast<const ChannelValuesBase*>(&performance.GetLiveChannelValues()));
}

} // namespace
