// The scale in a program voice's key pitch: the scale key that the system preferences make of the
// voice's key, and the scale it is read in (the system preferences', the performance's, the patch's
// own or the program's), with real scales stored in a sound library in a temporary root.

#include "Bank/Program/Voices/ProgramVoice.h"

#include "ObjectValueTesting.h"
#include "ParameterTesting.h"
#include "PatchTesting.h"
#include "PerformanceTesting.h"
#include "TempFolder.h"
#include "TestEngine.h"

#include "Bank/Performance/Performance.h"
#include "Bank/Program/DynamicProgramPatch.h"
#include "Bank/Program/PatchVoiceVector.h"
#include "Bank/Program/Program.h"
#include "Bank/Program/ProgramPatchBase.h"
#include "Bank/Program/VoiceModelBase.h"
#include "Bank/Scale.pb.h"
#include "Bank/Scales/Scale.h"
#include "Bank/Scales/ScaleAndKey.h"
#include "Bank/Scales/ScaleAndKeyList.h"
#include "Bank/System/SystemPreferences.h"
#include "Engine/EngineContext.h"
#include "Object/DatabaseObjectStore.h"
#include "Object/Storable/Uuid.h"
#include "Parameter/Descriptors/Voice/VoiceModelManager.h"
#include "Parameter/ObjectIndex.h"
#include "Parameter/Signal/ModulationSourceIds.h"
#include "SubRate/Components/PitchMod/VoicePitchMod.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Corvane;
using ObjectTesting::Set;

namespace
{

/** A patch whose model gives it a scale list of its own, with a modulatable selection. */
class OwnScalePatch : public ProgramPatchBase
{
public:
    // Builds the patch on its model and program, then hangs the scale list and the selection under
    // it as children; the selection can take modulations, and the voice reads it through those
    // modulations.
    OwnScalePatch(VoiceModelBase* model, Program* owningProgram)
        : ProgramPatchBase(model, owningProgram, true)
    {
        Initialise();
        AddChild(&scaleList);
        AddChild(&scaleSelection);
        scaleSelection.EnableModulation();
    }

    // The entries let go of their scales while the engine's scale pool still stands.
    ~OwnScalePatch() override
    {
        // Empties the selection's children before the list's entries, and both before the members
        // themselves are destroyed.
        scaleSelection.DeleteChild(0, scaleSelection.GetNumChildren(), directChangeMode);
        scaleList.DeleteChild(0, scaleList.GetNumChildren(), directChangeMode);
    }

    // Gives back the list and the selection while hasOwnScale is on, and an empty OwnScale while
    // it is off, so a test can flip one patch between having a scale and having none without
    // another model.
    OwnScale GetOwnScale() override
    {
        return hasOwnScale ? OwnScale{&scaleList, &scaleSelection} : OwnScale{};
    }

    ScaleAndKeyList scaleList{false};
    // The selection's value indexes the entries of scaleList: 0 is the first scale, 1 the second.
    ObjectIndex scaleSelection{"Scale", &scaleList};
    /** Off: the patch stands for a model whose patches have no scale of their own. */
    bool hasOwnScale = true;
};

// A voice model with type number 21 whose CreatePatch makes OwnScalePatch, so a program patch
// entry switched to this model holds a patch that the tests can downcast.
class OwnScaleVoiceModel : public VoiceModelBase
{
public:
    OwnScaleVoiceModel()
        : VoiceModelBase(Uuid::MakeFactorySynthEngineUuid(21), 1)
    {
    }

    int32_t GetTypeNumber() const override { return 21; }
    const char* GetName() const override { return "Own Scale"; }
    const char* GetDescription() const override { return "patches with a scale of their own"; }
    std::array<int32_t, 3> GetVoiceMemorySizes() const override { return {0, 0, 0}; }
    ProgramPatchBase* CreatePatch(Program* program) override { return new OwnScalePatch(this, program); }
    int32_t GetVoiceVectorCost() const override { return 1; }
    int32_t GetFixedSynthesisCost() const override { return 0; }
};

/** A product that offers "Convert Position", or not. */
class ScaleProduct : public ModelTesting::TestProduct
{
public:
    // The first test sets this before it builds each SystemPreferences, so the "Convert Position"
    // setting is present only in the cases that offer it.
    bool HasConvertPositionSetting() const override { return offersConvertPosition; }
    bool offersConvertPosition = false;
};

// Each scale tells where it was read: its own whole number, plus the key / 128.
constexpr float globalScale = 1.0f;
// The whole numbers differ, so an offset's integer part names the scale that was read and its
// fraction the key; for example, programScale read at key 60 gives 4 + 60/128 = 4.46875.
constexpr float patchScale = 2.0f;
constexpr float secondPatchScale = 3.0f;
constexpr float programScale = 4.0f;
constexpr float secondProgramScale = 5.0f;
constexpr float performanceScale = 6.0f;
constexpr float secondPerformanceScale = 7.0f;
constexpr float otherPerformanceScale = 8.0f;
/** No scale at all: the offset is 0. */
constexpr float noScale = 0.0f;

// Gives 0 for noScale whatever the key, which is what a voice with no scale is expected to report.
float Offset(float scale, int32_t key)
{
    return scale == noScale ? 0.0f : scale + static_cast<float>(key) / 128.0f;
}

/** A performance whose first track plays a program with one own-scale patch, and a voice of that
    patch in lane 1 of a voice vector.
*/
struct PlayedPerformance
{
    // performance is declared before program, so it is built first and InstrumentProgram can hand
    // back a reference to its first track's program.
    PlayedPerformance(EngineContext* context, int32_t modelIndex)
        : performance(context)
        , program(PerformanceTesting::InstrumentProgram(performance, 0))
    {
        // Appends one patch entry; switching its type to the model index then gives the entry an
        // OwnScalePatch from OwnScaleVoiceModel::CreatePatch.
        program.GetPatches().CreateChild(-1, 1, ServerObject::directChangeMode);
        Set(program.GetPatches().GetEntry(0)->GetTypeParameter(), modelIndex);
        // dynamic_cast gives null if the entry's patch came from another model.
        patch = dynamic_cast<OwnScalePatch*>(program.GetPatches().GetEntry(0)->GetPatch());
        voice.patch = patch;
        // Lane 1 is the lane whose noteNumbers, keyPitch and currentPitch entries the tests read.
        vector.PlaceVoice(voice, 1);
    }

    Performance performance;
    Program& program;
    OwnScalePatch* patch = nullptr;
    PatchVoiceVector vector;
    ProgramVoice voice;
};

/** A program with one own-scale patch on a track of a performance, on an engine over a sound
    library, the patch's pitch section, and a voice of the patch in lane 1 of a voice vector. The
    program, the patch and the performance have two scales each to choose from; "Use Performance
    Scale" is off.
*/
class ProgramVoiceScaleTest : public ::testing::Test
{
protected:
    // Members come up in declaration order: the temporary folder, the library cleanup and the
    // product before the engine rooted in the folder, and the engine before the played performance
    // built on its context.
    ProgramVoiceScaleTest()
    {
        // The pitch section is made from the played patch, so GetKeyPitch and StartVoice read that
        // patch's slope and the voice's scale.
        pitch = std::make_unique<VoicePitchMod>(patch, 138.0f, false, "Pitch");

        // Each list gets two scales, so a selection of 1, set directly or by modulation, shows as
        // the second scale number.
        Choose(program->GetScaleList(), {programScale, secondProgramScale});
        Choose(patch->scaleList, {patchScale, secondPatchScale});
        Choose(performance.GetScaleList(), {performanceScale, secondPerformanceScale});
        // The selections moved along with the entries added before them.
        Set(program->GetScale(), 0);
        Set(patch->scaleSelection, 0);
        Set(performance.GetScaleParameter(), 0);
    }

    /** Fills the list with stored scales of the given numbers. */
    void Choose(ScaleAndKeyList& list, const std::vector<float>& scales)
    {
        // Resizes the list to exactly the given count, so an empty vector leaves an empty list,
        // and a shorter one drops the entries from an earlier call.
        list.SetNumChildren(static_cast<int32_t>(scales.size()));
        for (size_t i = 0; i < scales.size(); ++i)
        {
            // Every scale number is stored as a new row, so each entry points at its own UUID even
            // when a number repeats.
            auto& entry = *static_cast<ScaleAndKey*>(list.GetChild(static_cast<int32_t>(i)));
            Value scaleId;
            scaleId.SetUuid(Store(scales[i]));
            entry.GetScaleIdParameter().SetValue(scaleId, ServerObject::directChangeMode);
            // Checks that the new id resolves to a scale before any offset is read; a failed
            // ASSERT returns from this helper only.
            ASSERT_NE(entry.GetResolvedScale(), nullptr) << scales[i];
        }
    }

    /** An arbitrary scale of the number, written as a row of its own; its UUID. */
    Poco::UUID Store(float scaleNumber)
    {
        // The scale's 128 pitch offsets, one per MIDI key, are Offset(scaleNumber, key), so
        // reading key k gives back scaleNumber + k/128.
        ZelmProtocolMessage::Scale message;
        for (int32_t key = 0; key < 128; ++key)
            message.mutable_arbitrary()->add_pitch_offset(Offset(scaleNumber, key));
        Scale scale(nullptr);
        scale.ReadFromMessage(message);
        // The written row's id is turned into the UUID that a scale entry stores.
        const int64_t row = scale.WriteToDatabase(0, nullptr);
        return DatabaseObjectStore::GetInstance()->GetUuidForRowId(row);
    }

    /** The system preferences' setting of the name. */
    static ServerObject& Setting(SystemPreferences& preferences, const char* name)
    {
        // Looks the setting up by its name among the preferences' children; the returned reference
        // relies on the name being found.
        return *dynamic_cast<ServerObject*>(preferences.FindChild(name));
    }

    ObjectTesting::TempFolder folder;
    PerformanceTesting::LibraryCleanup cleanup;
    ScaleProduct product;
    PatchTesting::ScopedVoiceModel<OwnScaleVoiceModel> models;
    // Built from the temporary folder's path, so the scales that Store writes land in a library
    // under that root.
    std::unique_ptr<EngineTesting::TestEngine> engine =
        std::make_unique<EngineTesting::TestEngine>(folder.path.string());
    // The played performance runs on the engine's context, and its patch entry uses the model that
    // ScopedVoiceModel registered.
    PlayedPerformance played{engine->GetContextPointer(), models.model.GetIndex()};
    Performance& performance = played.performance;
    Program* program = &played.program;
    OwnScalePatch* patch = played.patch;
    std::unique_ptr<VoicePitchMod> pitch;
    PatchVoiceVector& vector = played.vector;
    ProgramVoice& voice = played.voice;
};

} // namespace

//==============================================================================
TEST_F(ProgramVoiceScaleTest, TheScaleKeyTakesOffTheTranspositionsTheSettingsNameAndStaysAMidiKey)
{
    // How the product treats the keyboard transposition: the setting missing, set to Pre (0) or
    // set to Post (1).
    enum class Convert
    {
        notOffered,
        pre,
        post
    };
    struct Case
    {
        const char* name;
        int32_t slope;
        int32_t note;
        int32_t octaveShift, transpose; // the system preferences'
        Convert convert;
        bool transposesScale;
        int32_t programOctave, programTranspose, patchTranspose;
        bool globalScale, patchHasScale;
        float scale;
        int32_t scaleKey;
    };
    // Worked keys: 60 with Octave Shift 1 and Transpose 2 gives 60 - 12 - 2 = 46; with Transpose
    // the Scale, program octave 1, program transpose 3 and patch transpose 5 it gives 60 - 12 - 3
    // - 5 = 40; 72 with Octave Shift -1, Transpose 1 and patch transpose 2 gives 72 + 12 - 1 - 2 =
    // 81; keys pushed past 0 or 127 stop there.
    const Case cases[] = {
        {"the program's scale at the key", 100, 60, 0, 0, Convert::notOffered, false, 0, 0, 0, false, false,
         programScale, 60},
        {"the patch's own scale before the program's", 100, 60, 0, 0, Convert::notOffered, false, 0, 0, 0,
         false, true, patchScale, 60},
        {"the global scale before the patch's", 100, 60, 0, 0, Convert::notOffered, false, 0, 0, 0, true,
         true, globalScale, 60},
        {"the key is the floor of the sloped note", 150, 61, 0, 0, Convert::notOffered, false, 0, 0, 0, false,
         false, programScale, 61},
        {"the keyboard transposition comes off where Convert Position is not offered", 100, 60, 1, 2,
         Convert::notOffered, false, 0, 0, 0, false, false, programScale, 46},
        {"and where it is Post", 100, 60, 1, 2, Convert::post, false, 0, 0, 0, false, true, patchScale, 46},
        {"but not where it is Pre", 100, 60, 1, 2, Convert::pre, false, 0, 0, 0, true, false, globalScale,
         60},
        {"program and patch transposition stay Within Scale", 100, 60, 0, 0, Convert::notOffered, false, 1, 3,
         5, false, false, programScale, 60},
        {"and come off where they Transpose the Scale", 100, 60, 0, 0, Convert::notOffered, true, 1, 3, 5,
         false, false, programScale, 40},
        {"both come off together", 100, 72, -1, 1, Convert::post, true, 0, 0, 2, true, false, globalScale,
         81},
        {"key 0 pushed below stays at 0", 100, 0, 2, 12, Convert::notOffered, true, 4, 12, 60, false, true,
         patchScale, 0},
        {"key 127 pushed above stays at 127", 100, 127, -2, -12, Convert::notOffered, true, -4, -12, -60,
         true, false, globalScale, 127},
        {"a key that the program alone pushes above", 100, 127, 0, 0, Convert::pre, true, -4, 0, 0, false,
         false, programScale, 127},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set before the preferences object is built, so that object sees whether Convert Position
        // is offered.
        product.offersConvertPosition = c.convert != Convert::notOffered;
        // Each case builds fresh system preferences on the engine's context and writes its
        // settings into them.
        SystemPreferences preferences(engine->GetContextPointer());
        {
            EngineContext::EditLock lock(*engine->GetContextPointer());
            // Each setting is written under the engine's edit lock; every case writes every
            // setting, so nothing carries over from the case before.
            Set(Setting(preferences, "Use Global Scale"), c.globalScale ? 1 : 0);
            Choose(dynamic_cast<ScaleAndKeyList&>(Setting(preferences, "Scale List")), {globalScale});
            Set(Setting(preferences, "Octave Shift"), c.octaveShift);
            Set(Setting(preferences, "Transpose"), c.transpose);
            // Left unwritten where the product does not offer the setting.
            if (c.convert != Convert::notOffered)
                Set(Setting(preferences, "Convert Position"), c.convert == Convert::post ? 1 : 0);
            Set(Setting(preferences, "Patch/Prog/Perf Transpose"), c.transposesScale ? 1 : 0);
        }
        // Confirms that negative shifts such as -2 and -12 were kept as given and not limited on
        // the way in.
        ASSERT_EQ(Setting(preferences, "Octave Shift").GetValue().ToInt(), c.octaveShift);
        ASSERT_EQ(Setting(preferences, "Transpose").GetValue().ToInt(), c.transpose);
        // Program and patch transpositions, the patch's own scale and the slope are written
        // outside the lock, on the fixture's objects.
        Set(program->GetOctave(), c.programOctave);
        Set(program->GetTranspose(), c.programTranspose);
        Set(patch->GetTranspose(), c.patchTranspose);
        patch->hasOwnScale = c.patchHasScale;
        Set(pitch->GetSlopeParameter(), c.slope);

        // A slope of 100 leaves the note as it is; 150 with note 61 gives 0.5 * 1 + 61 = 61.5.
        const float sloped =
            (static_cast<float>(c.slope) * 0.01f - 1.0f) * (static_cast<float>(c.note) - 60.0f) +
            static_cast<float>(c.note);
        // The int cast truncates 61.5 to 61, which is the "floor of the sloped note" case;
        // truncation equals the floor here because every sloped value is positive.
        EXPECT_FLOAT_EQ(voice.GetScaleOffset(static_cast<int32_t>(sloped)), Offset(c.scale, c.scaleKey));
        EXPECT_FLOAT_EQ(pitch->GetKeyPitch(voice, c.note), sloped + Offset(c.scale, c.scaleKey))
            << "the key pitch is the sloped note and the offset";
    }
}

TEST_F(ProgramVoiceScaleTest, ThePatchsSelectionIsTakenWithItsModulationsForTheVoice)
{
    patch->hasOwnScale = true;
    // A constant-maximum source with amount 1 lifts the selection by one for the voices of the
    // vector.
    ParameterTesting::ParameterFixture::AddModulation(patch->scaleSelection, ModulationSourceIds::constantMax,
                                                      1);
    // The stored selection stays 0; only the value modulated for the vector's lane is 1.
    ASSERT_EQ(patch->scaleSelection.GetIntValue(), 0);
    ASSERT_EQ(patch->scaleSelection.GetModulatedValues(&vector)[0], 1)
        << "the modulation picks the second scale";

    // Reads the second patch scale, so the voice takes the selection as modulated, not as stored.
    EXPECT_FLOAT_EQ(voice.GetScaleOffset(64), Offset(secondPatchScale, 64));

    // The program's selection is its own: without the patch's scale the program's first plays.
    patch->hasOwnScale = false;
    EXPECT_FLOAT_EQ(voice.GetScaleOffset(64), Offset(programScale, 64));
}

TEST_F(ProgramVoiceScaleTest, WithoutSystemPreferencesTheKeyIsTheScaleKeyAndWithoutAProgramThereIsNoScale)
{
    // With no preferences source, program octave 2 is not taken off: key 50 reads the scale at 50.
    engine->GetContext().SetSystemPreferencesSource(nullptr);
    patch->hasOwnScale = false;
    Set(program->GetOctave(), 2);
    EXPECT_FLOAT_EQ(voice.GetScaleOffset(50), Offset(programScale, 50));
    // Keys out of the MIDI range are held at the ends: -3 reads key 0 and 200 reads key 127.
    EXPECT_FLOAT_EQ(voice.GetScaleOffset(-3), Offset(programScale, 0));
    EXPECT_FLOAT_EQ(voice.GetScaleOffset(200), Offset(programScale, 127));
    // Gives the engine its preferences back for the rest of the test.
    engine->GetContext().SetSystemPreferencesSource(&engine->preferences);

    // A voice with no patch, and so no program, reports an offset of 0 for any key.
    ProgramVoice loose;
    EXPECT_EQ(loose.GetScaleOffset(60), 0.0f);
}

TEST_F(ProgramVoiceScaleTest,
       ThePerformancesScaleComesAfterTheGlobalOneAndBeforeThePatchsAndTheProgramsEvenWhenItGivesNothing)
{
    // pastTheEnd writes index 2 straight into a selection over two entries.
    enum class Selection
    {
        first,
        second,
        modulatedToSecond,
        pastTheEnd
    };
    struct Case
    {
        const char* name;
        bool globalScale, performanceScale;
        bool emptyList;
        Selection selection;
        bool patchHasScale;
        float scale;
    };
    // Order read from the cases: the global scale first, then the performance's while it is
    // switched on, then the patch's own, then the program's; a switched-on performance scale with
    // an empty list or an out-of-range selection gives no scale rather than falling through.
    const Case cases[] = {
        {"both off: the program's", false, false, false, Selection::first, false, programScale},
        {"both off: the patch's own", false, false, false, Selection::first, true, patchScale},
        {"the performance's before the program's", false, true, false, Selection::first, false,
         performanceScale},
        {"and before the patch's own", false, true, false, Selection::first, true, performanceScale},
        {"the entry it selects", false, true, false, Selection::second, true, secondPerformanceScale},
        {"its selection as modulated for the voice", false, true, false, Selection::modulatedToSecond, true,
         secondPerformanceScale},
        {"the global before the performance's", true, true, false, Selection::second, true, globalScale},
        {"the global with the performance's off", true, false, false, Selection::first, false, globalScale},
        {"an empty list gives nothing, not the patch's own", false, true, true, Selection::first, true,
         noScale},
        {"nor the program's", false, true, true, Selection::first, false, noScale},
        {"a selection past the end gives nothing, not the patch's own", false, true, false,
         Selection::pastTheEnd, true, noScale},
        {"nor the program's", false, true, false, Selection::pastTheEnd, false, noScale},
        {"switched off, an empty list is passed over", false, false, true, Selection::first, true,
         patchScale},
        {"the global over an empty list", true, true, true, Selection::first, false, globalScale},
    };
    // The same selection object serves every case; each case resets it.
    ObjectIndex& selection = performance.GetScaleParameter();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SystemPreferences preferences(engine->GetContextPointer());
        {
            EngineContext::EditLock lock(*engine->GetContextPointer());
            Set(Setting(preferences, "Use Global Scale"), c.globalScale ? 1 : 0);
            Choose(dynamic_cast<ScaleAndKeyList&>(Setting(preferences, "Scale List")), {globalScale});
        }
        Choose(performance.GetScaleList(),
               c.emptyList ? std::vector<float>{}
                           : std::vector<float>{performanceScale, secondPerformanceScale});
        // Drops the selection's children, so a modulation that an earlier case added does not
        // carry into this case.
        selection.SetNumChildren(0);
        Set(selection, c.selection == Selection::second ? 1 : 0);
        if (c.selection == Selection::modulatedToSecond)
        {
            ParameterTesting::ParameterFixture::AddModulation(selection, ModulationSourceIds::constantMax, 1);
            ASSERT_EQ(selection.GetModulatedValues(&vector)[0], 1) << "the modulation picks the second scale";
        }
        // As the voices may find it between the two steps of an edit that removes the selected entry.
        if (c.selection == Selection::pastTheEnd)
            selection.SetValueDirect(Value(2), ServerObject::directChangeMode);
        // The use switch is written last, after the list and selection are in place.
        Set(performance.GetUseScaleParameter(), c.performanceScale ? 1 : 0);
        patch->hasOwnScale = c.patchHasScale;

        EXPECT_FLOAT_EQ(voice.GetScaleOffset(64), Offset(c.scale, 64));
        // With no slope set, the key pitch is the note 64 plus the offset, including 64 + 0 where
        // no scale is given.
        EXPECT_FLOAT_EQ(pitch->GetKeyPitch(voice, 64), 64.0f + Offset(c.scale, 64));
    }
}

TEST_F(ProgramVoiceScaleTest, DuringATransitionTheVoicesOfEachPerformanceTakeItsOwnScale)
{
    // A second performance on the same engine and model; its program and performance each have a
    // single scale, different from every scale of the fixture's performance.
    PlayedPerformance other{engine->GetContextPointer(), models.model.GetIndex()};
    Choose(other.program.GetScaleList(), {secondProgramScale});
    Choose(other.performance.GetScaleList(), {otherPerformanceScale});
    other.patch->hasOwnScale = false;
    patch->hasOwnScale = false;

    // As the transition manager moves from this performance to the other: this one waits for its
    // notes in slot 0 while the other plays in slot 1.
    performance.AttachToEngine(0, true);
    // Moves this performance's state past active while it stays attached in slot 0.
    performance.EndActive();
    other.performance.AttachToEngine(1, true);
    // The cases below rely on one performance leaving and the other being active at the same time.
    ASSERT_GT(performance.GetState(), ZqjStateMachine::active);
    ASSERT_EQ(other.performance.GetState(), ZqjStateMachine::active);

    struct Case
    {
        const char* name;
        bool leaving, entering; // "Use Performance Scale" of each
        float leavingScale, enteringScale;
    };
    const Case cases[] = {
        {"each its own performance's", true, true, performanceScale, otherPerformanceScale},
        {"the leaving one's program's, not the entering one's", false, true, programScale,
         otherPerformanceScale},
        {"the entering one's program's, not the leaving one's", true, false, performanceScale,
         secondProgramScale},
    };
    // Only the two use switches change between cases; each voice must read its own performance's
    // list, or fall back to its own program's.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Set(performance.GetUseScaleParameter(), c.leaving ? 1 : 0);
        Set(other.performance.GetUseScaleParameter(), c.entering ? 1 : 0);
        EXPECT_FLOAT_EQ(voice.GetScaleOffset(64), Offset(c.leavingScale, 64));
        EXPECT_FLOAT_EQ(other.voice.GetScaleOffset(64), Offset(c.enteringScale, 64));
    }

    // Detaches both performances and waits for the engine's tasks, so none are left running when
    // the fixture is torn down.
    other.performance.DetachFromEngine();
    performance.DetachFromEngine();
    engine->tasks.WaitUntilIdle();
}

TEST_F(ProgramVoiceScaleTest, AScaleChangeWhileAVoiceSoundsReachesTheKeyPitchesOfTheNextBlock)
{
    SystemPreferences preferences(engine->GetContextPointer());
    patch->hasOwnScale = false;
    // Stored once before the cases; it has the same number as the second performance scale but a
    // UUID of its own.
    const Poco::UUID replacement = Store(secondPerformanceScale);
    struct Case
    {
        const char* name;
        bool performanceScaleOn;
        std::function<void()> change;
        float before, after;
    };
    const Case cases[] = {
        {"the program's selection", false, [&] { Set(program->GetScale(), 1); }, programScale,
         secondProgramScale},
        {"the performance's selection", true, [&] { Set(performance.GetScaleParameter(), 1); },
         performanceScale, secondPerformanceScale},
        {"the performance's scale switched on", false, [&] { Set(performance.GetUseScaleParameter(), 1); },
         programScale, performanceScale},
        {"the performance's scale switched off", true, [&] { Set(performance.GetUseScaleParameter(), 0); },
         performanceScale, programScale},
        {"the performance's selected entry given another scale", true,
         [&]
         {
             Value scaleId;
             scaleId.SetUuid(replacement);
             static_cast<ScaleAndKey*>(performance.GetScaleList().GetChild(0))
                 ->GetScaleIdParameter()
                 .SetValue(scaleId, ServerObject::directChangeMode);
         },
         performanceScale, secondPerformanceScale},
        {"the performance's list emptied", true, [&] { performance.GetScaleList().SetNumChildren(0); },
         performanceScale, noScale},
    };
    // Lane mask passed to ComputePitchMasked for each block.
    const IntLanes firstLane{0, -1, 0, 0};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Rebuilds the list and resets both selections and the switch, which undoes the previous
        // case's change, such as a replaced entry or an emptied list.
        Choose(performance.GetScaleList(), {performanceScale, secondPerformanceScale});
        Set(performance.GetScaleParameter(), 0);
        Set(performance.GetUseScaleParameter(), c.performanceScaleOn ? 1 : 0);
        Set(program->GetScale(), 0);
        vector.noteNumbers[1] = 60;
        VoicePitchState state;
        // Starting the voice fills in both its key pitch and its current pitch from the scale in
        // force.
        pitch->StartVoice(voice, state);
        ASSERT_FLOAT_EQ(state.keyPitch[1], 60.0f + Offset(c.before, 60));
        ASSERT_FLOAT_EQ(state.currentPitch[1], 60.0f + Offset(c.before, 60));

        {
            EngineContext::EditLock lock(*engine->GetContextPointer());
            // The change runs under the edit lock, as an edit made while the voice sounds.
            c.change();
        }

        // The next block: the voice keeps the pitch it started with, as long as it plays its note.
        pitch->ComputePitchMasked(&vector, state, firstLane);
        EXPECT_FLOAT_EQ(state.currentPitch[1], 60.0f + Offset(c.before, 60));

        // A voice that starts in it plays the new scale, and so does the sounding voice's next note.
        ProgramVoice next;
        next.patch = patch;
        // The new voice takes lane 2 so that it does not disturb lane 1.
        vector.PlaceVoice(next, 2);
        vector.noteNumbers[2] = 60;
        pitch->StartVoice(next, state);
        EXPECT_FLOAT_EQ(state.currentPitch[2], 60.0f + Offset(c.after, 60));
        // next is destroyed at the end of the iteration, so it is taken out of the vector first.
        vector.RemoveVoice(next);

        vector.noteNumbers[1] = 62;
        // Key pitch is worked out again only for the new note 62, and that note reads the changed
        // scale.
        pitch->UpdateKeyPitch(voice, state);
        pitch->ComputePitchMasked(&vector, state, firstLane);
        EXPECT_FLOAT_EQ(state.currentPitch[1], 62.0f + Offset(c.after, 62));
    }
}
