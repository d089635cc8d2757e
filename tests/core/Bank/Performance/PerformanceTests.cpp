/*
 * Tests Performance on a TestEngine whose root is a temporary folder. They cover its children and
 * defaults, its byte form through WriteToBuffer and ReadFromBuffer, and how a read clamps or drops
 * out-of-range and oversized input. They also cover its database rows and program reloads, and the
 * roles it plays for the vector envelope pool, the tracks and the mixer ports. Each test builds
 * its performances on the fixture's engine context, and PanelProduct is the product whose panel
 * state, extension object and program-update calls the performance uses. The helpers Stored and
 * Read convert between a performance and its stored protobuf message, so a test can inspect or
 * build the stored form field by field. Tests that call Activate or start the engine thread stop
 * the thread and reset the state machine before their performances go out of scope.
 */
#include "Bank/Performance/Performance.h"

#include "ModelTesting.h"
#include "PerformanceTesting.h"
#include "TempFolder.h"
#include "TestEngine.h"

#include "Bank/Arpeggiator/ArpeggiatorSlot.h"
#include "Bank/ModelServices.h"
#include "Bank/Program.pb.h"
#include "Bank/Program/ChordModeSource.h"
#include "Bank/System/SystemPreferences.h"
#include "Bank/Track.pb.h"
#include "Bank/Track/AudioTrack.h"
#include "Bank/Track/InstrumentTrack.h"
#include "ChildNames.h"
#include "Database/SoundLibrary/SoundLibrary.h"
#include "MIDI/NoteAndVelocity.pb.h"
#include "Object/Files/FileSystem.h"
#include "Object/Progress/ProgressManager.h"
#include "ObjectValueTesting.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"
#include "Parameter/Objects/StringParameter.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "SignalListTesting.h"
#include "SubRate/Modulation/Modulators/DynamicCommonModulator.h"
#include "SubRate/Modulation/Routing/ModulationSource.h"
#include "SubRate/Modulation/VectorEG/PerformanceNoteVectorEG.h"
#include "SubRate/Modulation/VectorEG/VectorEGPool.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace Corvane;
using EngineTesting::TestEngine;
using ModelTesting::TestNote;
using ModelTesting::TestProduct;
using PerformanceTesting::InstrumentProgram;
using PerformanceTesting::LibraryCleanup;
using PerformanceTesting::NameOf;
using PerformanceTesting::StoreProgram;
using StoredPerformance = ZelmProtocolMessage::Performance;

namespace
{

using ObjectTesting::ChildNames;

/** A product with a control panel and an extension object of its own, as the test chooses. */
class PanelProduct : public TestProduct
{
public:
    // productName is written as the product_id of the stored panel and product blocks, and a read
    // takes those blocks only when their product_id equals it, as the pass with "Other Product"
    // shows.
    std::string GetProductName() const override { return productName; }

    // When withExtension is set this returns a TestNote named "Extension", which the new
    // performance lists after its fixed children and reads and writes with its own data. When it
    // is clear the result is nullptr, and GetProductExtension stays null.
    std::unique_ptr<ServerObject> CreatePerformanceExtension(ServerObject*) override
    {
        if (!withExtension)
            return nullptr;
        return std::make_unique<TestNote>("Extension");
    }

    // Always copies panel into state but reports withPanel as the result. With false the stored
    // message carries no panel_state and a panel read from a message comes back empty.
    // WriteToDatabase takes its panel text from here, so an edited panel state is replaced by
    // whatever this returns at write time.
    bool GetPanelState(ObjectTree*, std::string& state) override
    {
        state = panel;
        return withPanel;
    }

    // Records each performance that finished loading. Only back() is compared in the tests,
    // because the pointers are not owned and outlive the performances they name.
    void PerformanceLoaded(ServerObject* performance) override { loaded.push_back(performance); }

    // Logs "begin N" for track N before the performance reloads that track's program, so a reload
    // that touches only track 0 leaves the log {"begin 0", "end 0"}.
    void BeginProgramUpdate(ServerObject*, int32_t track, ServerObject*) override
    {
        updates.push_back("begin " + std::to_string(track));
    }

    // Logs the matching "end N", so each reload shows as a begin and end pair for the same track
    // index.
    void EndProgramUpdate(ServerObject*, int32_t track, ServerObject*) override
    {
        updates.push_back("end " + std::to_string(track));
    }

    std::string productName = "Test Product";
    // Read by CreatePerformanceExtension; the first test sets it before building each performance
    // so both child lists are checked.
    bool withExtension = true;
    // When false, GetPanelState still fills its string but reports that there is no panel, which
    // the last part of ReadingClampsWhatTheStoredFormHoldsTooMuchOf relies on.
    bool withPanel = true;
    // The panel text handed out by GetPanelState; the database test changes it to "panel at write"
    // to show that a write picks it up.
    std::string panel = "panel";
    // Pointers are compared only, never dereferenced, since the performances they point to live on
    // test stacks.
    std::vector<ServerObject*> loaded;
    std::vector<std::string> updates;
};

// Writes the performance to bytes and parses them as the stored message. Both checks are
// non-fatal, so after a failed write or parse the test goes on with a message that may be empty or
// partial, and the later field checks report the loss.
StoredPerformance Stored(Performance& performance)
{
    std::string buffer;
    EXPECT_TRUE(performance.WriteToBuffer(buffer));
    StoredPerformance message;
    EXPECT_TRUE(message.ParseFromString(buffer));
    return message;
}

// Serializes the message and hands the bytes to ReadFromBuffer, so a message built field by field
// takes the same path as bytes that came from storage. The result is ReadFromBuffer's success
// flag, which callers assert before checking values.
bool Read(Performance& performance, const StoredPerformance& message)
{
    return performance.ReadFromBuffer(message.SerializeAsString());
}

using ObjectTesting::Set;

// Sets a name parameter's text in direct change mode; used for track, bus and program names alike.
void Rename(ServerObject& nameParameter, const std::string& text)
{
    nameParameter.SetValue(Value(text), ServerObject::directChangeMode);
}

// Gives a parameter's value as display text, so names compare as plain strings.
std::string TextOf(ServerObject& parameter)
{
    return parameter.GetValue().ToText();
}

using SignalListTesting::TrackType;
using enum SignalListTesting::TrackType;

// Collects GetType of every track slot in list order. The integers compare with the TrackType
// enumerators made visible by the using enum above, e.g. {instrument, aux, audio, off}.
std::vector<int32_t> TrackTypes(Performance& performance)
{
    std::vector<int32_t> types;
    for (int32_t i = 0; i < performance.GetTrackList().GetNumChildren(); ++i)
        types.push_back(performance.GetTrackList().GetEntry(i)->GetType());
    return types;
}

// Collects each track slot's name text in list order, so tests can check names kept, defaulted or
// cut to length.
std::vector<std::string> TrackNames(Performance& performance)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < performance.GetTrackList().GetNumChildren(); ++i)
        names.push_back(TextOf(performance.GetTrackList().GetEntry(i)->GetNameParameter()));
    return names;
}

// Collects each bus entry's name text in list order; an unnamed bus gives "".
std::vector<std::string> BusNames(Performance& performance)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < performance.GetBusList().GetNumChildren(); ++i)
        names.push_back(TextOf(performance.GetBusList().GetEntry(i)->GetNameParameter()));
    return names;
}

/** An engine on a temporary root with its sound library; the library and the file system go after
    the engine.
*/
class PerformanceTest : public ::testing::Test
{
protected:
    // The engine's context, on which every performance, program and preference object in these
    // tests is created.
    EngineContext* Context() { return engine->GetContextPointer(); }

    ObjectTesting::TempFolder folder;
    LibraryCleanup cleanup;
    // Declared before engine, so it is destroyed after the engine and outlives every performance a
    // test built.
    PanelProduct product;
    std::unique_ptr<TestEngine> engine = std::make_unique<TestEngine>(folder.path.string());
};

// Names of a new performance's children in the order it creates them. The first test compares
// against this list exactly and adds "Extension" at the end when the product supplies one, so
// adding or moving a child of Performance means changing this list too.
const std::vector<std::string> childOrder = {"Name",
                                             "Loading Performance Data",
                                             "Tracks",
                                             "Buses",
                                             "Audio Inputs",
                                             "Audio Outputs",
                                             "Common Effect LFO",
                                             "Vector EG",
                                             "Orbik Physics",
                                             "Chord Processor",
                                             "Arpeggiator",
                                             "Layer Rotate",
                                             "Modulators",
                                             "Modulation Matrix",
                                             "Tempo",
                                             "Octave Shift",
                                             "Transpose",
                                             "Random Pitch Range",
                                             "Macro Modifiers",
                                             "Use Performance Scale",
                                             "Scale List",
                                             "Scale",
                                             "Hold"};

} // namespace

//==============================================================================
TEST_F(PerformanceTest, ANewPerformanceHasItsChildrenInOrderAndItsDefaults)
{
    // Both product settings are run because the extension changes the child list; the flag is set
    // before each fresh performance is built.
    for (bool withExtension : {false, true})
    {
        SCOPED_TRACE(withExtension ? "with extension" : "without extension");
        product.withExtension = withExtension;
        Performance performance(Context());
        std::vector<std::string> expected = childOrder;
        if (withExtension)
            expected.emplace_back("Extension");
        EXPECT_EQ(ChildNames(performance), expected);
        EXPECT_EQ(performance.GetProductExtension() != nullptr, withExtension);

        // Exactly two common effect LFOs, named "0" and "1"; a read keeps that count even when
        // more are stored.
        EXPECT_EQ(ChildNames(*performance.FindChild("Common Effect LFO")),
                  (std::vector<std::string>{"0", "1"}));
        // Tempo is held in hundredths: the default 12000 is stored as 120.0, which
        // StoredNumbersUseTheirUnits checks.
        EXPECT_EQ(performance.GetTempoParameter().GetIntValue(), 12000);
        EXPECT_EQ(performance.GetOctaveShiftParameter().GetIntValue(), 0);
        EXPECT_EQ(performance.GetTransposeParameter().GetIntValue(), 0);
        EXPECT_EQ(performance.GetRandomPitchRangeParameter().GetIntValue(), 0);
        EXPECT_EQ(performance.GetUseScaleParameter().GetIntValue(), 0);
        EXPECT_EQ(performance.GetHoldParameter().GetIntValue(), 0);
        // The scale list and scale parameter start disabled because Use Performance Scale starts
        // at 0; the next test turns them on through it.
        EXPECT_FALSE(performance.GetScaleList().IsEnabled());
        EXPECT_FALSE(performance.GetScaleParameter().IsEnabled());
        EXPECT_EQ(performance.GetModulatorList().GetNumChildren(), 0);
        EXPECT_EQ(performance.GetMacroModifiers().GetNumChildren(), 0);
        EXPECT_EQ(performance.GetTrackList().GetNumChildren(), 0);
        EXPECT_EQ(performance.GetBusList().GetNumChildren(), 0);
        EXPECT_EQ(performance.FindChild("Vector EG"), &performance.GetVectorEG());
        EXPECT_EQ(performance.GetTrackList().GetPerformance(), &performance) << "its lists edit through it";
        EXPECT_EQ(performance.GetBusList().GetPerformance(), &performance);
        EXPECT_TRUE(performance.GetTrackList().HasListener(&performance)) << "it follows its lists";
        EXPECT_TRUE(performance.GetBusList().HasListener(&performance));
        EXPECT_TRUE(performance.GetScaleParameter().CanModulate()) << "the scale index takes modulations";
        EXPECT_STREQ(performance.GetStorageTypeName(), "Performance");
        EXPECT_EQ(performance.GetStorageVersion(), 2);
        EXPECT_EQ(performance.GetDatabaseTypes()[0], 5);
        // A loose ServerObject shows the undo manager that an object outside any performance gets,
        // so the check proves the performance has a separate one that its own parameters share.
        ServerObject loose("Loose");
        EXPECT_NE(performance.GetUndoManager(), loose.GetUndoManager()) << "its own history";
        EXPECT_EQ(performance.GetTempoParameter().GetUndoManager(), performance.GetUndoManager());
        // TakeRoutingDirty reads and clears the flag, so a fresh performance answers true once and
        // false on the next call.
        EXPECT_TRUE(performance.TakeRoutingDirty()) << "a new performance routes afresh";
        EXPECT_FALSE(performance.TakeRoutingDirty());
        // A new performance is inactive until Activate is called, which the engine-thread tests
        // do.
        EXPECT_FALSE(performance.IsActiveInEngine());
    }
}

TEST_F(PerformanceTest, UsePerformanceScaleEnablesTheScaleChildren)
{
    Performance performance(Context());
    // On, off and on again, to check the enabling follows the parameter both ways and after a
    // return.
    for (int32_t on : {1, 0, 1})
    {
        Set(performance.GetUseScaleParameter(), on);
        EXPECT_EQ(performance.GetScaleList().IsEnabled(), on != 0) << on;
        EXPECT_EQ(performance.GetScaleParameter().IsEnabled(), on != 0) << on;
    }
}

//==============================================================================
TEST_F(PerformanceTest, AWrittenPerformanceReadsBackWhole)
{
    // Nearly every part gets a non-default value, nested objects included, so the read-back below
    // can compare field by field and finally byte for byte.
    Performance original(Context());
    original.GetNameParameter().SetValue(Value(std::string("Opening")), ServerObject::directChangeMode);
    Set(original.GetTempoParameter(), 9050);
    Set(original.GetOctaveShiftParameter(), -2);
    Set(original.GetTransposeParameter(), 7);
    Set(original.GetRandomPitchRangeParameter(), 125);
    Set(original.GetUseScaleParameter(), 1);
    Set(original.GetHoldParameter(), 1);
    original.GetMacroModifiers().SetNumChildren(3);
    original.GetModulatorList().SetNumChildren(2);
    // Modulator slot 1 becomes an LFO so that the slot's type, not only the count, must survive
    // the round trip.
    original.GetModulatorList().GetSlot(1)->GetTypeParameter().SetValue(
        Value(static_cast<int32_t>(ModulatorType::LFO)), ServerObject::directChangeMode);
    original.GetScaleList().SetNumChildren(2);
    // Scale 1 gets base key 5, and the next line selects scale 1, so the selection points at an
    // entry that really exists in the list.
    Set(static_cast<ScaleAndKey*>(original.GetScaleList().GetChild(1))->GetBaseKeyParameter(), 5);
    Set(original.GetScaleParameter(), 1);
    Set(original.GetCommonFxLfo(1).GetTimesParameter(), 3);
    Set(original.GetOrbikPhysics().GetFrictionParameter(), 17);
    original.GetChordProcessor().GetChords().SetNumChildren(2);
    Set(original.GetChordProcessor().GetChordModeParameter(), 1);
    // The extension is the TestNote from PanelProduct, reached by cast; 72 differs from the 60 a
    // TestNote reads back with when its data is not read.
    Set(static_cast<TestNote*>(original.GetProductExtension())->note, 72);
    Set(original.GetVectorEG().GetLoopRepeatCountParameter(), 9);
    Set(original.GetArpeggiator().GetTypeParameter(), 1);
    // The standard slot must exist once the arpeggiator type is set to 1 on the line before; the
    // ASSERT stops the test instead of dereferencing null.
    ASSERT_NE(original.GetArpeggiator().GetStandardSlot(), nullptr);
    Set(original.GetArpeggiator().GetStandardSlot()->GetResolutionParameter(), 6);
    Set(original.GetArpeggiator().GetStandardSlot()->GetScanZone().GetKeyTopParameter(), 90);
    LayerRotate& rotate = *original.GetLayerRotate();
    Set(rotate.GetEnableParameter(), 1);
    Set(rotate.GetDirectionParameter(), LayerRotate::ForwardBackward);
    Set(rotate.GetLayersPerNoteParameter(), 2);
    Set(rotate.GetResetTrigger().GetThresholdParameter(), -30);
    TrackList& tracks = original.GetTrackList();
    // CreateChild must report four slots made; they start as off tracks until their types are set
    // below.
    ASSERT_EQ(tracks.CreateChild(-1, 4, ServerObject::directChangeMode), 4);
    // One slot of each kind, off included, so each track_type_case of the stored form is checked.
    for (const auto& [index, type] : {std::pair{0, instrument}, {1, aux}, {2, audio}, {3, off}})
        Set(tracks.GetEntry(index)->GetTypeParameter(), type);
    Rename(tracks.GetEntry(2)->GetNameParameter(), "Vocals");
    // Three buses with bus 1 left unnamed, to show an empty name reads back as "".
    ASSERT_EQ(original.GetBusList().CreateChild(-1, 3, ServerObject::directChangeMode), 3);
    Rename(original.GetBusList().GetEntry(0)->GetNameParameter(), "Drums");
    Rename(original.GetBusList().GetEntry(2)->GetNameParameter(), "Reverb");
    // Output channel 0 is the engine's "Main" port; its volume, insert effect count and MIDI
    // channel all go through the stored form.
    AudioOutputChannel& main = *original.GetAudioOutputs().GetChannel(0);
    Set(main.GetVolumeParameter(), -120);
    main.GetPreFaderRack().GetInsertEffects().SetNumChildren(1);
    Set(main.GetMidiChannelParameter(), 8);

    // The stored message is checked before it is read back, so a field dropped on the write side
    // is caught even if the read side dropped it too.
    const StoredPerformance stored = Stored(original);
    ASSERT_EQ(stored.track_size(), 4);
    EXPECT_EQ(stored.track(0).track_type_case(), ZelmProtocolMessage::Track::kInstrumentTrack);
    EXPECT_EQ(stored.track(1).track_type_case(), ZelmProtocolMessage::Track::kAuxTrack);
    EXPECT_EQ(stored.track(2).track_type_case(), ZelmProtocolMessage::Track::kAudioTrack);
    // An off track is stored with no track type set.
    EXPECT_EQ(stored.track(3).track_type_case(), ZelmProtocolMessage::Track::TRACK_TYPE_NOT_SET) << "Off";
    EXPECT_EQ(stored.track(2).name(), "Vocals");
    ASSERT_EQ(stored.bus_size(), 3);
    EXPECT_EQ(stored.bus(2).name().value(), "Reverb");
    EXPECT_TRUE(stored.has_vector_eg());
    EXPECT_EQ(stored.name(), "Opening");
    EXPECT_EQ(stored.common_fx_lfo_size(), 2);
    EXPECT_TRUE(stored.has_orbik_physics());
    EXPECT_EQ(stored.panel_state().product_id(), "Test Product");
    EXPECT_EQ(stored.panel_state().state_data(), "panel");
    EXPECT_EQ(stored.product_specific_params().product_id(), "Test Product");
    // default_key_velocity_map_index is a field of the stored message that the performance leaves
    // unset.
    EXPECT_FALSE(stored.has_default_key_velocity_map_index()) << "not the performance's field";
    EXPECT_EQ(stored.audio_input_channel_size(), 0) << "the engine has no inputs";
    ASSERT_EQ(stored.audio_output_channel_size(), 1);
    EXPECT_EQ(stored.audio_output_channel(0).target_port_name(), "Main");
    EXPECT_TRUE(stored.arpeggiator().has_arpeggiator_standard());
    // The ForwardBackward direction set above appears as 2 in the stored layer rotate.
    EXPECT_EQ(stored.layer_rotate().direction().value(), 2);

    // A second performance on the same context reads the message, and PanelProduct records it as
    // the last one loaded.
    Performance copy(Context());
    ASSERT_TRUE(Read(copy, stored));
    EXPECT_EQ(copy.GetNameParameter().GetValue().ToText(), "Opening");
    EXPECT_EQ(copy.GetTempoParameter().GetIntValue(), 9050);
    EXPECT_EQ(copy.GetOctaveShiftParameter().GetIntValue(), -2);
    EXPECT_EQ(copy.GetTransposeParameter().GetIntValue(), 7);
    EXPECT_EQ(copy.GetRandomPitchRangeParameter().GetIntValue(), 125);
    EXPECT_EQ(copy.GetUseScaleParameter().GetIntValue(), 1);
    EXPECT_TRUE(copy.GetScaleList().IsEnabled());
    EXPECT_EQ(copy.GetHoldParameter().GetIntValue(), 1);
    EXPECT_EQ(copy.GetMacroModifiers().GetNumChildren(), 3);
    ASSERT_EQ(copy.GetModulatorList().GetNumChildren(), 2);
    EXPECT_EQ(copy.GetModulatorList().GetSlot(1)->GetType(), ModulatorType::LFO);
    ASSERT_EQ(copy.GetScaleList().GetNumChildren(), 2);
    EXPECT_EQ(static_cast<ScaleAndKey*>(copy.GetScaleList().GetChild(1))->GetBaseKeyParameter().GetIntValue(),
              5);
    EXPECT_EQ(copy.GetScaleParameter().GetIntValue(), 1);
    EXPECT_EQ(copy.GetCommonFxLfo(1).GetTimesParameter().GetIntValue(), 3);
    EXPECT_EQ(copy.GetOrbikPhysics().GetFrictionParameter().GetIntValue(), 17);
    EXPECT_EQ(copy.GetChordProcessor().GetChords().GetNumChildren(), 2);
    EXPECT_EQ(copy.GetChordProcessor().GetChordModeParameter().GetIntValue(), 1);
    EXPECT_EQ(static_cast<TestNote*>(copy.GetProductExtension())->note.GetIntValue(), 72);
    EXPECT_EQ(TrackTypes(copy), (std::vector<int32_t>{instrument, aux, audio, off}));
    EXPECT_EQ(TrackNames(copy), TrackNames(original));
    // Track 0 was never renamed, so its default name "Instrument Track 1" comes through unchanged.
    EXPECT_EQ(TrackNames(copy)[0], "Instrument Track 1");
    EXPECT_EQ(BusNames(copy), (std::vector<std::string>{"Drums", "", "Reverb"}));
    // Reading three buses claims three engine bus slots, the unnamed bus 1 included.
    EXPECT_EQ(copy.GetBusList().GetNumBusSlotsUsed(), 3);
    EXPECT_EQ(copy.GetVectorEG().GetLoopRepeatCountParameter().GetIntValue(), 9);
    ArpeggiatorSlot* arpeggiator = copy.GetArpeggiator().GetStandardSlot();
    ASSERT_NE(arpeggiator, nullptr);
    EXPECT_EQ(arpeggiator->GetResolutionParameter().GetIntValue(), 6);
    EXPECT_EQ(arpeggiator->GetScanZone().GetKeyTopParameter().GetIntValue(), 90);
    LayerRotate& copiedRotate = *copy.GetLayerRotate();
    EXPECT_EQ(copiedRotate.GetEnableParameter().GetIntValue(), 1);
    EXPECT_EQ(copiedRotate.GetDirectionParameter().GetIntValue(), LayerRotate::ForwardBackward);
    EXPECT_EQ(copiedRotate.GetLayersPerNoteParameter().GetIntValue(), 2);
    EXPECT_EQ(copiedRotate.GetResetTrigger().GetThresholdParameter().GetIntValue(), -30);
    AudioOutputChannel& copiedMain = *copy.GetAudioOutputs().GetChannel(0);
    EXPECT_EQ(copiedMain.GetVolumeParameter().GetIntValue(), -120);
    EXPECT_EQ(copiedMain.GetMidiChannelParameter().GetIntValue(), 8);
    EXPECT_EQ(copiedMain.GetPreFaderRack().GetInsertEffects().GetNumChildren(), 1);
    // The panel read back is the stored "panel", and the read leaves the panel state marked
    // unmodified.
    EXPECT_EQ(copy.GetPanelState(), "panel");
    EXPECT_FALSE(copy.IsPanelStateModified());
    EXPECT_EQ(product.loaded.back(), &copy) << "the product hears of the load";
    EXPECT_EQ(Stored(copy).SerializeAsString(), stored.SerializeAsString()) << "nothing lost on the way";
}

TEST_F(PerformanceTest, StoredNumbersUseTheirUnits)
{
    Performance performance(Context());
    // A fresh tempo of 12000 hundredths is stored as 120.0.
    EXPECT_FLOAT_EQ(Stored(performance).tempo().value(), 120.0f);
    // The random pitch range parameter counts tenths of a cent: 500 is stored as 50.0 cents, and
    // GetRandomPitchRange gives 0.5 semitones.
    Set(performance.GetRandomPitchRangeParameter(), 500);
    EXPECT_FLOAT_EQ(Stored(performance).random_pitch_range().value(), 50.0f);
    EXPECT_FLOAT_EQ(performance.GetRandomPitchRange(), 0.5f) << "in semitones";

    // A stored tempo paired with the parameter value the read must give. 133.337 becomes 13333.7
    // hundredths and rounds to 13334, 40.0 is exactly 4000, 1000.0 clamps down to 30000 and -5.0
    // clamps up to 4000.
    struct Case
    {
        float tempo;
        int32_t expected;
    };
    for (const Case& c : {Case{133.337f, 13334}, Case{40.0f, 4000}, Case{1000.0f, 30000}, Case{-5.0f, 4000}})
    {
        // Each case reads a message holding only a tempo into the same performance, so only the
        // tempo is compared.
        StoredPerformance message;
        message.mutable_tempo()->set_value(c.tempo);
        ASSERT_TRUE(Read(performance, message));
        EXPECT_EQ(performance.GetTempoParameter().GetIntValue(), c.expected) << c.tempo;
    }

    StoredPerformance pitch;
    // 75.0 cents would be 750 tenths, above the 500 limit, so it is clamped to 500.
    pitch.mutable_random_pitch_range()->set_value(75.0f);
    ASSERT_TRUE(Read(performance, pitch));
    EXPECT_EQ(performance.GetRandomPitchRangeParameter().GetIntValue(), 500) << "clamped to 50.0 cents";
}

TEST_F(PerformanceTest, ReadingClampsWhatTheStoredFormHoldsTooMuchOf)
{
    Performance performance(Context());
    StoredPerformance message;
    // Three stored LFOs with times 2, 3 and 4: the first two fill the two LFOs and the third has
    // no place.
    for (int32_t i = 0; i < 3; ++i)
        message.add_common_fx_lfo()->mutable_lfo_times()->set_value(static_cast<float>(i + 2));
    // Fourteen macro modifiers are stored but the read keeps twelve.
    for (int32_t i = 0; i < 14; ++i)
        message.add_assignable_macro_modifier();
    ASSERT_TRUE(Read(performance, message));
    EXPECT_EQ(performance.GetCommonFxLfo(0).GetTimesParameter().GetIntValue(), 2);
    EXPECT_EQ(performance.GetCommonFxLfo(1).GetTimesParameter().GetIntValue(), 3);
    EXPECT_EQ(ChildNames(*performance.FindChild("Common Effect LFO")).size(), 2u) << "a third LFO is dropped";
    EXPECT_EQ(performance.GetMacroModifiers().GetNumChildren(), 12);

    // Tracks beyond the track list's room and buses beyond four are dropped; the first ones stay.
    StoredPerformance crowded;
    // Thirty named aux tracks, then track 1 is switched to an external instrument, so the kept
    // slots can be told apart by name and kind.
    for (int32_t i = 0; i < 30; ++i)
    {
        ZelmProtocolMessage::Track& track = *crowded.add_track();
        track.set_name("Track " + std::to_string(i));
        track.mutable_aux_track();
    }
    crowded.mutable_track(1)->mutable_external_instrument_track();
    for (int32_t i = 0; i < 6; ++i)
        crowded.add_bus()->mutable_name()->set_value("Bus " + std::to_string(i));
    ASSERT_TRUE(Read(performance, crowded));
    // The room comes from SynthLimits, and the asserted 5 guards the five-slot vectors expected
    // below.
    const int32_t room = SynthLimits::GetNominalMaxTracks();
    ASSERT_EQ(room, 5) << "4 instrument and 1 aux track by default";
    EXPECT_EQ(performance.GetTrackList().GetNumChildren(), room);
    EXPECT_EQ(TrackTypes(performance), (std::vector<int32_t>{aux, off, aux, aux, aux}))
        << "an external instrument has no kind here: Off";
    EXPECT_EQ(TrackNames(performance)[4], "Track 4");
    EXPECT_EQ(BusNames(performance), (std::vector<std::string>{"Bus 0", "Bus 1", "Bus 2", "Bus 3"}));
    EXPECT_EQ(performance.GetBusList().GetNumBusSlotsUsed(), 4);
    // Writing again stores only the kept five tracks and four buses.
    EXPECT_EQ(Stored(performance).track_size(), room);
    EXPECT_EQ(Stored(performance).bus_size(), 4);

    // A shorter list leaves only its own entries, and the engine buses of the others are free again.
    StoredPerformance fewer;
    // A track with no kind set reads as an off track.
    fewer.add_track();
    fewer.add_bus()->mutable_name()->set_value("Only");
    ASSERT_TRUE(Read(performance, fewer));
    EXPECT_EQ(TrackTypes(performance), (std::vector<int32_t>{off}));
    EXPECT_EQ(BusNames(performance), (std::vector<std::string>{"Only"}));
    EXPECT_EQ(performance.GetBusList().GetNumBusSlotsUsed(), 1);

    // The product's blocks are read only when the product wrote them.
    struct Case
    {
        const char* writer;
        bool read;
    };
    // One pass for each writer: blocks from another product are ignored, blocks from this product
    // are read.
    for (const Case& c : {Case{"Other Product", false}, Case{"Test Product", true}})
    {
        SCOPED_TRACE(c.writer);
        Performance reader(Context());
        StoredPerformance blocks;
        blocks.mutable_panel_state()->set_product_id(c.writer);
        blocks.mutable_panel_state()->set_state_data("stored panel");
        // The product data is a serialized NoteAndVelocity holding note 90, which the TestNote
        // extension takes when the writer matches; otherwise its note stays 60.
        ZelmProtocolMessage::NoteAndVelocity note;
        note.mutable_note()->set_value(90);
        blocks.mutable_product_specific_params()->set_product_id(c.writer);
        blocks.mutable_product_specific_params()->set_data(note.SerializeAsString());
        // "before" is set first so the foreign-writer pass shows that a read clears the panel
        // state rather than keeping the old one.
        reader.SetPanelState("before");
        ASSERT_TRUE(Read(reader, blocks));
        EXPECT_EQ(reader.GetPanelState(), c.read ? "stored panel" : "");
        EXPECT_EQ(static_cast<TestNote*>(reader.GetProductExtension())->note.GetIntValue(), c.read ? 90 : 60);
        EXPECT_FALSE(reader.IsPanelStateModified());
    }

    // Without a panel the product keeps none.
    product.withPanel = false;
    // With withPanel now false, the matching panel block is still not kept and the next write
    // stores no panel_state at all.
    StoredPerformance panel;
    panel.mutable_panel_state()->set_product_id("Test Product");
    panel.mutable_panel_state()->set_state_data("stored panel");
    ASSERT_TRUE(Read(performance, panel));
    EXPECT_EQ(performance.GetPanelState(), "");
    EXPECT_FALSE(Stored(performance).has_panel_state());
}

TEST_F(PerformanceTest, HostileStoredFormsChangeNothingOrAreClamped)
{
    Performance performance(Context());
    Set(performance.GetTempoParameter(), 9000);
    performance.GetMacroModifiers().SetNumChildren(2);
    // A valid message whose bytes are cut or swapped for unparsable ones below; none of its values
    // may arrive.
    StoredPerformance valid;
    valid.set_name("Valid");
    valid.mutable_tempo()->set_value(100.0f);
    const std::string bytes = valid.SerializeAsString();

    // Bytes that do not parse leave the performance as it was.
    for (const std::string& broken :
         {bytes.substr(0, bytes.size() - 1), std::string("\x0A\xFF\xFF\xFF\xFF\x0F", 6),
          std::string("\xFF\xFF\xFF", 3)})
    {
        // Each broken input makes ReadFromBuffer return false while tempo 9000 and the two macro
        // modifiers set above stay, so a failed parse changes nothing.
        EXPECT_FALSE(performance.ReadFromBuffer(broken));
        EXPECT_EQ(performance.GetTempoParameter().GetIntValue(), 9000);
        EXPECT_EQ(performance.GetMacroModifiers().GetNumChildren(), 2);
    }

    // Numbers out of range are clamped into their parameters' ranges.
    StoredPerformance wild;
    // Each number is out of range: octave shift 99 clamps to 2, transpose -50 to -12, random pitch
    // range -3.0 to 0, and an infinite tempo to 30000.
    wild.mutable_octave_shift()->set_value(99);
    wild.mutable_transpose()->set_value(-50);
    wild.mutable_random_pitch_range()->set_value(-3.0f);
    wild.mutable_tempo()->set_value(std::numeric_limits<float>::infinity());
    // A single stored scale with selection 7: the selection clamps to index 0, the only entry.
    wild.add_scale_and_key();
    wild.mutable_scale_selection()->set_value(7);
    // Forty stored modulators are read as 32.
    for (int32_t i = 0; i < 40; ++i)
        wild.add_modulator();
    ASSERT_TRUE(Read(performance, wild));
    EXPECT_EQ(performance.GetOctaveShiftParameter().GetIntValue(), 2);
    EXPECT_EQ(performance.GetTransposeParameter().GetIntValue(), -12);
    EXPECT_EQ(performance.GetRandomPitchRangeParameter().GetIntValue(), 0);
    EXPECT_EQ(performance.GetTempoParameter().GetIntValue(), 30000);
    EXPECT_EQ(performance.GetScaleParameter().GetIntValue(), 0) << "the only scale there is";
    EXPECT_EQ(performance.GetModulatorList().GetNumChildren(), 32);
    // The wild message holds no macro modifiers, so the two set earlier are gone: a read replaces
    // each list rather than merging into it.
    EXPECT_EQ(performance.GetMacroModifiers().GetNumChildren(), 0);

    // Counts far beyond the lists' room, and bus and track names no one gave.
    StoredPerformance flood;
    // Five thousand tracks with 1000-character names and as many buses, far beyond the five track
    // slots and four buses kept.
    for (int32_t i = 0; i < 5000; ++i)
    {
        flood.add_track()->set_name(std::string(1000, 'T'));
        flood.add_bus();
    }
    // Bus names that are too long, that hold an embedded NUL, and that are empty.
    const std::vector<std::string> busNames = {std::string(1000, 'B'), std::string("a\0b", 3), std::string()};
    for (size_t i = 0; i < busNames.size(); ++i)
        flood.mutable_bus(static_cast<int32_t>(i))->mutable_name()->set_value(busNames[i]);
    ASSERT_TRUE(Read(performance, flood));
    EXPECT_EQ(performance.GetTrackList().GetNumChildren(), SynthLimits::GetNominalMaxTracks());
    EXPECT_EQ(performance.GetBusList().GetNumChildren(), 4);
    EXPECT_EQ(performance.GetBusList().GetNumBusSlotsUsed(), 4);
    // Every kept bus and track name is at most 256 bytes, whatever length was stored.
    for (const std::string& name : BusNames(performance))
        EXPECT_LE(name.size(), 256u);
    for (const std::string& name : TrackNames(performance))
        EXPECT_LE(name.size(), 256u);
    std::string again;
    EXPECT_TRUE(performance.WriteToBuffer(again)) << "whatever it read, it stores again";

    // NaN in either number must still land inside its range, 4000 to 30000 for tempo and 0 to 500
    // for pitch range; the exact value is not checked.
    StoredPerformance notANumber;
    notANumber.mutable_tempo()->set_value(std::numeric_limits<float>::quiet_NaN());
    notANumber.mutable_random_pitch_range()->set_value(std::numeric_limits<float>::quiet_NaN());
    ASSERT_TRUE(Read(performance, notANumber));
    EXPECT_GE(performance.GetTempoParameter().GetIntValue(), 4000);
    EXPECT_LE(performance.GetTempoParameter().GetIntValue(), 30000);
    EXPECT_GE(performance.GetRandomPitchRangeParameter().GetIntValue(), 0);
    EXPECT_LE(performance.GetRandomPitchRangeParameter().GetIntValue(), 500);
}

TEST_F(PerformanceTest, AnEmptyMessageKeepsThePhysicsAndResetsTheRest)
{
    Performance performance(Context());
    Set(performance.GetOrbikPhysics().GetFrictionParameter(), 17);
    Set(performance.GetVectorEG().GetLoopRepeatCountParameter(), 9);
    performance.GetTrackList().CreateChild(-1, 2, ServerObject::directChangeMode);
    performance.GetBusList().CreateChild(-1, 2, ServerObject::directChangeMode);
    Set(performance.GetCommonFxLfo(0).GetTimesParameter(), 5);
    Set(performance.GetCommonFxLfo(1).GetTimesParameter(), 6);
    performance.GetMacroModifiers().SetNumChildren(2);
    performance.GetModulatorList().SetNumChildren(3);
    performance.GetScaleList().SetNumChildren(2);
    performance.GetChordProcessor().GetChords().SetNumChildren(1);
    Set(performance.GetTempoParameter(), 15000);
    performance.SetPanelState("panel");

    // An empty string parses as a message with no fields, so the read succeeds; it leaves the
    // Orbik physics and vector envelope as they were and resets everything else.
    ASSERT_TRUE(performance.ReadFromBuffer(std::string()));
    EXPECT_EQ(performance.GetOrbikPhysics().GetFrictionParameter().GetIntValue(), 17);
    EXPECT_EQ(performance.GetVectorEG().GetLoopRepeatCountParameter().GetIntValue(), 9);
    EXPECT_EQ(performance.GetTrackList().GetNumChildren(), 0);
    EXPECT_EQ(performance.GetBusList().GetNumChildren(), 0);
    EXPECT_EQ(performance.GetBusList().GetNumBusSlotsUsed(), 0);
    // A fresh CommonFxLfo with its defaults recalled gives the expected times value, so the check
    // holds whatever that default is.
    CommonFxLfo fresh(0, &performance);
    fresh.RecallDefaults();
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_EQ(performance.GetCommonFxLfo(i).GetTimesParameter().GetIntValue(),
                  fresh.GetTimesParameter().GetIntValue())
            << i;
    EXPECT_EQ(performance.GetMacroModifiers().GetNumChildren(), 0);
    EXPECT_EQ(performance.GetModulatorList().GetNumChildren(), 0);
    EXPECT_EQ(performance.GetScaleList().GetNumChildren(), 0);
    EXPECT_EQ(performance.GetChordProcessor().GetChords().GetNumChildren(), 0);
    EXPECT_EQ(performance.GetTempoParameter().GetIntValue(), 4000) << "the lowest tempo there is";
    EXPECT_EQ(performance.GetPanelState(), "");
    // After the read the performance counts as unmodified, although its panel and many values
    // changed.
    EXPECT_FALSE(performance.IsModified());
}

TEST_F(PerformanceTest, TheDefaultPerformanceHasOneInstrumentTrack)
{
    Performance performance(Context());
    // Three tracks, the first made aux and renamed, to show RecallDefaultSettings builds a new
    // track list rather than retyping the old first slot.
    performance.GetTrackList().CreateChild(-1, 3, ServerObject::directChangeMode);
    Set(performance.GetTrackList().GetEntry(0)->GetTypeParameter(), aux);
    Rename(performance.GetTrackList().GetEntry(0)->GetNameParameter(), "Kept?");
    performance.GetBusList().CreateChild(-1, 1, ServerObject::directChangeMode);

    // RecallDefaultSettings reports success and leaves exactly one instrument track with its
    // default name.
    EXPECT_TRUE(performance.RecallDefaultSettings());
    EXPECT_EQ(TrackTypes(performance), (std::vector<int32_t>{instrument}));
    EXPECT_EQ(TrackNames(performance), (std::vector<std::string>{"Instrument Track 1"}))
        << "a new track, not the old first one";
    EXPECT_FALSE(performance.GetTrackList().GetEntry(0)->HasCustomName());

    // The pool's load without a row builds the same.
    Performance pooled(Context());
    std::atomic<bool> cancel{false};
    // Load with no database row set reports Loaded and builds the same single instrument track.
    ASSERT_EQ(pooled.Load(cancel, 0), PoolObject::Loaded);
    EXPECT_EQ(TrackTypes(pooled), (std::vector<int32_t>{instrument}));
}

TEST_F(PerformanceTest, TheVectorEnvelopePoolPlaysThePerformance)
{
    Performance performance(Context());
    // The performance seen through its VectorEGPerformance base, the view the envelope pool is
    // given.
    VectorEGPerformance& played = performance;
    EXPECT_EQ(&played.GetVectorEG(), performance.FindChild("Vector EG"));
    EXPECT_EQ(&played.GetLiveChannelValues(), &performance.GetLiveChannelValues());
    EXPECT_FALSE(played.IsHoldOn());
    Set(performance.GetHoldParameter(), 1);
    EXPECT_TRUE(played.IsHoldOn());
    // Before Activate the transition state is idle; afterwards it follows the performance's own
    // state machine.
    EXPECT_EQ(played.GetTransitionState(), ZqjStateMachine::idle);
    performance.Activate();
    EXPECT_EQ(played.GetTransitionState(), performance.GetState());
    EXPECT_NE(played.GetTransitionState(), ZqjStateMachine::idle);
    EXPECT_EQ(played.GetSlotNumber(), 0);
    // A slot number set on the performance is seen through the base at once.
    performance.SetSlotNumber(1);
    EXPECT_EQ(played.GetSlotNumber(), 1);

    // A note reaches the live channel values, then the pool, which keeps an envelope for it.
    VectorEGPool pool(Context());
    // A MIDI note-on on channel 1 for key 60 at velocity 100.
    const uint8_t noteOn[] = {0x90, 60, 100};
    // The performance takes the message before the pool, so the live channel values already hold
    // the note when the pool starts its envelope.
    performance.HandleMidiMessage(noteOn, sizeof(noteOn));
    pool.HandleMidiMessage(performance, MidiMessage(noteOn, sizeof(noteOn)));
    ASSERT_EQ(pool.GetActiveIndices().size(), 1u);
    EXPECT_EQ(pool.GetNoteEnvelope(pool.GetActiveIndices()[0]).GetPerformance(), &played);
    pool.ProcessBlock(performance);
    // FreePerformanceNotes releases every envelope tied to this performance, leaving no active
    // index.
    pool.FreePerformanceNotes(performance);
    EXPECT_TRUE(pool.GetActiveIndices().empty());
    // Returns the state machine from the state Activate set before the performance is destroyed.
    performance.ZqjStateMachine::Reset();
}

//==============================================================================
TEST_F(PerformanceTest, TheEffectiveTranspositionAddsThePerformanceAndTheSystem)
{
    SystemPreferences preferences(Context());
    Performance performance(Context());
    Set(*static_cast<ServerObject*>(preferences.FindChild("Transpose")), 1);
    Set(*static_cast<ServerObject*>(preferences.FindChild("Octave Shift")), 1);
    Set(performance.GetTransposeParameter(), 2);
    Set(performance.GetOctaveShiftParameter(), -1);
    // In semitones, the performance gives 2 + 12 × (-1) and the system gives 12 × 1 + 1, for 3 in
    // all.
    EXPECT_EQ(performance.GetEffectiveTransposition(), 2 - 12 + 12 + 1);

    // While it follows the preferences, their changes count at once.
    performance.ListenToSystemPreferences(true);
    // While listening, the system octave 2 counts at once: 2 - 12 + 24 + 1 = 15.
    Set(*static_cast<ServerObject*>(preferences.FindChild("Octave Shift")), 2);
    EXPECT_EQ(performance.GetEffectiveTransposition(), 2 - 12 + 24 + 1);
    performance.ListenToSystemPreferences(false);
    // After listening stops, the change to 0 is not seen until UpdateEffectiveTransposition
    // recomputes, giving 2 - 12 + 0 + 1 = -9.
    Set(*static_cast<ServerObject*>(preferences.FindChild("Octave Shift")), 0);
    EXPECT_EQ(performance.GetEffectiveTransposition(), 2 - 12 + 24 + 1);
    performance.UpdateEffectiveTransposition();
    EXPECT_EQ(performance.GetEffectiveTransposition(), 2 - 12 + 1);
}

TEST_F(PerformanceTest, PreferencesThatGoFirstAreForgotten)
{
    Performance performance(Context());
    {
        // The preferences live only in this block, while the performance that listens to them
        // outlives them.
        SystemPreferences preferences(Context());
        Set(*static_cast<ServerObject*>(preferences.FindChild("Transpose")), 4);
        performance.ListenToSystemPreferences(true);
        EXPECT_EQ(performance.GetEffectiveTransposition(), 4);
    }
    // With the preferences destroyed, recomputing counts no system transposition, so the result is
    // 0 with the performance's own values at zero.
    performance.UpdateEffectiveTransposition();
    EXPECT_EQ(performance.GetEffectiveTransposition(), 0);
    performance.ListenToSystemPreferences(false);
}

TEST_F(PerformanceTest, ATranspositionChangeClearsThePolyPressure)
{
    SystemPreferences preferences(Context());
    Performance performance(Context());
    // Convert Position decides whether a transposition change clears poly pressure: 0 keeps it, 1
    // clears it.
    auto& convert = *static_cast<ServerObject*>(preferences.FindChild("Convert Position"));
    // A MIDI polyphonic key pressure message on channel 1 for key 60 with value 100.
    const uint8_t pressure[] = {0xA0, 60, 100};
    struct Case
    {
        int32_t convertPosition;
        bool cleared;
    };
    for (const Case& c : {Case{0, false}, Case{1, true}})
    {
        Set(convert, c.convertPosition);
        performance.HandleMidiMessage(pressure, sizeof(pressure));
        // The live values are copied into the block values so the check covers both copies.
        performance.GetBlockChannelValues() = performance.GetLiveChannelValues();
        ASSERT_EQ(performance.GetLiveChannelValues().polyPressure[60], 100);
        // Transpose goes up by one on each pass, so every pass makes a real change whatever the
        // previous pass left.
        Set(performance.GetTransposeParameter(), performance.GetTransposeParameter().GetIntValue() + 1);
        EXPECT_EQ(performance.GetLiveChannelValues().polyPressure[60], c.cleared ? 0 : 100)
            << c.convertPosition;
        EXPECT_EQ(performance.GetBlockChannelValues().polyPressure[60], c.cleared ? 0 : 100)
            << c.convertPosition;
    }
}

//==============================================================================
TEST_F(PerformanceTest, ModulationSourcesResolveInThePerformance)
{
    Performance performance(Context());
    // 457 is the highest id of a performance modulation source.
    EXPECT_EQ(performance.GetLastModulationSourceId(), 457);
    for (int32_t id : {446, 449, 450, 453, 454, 457})
        EXPECT_EQ(performance.FindModulationSource(id), GetPerformanceModulationSource(id)) << id;
    // Macro ids depend on how many macros exist: 259 finds nothing with none, 260 finds macro 1
    // once there are two, and 261 stays empty.
    EXPECT_EQ(performance.FindModulationSource(259), nullptr) << "no macro yet";
    performance.GetMacroModifiers().SetNumChildren(2);
    EXPECT_EQ(performance.FindModulationSource(260), performance.GetMacroModifiers().GetMacro(1));
    EXPECT_EQ(performance.FindModulationSource(261), nullptr);
    performance.GetModulatorList().SetNumChildren(1);
    performance.GetModulatorList().GetSlot(0)->GetTypeParameter().SetValue(
        Value(static_cast<int32_t>(ModulatorType::LFO)), ServerObject::directChangeMode);
    // An LFO in modulator slot 0 resolves as source 318.
    EXPECT_EQ(performance.FindModulationSource(318), performance.GetModulatorList().GetSlot(0));
    // FindPerformance finds the performance from one of its parameters, and that parameter's
    // modulation scope is the same performance.
    EXPECT_EQ(Performance::FindPerformance(&performance.GetTempoParameter()), &performance);
    EXPECT_EQ(performance.GetTempoParameter().GetModulationScope(), &performance);
}

TEST_F(PerformanceTest, TheProgressEntryIsListedWhileALoadRuns)
{
    Performance performance(Context());
    ProgressManager& list = *Context()->GetProgressManager();
    ObjectIdParameter& entry = performance.GetProgressObjectIdParameter();
    // The entry's value is the ID of the performance's progress item.
    EXPECT_EQ(entry.GetValue().GetInt64(), performance.GetProgressItem().GetID());
    EXPECT_STREQ(entry.GetName(), "Loading Performance Data");
    // The entry is not listed while no load is in progress.
    EXPECT_EQ(list.IndexOfChild(&entry), -1);

    // At 40 and 70 the entry is listed, and at 100 it is taken off the list again.
    performance.GetProgressItem().SetValue(Value(40), ServerObject::directChangeMode);
    EXPECT_NE(list.IndexOfChild(&entry), -1);
    performance.GetProgressItem().SetValue(Value(70), ServerObject::directChangeMode);
    EXPECT_NE(list.IndexOfChild(&entry), -1);
    performance.GetProgressItem().SetValue(Value(100), ServerObject::directChangeMode);
    EXPECT_EQ(list.IndexOfChild(&entry), -1);

    {
        Performance loading(Context());
        // A second performance with a load under way lists its own entry until it is destroyed.
        loading.GetProgressItem().SetValue(Value(10), ServerObject::directChangeMode);
        EXPECT_NE(list.IndexOfChild(&loading.GetProgressObjectIdParameter()), -1);
    }
    EXPECT_EQ(list.GetNumChildren(), 0) << "a performance that goes takes its entry along";
}

TEST_F(PerformanceTest, AnEditRunsAtOnceWhileThePerformanceDoesNotSound)
{
    Performance performance(Context());
    bool ran = false;
    // While the performance is inactive the edit runs inside PerformEdit with no suspension.
    performance.PerformEdit([&] { ran = performance.GetSuspendCount() == 0; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(performance.CanModifyDirectly());

    // Sounding, the edit runs with the performance's engine work suspended.
    performance.Activate();
    EXPECT_TRUE(performance.IsActiveInEngine());
    // Starts the engine thread so the active performance is really being processed; the thread is
    // stopped before the counts are checked.
    engine->StartEngineThread();
    int32_t during = -1;
    performance.PerformEdit([&] { during = performance.GetSuspendCount(); });
    engine->StopEngineThread();
    // The edit saw a suspend count of 1, and the count is back to 0 once PerformEdit returns.
    EXPECT_EQ(during, 1);
    EXPECT_EQ(performance.GetSuspendCount(), 0);
    performance.ZqjStateMachine::Reset();
}

TEST_F(PerformanceTest, UndoableEditsReachTheTracksOfAPerformanceInUseThatDoNotSound)
{
    // Undoable edits find their object by its path from the root.
    ModelTesting::TestRoot root{Context()};
    Performance performance(Context());
    root.AddChild(&performance);
    // One slot, created as an off track.
    ASSERT_EQ(performance.GetTrackList().CreateChild(-1, 1, ServerObject::directChangeMode), 1);
    DynamicTrack& slot = *performance.GetTrackList().GetEntry(0);
    performance.Activate();
    engine->StartEngineThread();
    ASSERT_FALSE(slot.IsActiveInEngine()) << "an off track does not sound";

    // An undoable change from off to instrument makes the slot build an InstrumentTrack.
    slot.GetTypeParameter().SetValue(Value(DynamicTrack::instrumentType), ServerObject::undoableChangeMode);
    EXPECT_EQ(slot.GetType(), DynamicTrack::instrumentType);
    ASSERT_NE(dynamic_cast<InstrumentTrack*>(slot.GetTrack()), nullptr);
    EXPECT_FALSE(slot.IsActiveInEngine()) << "a track without a program does not sound either";
    Object* octaveShift = slot.GetTrack()->FindChild("Octave Shift");
    ASSERT_NE(octaveShift, nullptr);
    // The new track's Octave Shift changes undoably, so the history holds an edit on an object
    // created inside that same history.
    octaveShift->SetValue(Value(1), ServerObject::undoableChangeMode);
    EXPECT_EQ(octaveShift->GetValue().GetInt(), 1);
    // One step forward from instrument reaches audio, and the slot takes the default name "Audio
    // Track 1".
    slot.GetTypeParameter().SetValueByRelativeSteps(1, false, ServerObject::undoableChangeMode);
    EXPECT_EQ(slot.GetType(), DynamicTrack::audioType);
    EXPECT_NE(dynamic_cast<AudioTrack*>(slot.GetTrack()), nullptr);
    EXPECT_EQ(slot.GetNameParameter().GetValue().ToText(), "Audio Track 1");

    UndoManagerBase& history = *performance.GetUndoManager();
    // Undoes every step, last first: audio back to instrument, the octave shift, then instrument
    // back to off, ending with the off slot's default name.
    while (history.CanUndo())
        ASSERT_TRUE(history.Undo());
    EXPECT_EQ(slot.GetType(), DynamicTrack::offType);
    EXPECT_EQ(slot.GetNameParameter().GetValue().ToText(), "Off Track 1");

    // Stop the thread and reset the state machine before the objects go, then detach the
    // performance from the root.
    engine->StopEngineThread();
    performance.ZqjStateMachine::Reset();
    root.DetachChildren(0, root.GetNumChildren(), false);
}

//==============================================================================
TEST_F(PerformanceTest, APerformanceIsWrittenToAndReadFromTheSoundDatabase)
{
    Performance original(Context());
    original.GetNameParameter().SetValue(Value(std::string("Stored")), ServerObject::directChangeMode);
    Set(original.GetTempoParameter(), 13000);
    original.GetMacroModifiers().SetNumChildren(2);
    // Setting the panel state marks the performance modified.
    original.SetPanelState("edited panel");
    EXPECT_TRUE(original.IsModified()) << "a changed panel counts as an edit";
    product.panel = "panel at write";

    // WriteToDatabase(0, nullptr) returns the new row id, checked positive. The write takes the
    // panel from the product, replacing "edited panel" and clearing the panel-modified flag.
    const int64_t row = original.WriteToDatabase(0, nullptr);
    ASSERT_GT(row, 0);
    EXPECT_EQ(original.GetPanelState(), "panel at write");
    EXPECT_FALSE(original.IsPanelStateModified());

    // The library's store reads the row back from the SQLite file.
    ASSERT_EQ(DatabaseObjectStore::GetInstance(), &SoundLibrary::GetExistingInstance()->GetObjectStore());
    // The record stored for the row carries the performance data type, its name and the product
    // name.
    ZelmProtocolMessage::SoundDatabase::Record record;
    ASSERT_TRUE(DatabaseObjectStore::GetInstance()->ReadRecordByRowId(row, record));
    EXPECT_EQ(record.data_type(), ZelmProtocolMessage::SoundDatabase::DATA_TYPE_PERFORMANCE);
    EXPECT_EQ(record.info().name(), "Stored");
    EXPECT_EQ(record.info().product(), "Test Product");

    Performance loaded(Context());
    // CopyFromDatabase reads the row into another performance, the panel text written at write
    // time included.
    ASSERT_TRUE(loaded.CopyFromDatabase(row, ServerObject::directChangeMode));
    EXPECT_EQ(loaded.GetNameParameter().GetValue().ToText(), "Stored");
    EXPECT_EQ(loaded.GetTempoParameter().GetIntValue(), 13000);
    EXPECT_EQ(loaded.GetMacroModifiers().GetNumChildren(), 2);
    EXPECT_EQ(loaded.GetPanelState(), "panel at write");

    // The pool's load reads the row as the performance itself; a row that is not there fails.
    Performance pooled(Context());
    // SetDatabaseRow tells Load which row to read, and the row id stays on the performance
    // afterwards.
    pooled.SetDatabaseRow(row);
    std::atomic<bool> cancel{false};
    EXPECT_EQ(pooled.Load(cancel, 0), PoolObject::Loaded);
    EXPECT_EQ(pooled.GetTempoParameter().GetIntValue(), 13000);
    EXPECT_EQ(pooled.GetDatabaseRowId(), row);
    Performance missing(Context());
    // A row id past those written here is not found, so Load reports Failed.
    missing.SetDatabaseRow(row + 100);
    EXPECT_EQ(missing.Load(cancel, 0), PoolObject::Failed);
    Performance fresh(Context());
    EXPECT_EQ(fresh.Load(cancel, 0), PoolObject::Loaded) << "without a row: the defaults";
}

TEST_F(PerformanceTest, ProgramsAreReloadedFromTheirRowsOrReportedMissing)
{
    // Two program rows; the later checks expect the stored "Piano" to have octave 1.
    const int64_t pianoRow = StoreProgram(Context(), "Piano", 1);
    const int64_t goneRow = StoreProgram(Context(), "Gone");
    ASSERT_GT(pianoRow, 0);
    ASSERT_GT(goneRow, 0);
    // The UUID is taken before the row is deleted, because the missing-program text names it.
    const Poco::UUID goneUuid = DatabaseObjectStore::GetInstance()->GetUuidForRowId(goneRow);

    // Stored with a copy of "Piano" edited since, an audio track, a program that was never stored and
    // a copy of a row that is deleted afterwards.
    int64_t performanceRow = 0;
    {
        Performance stored(Context());
        // InstrumentProgram(stored, i) gives the program of track i; track 0 is copied from the
        // Piano row and then edited.
        Program& piano = InstrumentProgram(stored, 0);
        ASSERT_TRUE(piano.CopyFromDatabase(pianoRow, ServerObject::directChangeMode));
        Rename(piano.GetNameParameter(), "Piano edited");
        Set(piano.GetOctave(), 3);
        Rename(InstrumentProgram(stored, 2).GetNameParameter(), "Never stored");
        Set(InstrumentProgram(stored, 2).GetOctave(), -2);
        ASSERT_TRUE(InstrumentProgram(stored, 3).CopyFromDatabase(goneRow, ServerObject::directChangeMode));
        // Track 1 becomes audio and has no program, so the program list skips it and gives track
        // indices 0, 2 and 3.
        Set(stored.GetTrackList().GetEntry(1)->GetTypeParameter(), DynamicTrack::audioType);
        // The performance is written inside the block and destroyed before "Gone" is deleted.
        performanceRow = stored.WriteToDatabase(0, nullptr);
        ASSERT_GT(performanceRow, 0);
    }
    // Deleting "Gone" leaves its copy on track 3 pointing at a row that no longer exists.
    ASSERT_TRUE(SoundLibrary::GetExistingInstance()->DeleteSounds({goneRow}, 1));

    Performance performance(Context());
    ASSERT_TRUE(performance.CopyFromDatabase(performanceRow, ServerObject::directChangeMode));
    const std::vector<Performance::TrackProgram> programs = [&]
    {
        // The programs are listed while holding the engine's edit lock.
        EngineContext::EditLock lock(*Context());
        return performance.GetInstrumentTrackPrograms();
    }();
    ASSERT_EQ(programs.size(), 3u);
    EXPECT_EQ(programs[0].trackIndex, 0);
    EXPECT_EQ(programs[1].trackIndex, 2);
    EXPECT_EQ(programs[2].trackIndex, 3);
    Program& piano = *programs[0].program;
    Program& loose = *programs[1].program;
    EXPECT_EQ(piano.GetCopiedFromDatabaseRowId(), pianoRow);

    std::vector<std::string> before, after;
    // Fills before and after with one name per program in track order. The edited Piano reloads
    // from its row in place. A program never stored shows the null UUID and a deleted one shows
    // its UUID, and both keep their content.
    performance.ReloadProgramsFromDatabase(&before, &after);
    EXPECT_EQ(before, (std::vector<std::string>{"Piano edited", "Never stored", "Gone"}));
    EXPECT_EQ(after, (std::vector<std::string>{
                         "Piano", "(!!! missing in database !!! UUID: " + Poco::UUID::null().toString() + ")",
                         "(!!! missing in database !!! UUID: " + goneUuid.toString() + ")"}));
    EXPECT_EQ(NameOf(piano), "Piano");
    EXPECT_EQ(piano.GetOctave().GetIntValue(), 1) << "the stored program, not the edit";
    EXPECT_EQ(&InstrumentProgram(performance, 0), &piano) << "reloaded in place";
    EXPECT_EQ(NameOf(loose), "Never stored") << "a program without a row stays as it is";
    EXPECT_EQ(loose.GetOctave().GetIntValue(), -2);
    EXPECT_EQ(NameOf(*programs[2].program), "Gone");
    // Only track 0's program was reloaded, so it alone got a begin and end call.
    EXPECT_EQ(product.updates, (std::vector<std::string>{"begin 0", "end 0"}));

    // Without lists the programs are reloaded all the same.
    Rename(piano.GetNameParameter(), "Again edited");
    // With null lists the programs are reloaded just the same.
    performance.ReloadProgramsFromDatabase(nullptr, nullptr);
    EXPECT_EQ(NameOf(piano), "Piano");
}

TEST_F(PerformanceTest, ProgramsBelowAskItsChordProcessorWhetherChordModeIsOn)
{
    Performance performance(Context());
    // The voice assignment finds the performance as its enclosing performance and asks it so.
    auto* source = dynamic_cast<ChordModeSource*>(performance.GetEnclosingPerformance());
    ASSERT_NE(source, nullptr);
    EXPECT_FALSE(source->IsChordModeOn());
    // Chord mode on the chord processor is seen at once through the ChordModeSource view.
    Set(performance.GetChordProcessor().GetChordModeParameter(), 1);
    EXPECT_TRUE(source->IsChordModeOn());
    Set(performance.GetChordProcessor().GetChordModeParameter(), 0);
    EXPECT_FALSE(source->IsChordModeOn());
}

//==============================================================================
TEST_F(PerformanceTest, EveryPortOfTheEngineHasAChannelThatNoEditAddsOrTakesAway)
{
    // Two inputs are added to the engine's mixer before the performance is built, so the
    // performance has one input channel per port.
    Mixer::AudioBusList<AudioInput, 4>& inputs = MixerSlotsOf(Context())->inputs;
    inputs.Add(std::make_unique<AudioInput>("In 1", "Input 1"));
    inputs.Add(std::make_unique<AudioInput>("In 2", "Input 2"));
    Performance performance(Context());

    EXPECT_EQ(ChildNames(performance.GetAudioInputs()), (std::vector<std::string>{"In 1", "In 2"}));
    EXPECT_EQ(ChildNames(performance.GetAudioOutputs()), (std::vector<std::string>{"Main"}));
    EXPECT_STREQ(performance.GetAudioOutputs().GetChildStorageTypeName(), "AudioOutputChannel");
    EXPECT_STREQ(performance.GetAudioInputs().GetChildStorageTypeName(), "AudioInputChannel");
    // The main output's insert effects and an input channel's live values both refer back to the
    // performance.
    EXPECT_EQ(
        performance.GetAudioOutputs().GetChannel(0)->GetPreFaderRack().GetInsertEffects().GetPerformance(),
        &performance);
    AudioBusChannel::AudioBusChannelChannelValues& values =
        performance.GetAudioInputs().GetChannel(1)->GetLiveValues();
    EXPECT_EQ(values.GetPerformanceData(), &performance);

    // Both channel lists are fixed to the engine's ports: creating gives 0, deleting fails in both
    // modes, and rearranging leaves the count.
    for (ServerObject* list : {static_cast<ServerObject*>(&performance.GetAudioInputs()),
                               static_cast<ServerObject*>(&performance.GetAudioOutputs())})
    {
        SCOPED_TRACE(list->GetName());
        const int32_t count = list->GetNumChildren();
        EXPECT_FALSE(list->HasDynamicChildren());
        EXPECT_FALSE(list->CanCreateChild());
        EXPECT_EQ(list->CreateChild(-1, 1, ServerObject::directChangeMode), 0);
        EXPECT_FALSE(list->DeleteChild(0, 1, ServerObject::directChangeMode));
        EXPECT_FALSE(list->DeleteChild(0, 1, ServerObject::undoableChangeMode));
        list->RearrangeChild({1, 0}, ServerObject::directChangeMode);
        EXPECT_EQ(list->GetNumChildren(), count);
    }
    // The rearrange request did not swap the inputs either.
    EXPECT_EQ(ChildNames(performance.GetAudioInputs()), (std::vector<std::string>{"In 1", "In 2"}));
}

TEST_F(PerformanceTest, StoredChannelsGoToThePortsOfTheirNamesAndTheOthersStartAfresh)
{
    Mixer::AudioBusList<AudioInput, 4>& inputs = MixerSlotsOf(Context())->inputs;
    inputs.Add(std::make_unique<AudioInput>("In 1", "Input 1"));
    inputs.Add(std::make_unique<AudioInput>("In 2", "Input 2"));
    Performance performance(Context());
    AudioInputChannel& first = *performance.GetAudioInputs().GetChannel(0);
    AudioInputChannel& second = *performance.GetAudioInputs().GetChannel(1);
    AudioOutputChannel& main = *performance.GetAudioOutputs().GetChannel(0);
    // Values set on the first input and the main output that the read must reset, because the
    // message holds nothing that reaches them.
    Set(first.GetUseGlobalMidiChannelParameter(), 1);
    Set(first.GetMidiChannelParameter(), 9);
    main.GetPostFaderRack().GetInsertEffects().SetNumChildren(2);
    Set(main.GetVolumeParameter(), -300);

    StoredPerformance message;
    // "in 2" in lower case still finds the port "In 2".
    ZelmProtocolMessage::AudioInputChannel& in2 = *message.add_audio_input_channel();
    in2.set_target_port_name("in 2");
    in2.set_midi_channel(5);
    // There is no port "Nowhere", so this channel is ignored.
    ZelmProtocolMessage::AudioInputChannel& nowhere = *message.add_audio_input_channel();
    nowhere.set_target_port_name("Nowhere");
    nowhere.set_midi_channel(12);
    // There is no port "Ghost" either; its -50 volume must not land on any channel.
    ZelmProtocolMessage::AudioOutputChannel& ghost = *message.add_audio_output_channel();
    ghost.set_target_port_name("Ghost");
    ghost.mutable_volume_db()->set_value(-50.0f);
    // "Master" is taken for the Main output; -6.0 dB reads as -60 tenths.
    ZelmProtocolMessage::AudioOutputChannel& master = *message.add_audio_output_channel();
    master.set_target_port_name("Master");
    master.mutable_volume_db()->set_value(-6.0f);
    ASSERT_TRUE(Read(performance, message));

    EXPECT_EQ(second.GetMidiChannelParameter().GetIntValue(), 5) << "names match whatever their case";
    EXPECT_EQ(second.GetUseGlobalMidiChannelParameter().GetIntValue(), 0);
    EXPECT_EQ(first.GetMidiChannelParameter().GetIntValue(), 0) << "an input not stored is reset";
    EXPECT_EQ(first.GetUseGlobalMidiChannelParameter().GetIntValue(), 0);
    EXPECT_EQ(main.GetVolumeParameter().GetIntValue(), -60) << "the main output answers to its alias";
    EXPECT_EQ(main.GetPostFaderRack().GetInsertEffects().GetNumChildren(), 0);
    EXPECT_STREQ(main.GetName(), "Main");
    EXPECT_EQ(ChildNames(performance.GetAudioInputs()), (std::vector<std::string>{"In 1", "In 2"}));

    // An output not stored is reset to its defaults.
    ASSERT_TRUE(Read(performance, StoredPerformance()));
    // An empty message resets the main volume to 0 and turns its global MIDI channel back on.
    EXPECT_EQ(main.GetVolumeParameter().GetIntValue(), 0);
    EXPECT_EQ(main.GetUseGlobalMidiChannelParameter().GetIntValue(), 1);
}

TEST_F(PerformanceTest, HostileStoredChannelsAreDroppedOrClamped)
{
    Performance performance(Context());
    AudioOutputChannel& main = *performance.GetAudioOutputs().GetChannel(0);
    StoredPerformance flood;
    // Two thousand output channels named with 5000 X's or "Ma\0in" with an embedded NUL, so none
    // matches Main. Two thousand inputs target "Main", but the engine has no input ports here.
    for (int32_t i = 0; i < 2000; ++i)
    {
        ZelmProtocolMessage::AudioOutputChannel& channel = *flood.add_audio_output_channel();
        channel.set_target_port_name(i % 2 == 0 ? std::string(5000, 'X') : std::string("Ma\0in", 5));
        channel.set_midi_channel(-7);
        flood.add_audio_input_channel()->set_target_port_name("Main");
    }
    // Only this last channel, named "MAIN", matches: MIDI channel 1 << 30 clamps to 15, a NaN
    // volume lands within -850 to 60, and three of twenty pre-fader effects are kept.
    ZelmProtocolMessage::AudioOutputChannel& last = *flood.add_audio_output_channel();
    last.set_target_port_name("MAIN");
    last.set_midi_channel(1 << 30);
    last.mutable_volume_db()->set_value(std::numeric_limits<float>::quiet_NaN());
    for (int32_t i = 0; i < 20; ++i)
        last.mutable_pre_fader_effect_rack()->add_effect();

    ASSERT_TRUE(Read(performance, flood));
    EXPECT_EQ(performance.GetAudioOutputs().GetNumChildren(), 1);
    EXPECT_EQ(performance.GetAudioInputs().GetNumChildren(), 0);
    EXPECT_EQ(main.GetMidiChannelParameter().GetIntValue(), 15);
    EXPECT_GE(main.GetVolumeParameter().GetIntValue(), -850);
    EXPECT_LE(main.GetVolumeParameter().GetIntValue(), 60);
    EXPECT_EQ(main.GetPreFaderRack().GetInsertEffects().GetNumChildren(), 3);
    // Writing again stores only the one Main channel.
    EXPECT_EQ(Stored(performance).audio_output_channel_size(), 1);
}

//==============================================================================
TEST_F(PerformanceTest, TracksSeeItsSlotItsStateAndItsQueuedWarnings)
{
    Performance performance(Context());
    // The performance seen through its TrackPerformance base, the interface its tracks use.
    TrackPerformance& asTrackSees = performance;
    performance.SetSlotNumber(1);
    EXPECT_EQ(asTrackSees.GetTransitionSlot(), 1);
    EXPECT_EQ(asTrackSees.GetPerformanceTransitionState(), ZqjStateMachine::idle);
    EXPECT_FALSE(asTrackSees.IsAnyTrackSoloed());

    // A sound that fails every block must not grow the queue without bound: the oldest go.
    const size_t extra = 3;
    // Pushes three warnings past the cap; the queue keeps the newest maxQueuedWarnings, so it
    // starts at "warning 3" and ends at "warning" plus maxQueuedWarnings + 2.
    for (size_t i = 0; i < Performance::maxQueuedWarnings + extra; ++i)
        asTrackSees.ReportResourceWarning("warning " + std::to_string(i));
    const std::vector<std::string> warnings = performance.TakeResourceWarnings();
    ASSERT_EQ(warnings.size(), Performance::maxQueuedWarnings);
    EXPECT_EQ(warnings.front(), "warning " + std::to_string(extra));
    EXPECT_EQ(warnings.back(), "warning " + std::to_string(Performance::maxQueuedWarnings + extra - 1));
    // Taking the warnings empties the queue, so a second take returns none.
    EXPECT_TRUE(performance.TakeResourceWarnings().empty());

    // Slots that hold no sounding track have nothing to collect.
    ASSERT_EQ(performance.GetTrackList().CreateChild(-1, 2, ServerObject::directChangeMode), 2);
    // Both new slots are off tracks, so collecting finds nothing and no track is soloed.
    performance.CollectReleasedSoundingData();
    EXPECT_FALSE(asTrackSees.IsAnyTrackSoloed());
}
