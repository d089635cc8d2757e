/*
 * Checks the process-wide synthesizer capacity limits. Single setters clamp negative counts to
 * zero, while a Configuration of every figure is validated as a whole, each failed check writing
 * one error line to standard error. Install takes a configuration only if it validates, copying
 * every field and deriving the track total and a note limit; a refused one changes nothing.
 * Because the figures are shared by the whole process, each test here puts the defaults back.
 */
#include "Parameter/Descriptors/Voice/SynthLimits.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace Corvane;

TEST(SynthLimits, DefaultsUntilTheModelSetsItsOwnAndNoNegativeCounts)
{
    // Holds only because each test here restores the defaults when done.
    EXPECT_EQ(SynthLimits::GetMaxNumVoices(), 96);
    EXPECT_EQ(SynthLimits::GetMaxNumStreamingBuffers(), 96);

    // Negative counts are clamped to 0, not refused.
    SynthLimits::SetMaxNumVoices(-8);
    SynthLimits::SetMaxNumStreamingBuffers(-1);
    EXPECT_EQ(SynthLimits::GetMaxNumVoices(), 0);
    EXPECT_EQ(SynthLimits::GetMaxNumStreamingBuffers(), 0);

    SynthLimits::SetMaxNumVoices(128);
    SynthLimits::SetMaxNumStreamingBuffers(256);
    EXPECT_EQ(SynthLimits::GetMaxNumVoices(), 128);
    EXPECT_EQ(SynthLimits::GetMaxNumStreamingBuffers(), 256);

    // Only these two figures changed, so resetting them restores the defaults.
    SynthLimits::SetMaxNumVoices(96);
    SynthLimits::SetMaxNumStreamingBuffers(96);
}

namespace
{

using Configuration = SynthLimits::Configuration;

/** The lines Validate wrote to the standard error stream, and its answer. */
struct Validation
{
    bool valid;
    std::vector<std::string> lines;
};

// Capture starts before the call so every line Validate writes is collected, then the text is
// split at newlines.
Validation Validate(const Configuration& configuration)
{
    testing::internal::CaptureStderr();
    const bool valid = configuration.Validate();
    std::istringstream output(testing::internal::GetCapturedStderr());
    Validation result{valid, {}};
    for (std::string line; std::getline(output, line);)
        result.lines.push_back(line);
    return result;
}

std::string Line(const std::string& message)
{
    // Every error line starts with this prefix and then names the failed check.
    return "Error: SynthLimits::Configuration::Validate(): " + message;
}

/** Every getter, in field order. */
std::vector<double> Installed()
{
    // Converted to double so the float program volume sits in one vector with the counts and
    // compares in a single check.
    return {double(SynthLimits::GetNominalMaxInstrumentTracks()),
            double(SynthLimits::GetNominalMaxAuxTracks()),
            double(SynthLimits::GetNominalMaxTracks()),
            double(SynthLimits::GetMaxNumVoices()),
            double(SynthLimits::GetMaxNumPatchesPerProgram()),
            double(SynthLimits::GetMaxNumPatchesPerPerformance()),
            double(SynthLimits::GetMaxNumInsertEffectsPerRack()),
            double(SynthLimits::GetMaxNumPerformanceEffects()),
            double(SynthLimits::GetMaxNumStreamingBuffers()),
            double(SynthLimits::GetMaxNumNotes()),
            double(SynthLimits::GetNumVoicesPerNote()),
            double(SynthLimits::GetMaxProgramVolume())};
}

// The limits are process-wide: every test leaves the defaults installed.
class CapacityTest : public testing::Test
{
protected:
    // Runs after every test, even a failing one, so the next test starts from the defaults.
    void TearDown() override
    {
        testing::internal::CaptureStderr();
        SynthLimits::Install(Configuration());
        // Installing the defaults must print nothing, so the defaults themselves pass validation.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
};

} // namespace

TEST_F(CapacityTest, DefaultsValidateSilentlyAndAreInstalledFromTheStart)
{
    const Validation validation = Validate(Configuration());
    EXPECT_TRUE(validation.valid);
    EXPECT_TRUE(validation.lines.empty());
    // The third figure, 5, is the track total of 4 instrument tracks plus 1 aux; the 96 notes
    // match the 96 voices.
    EXPECT_EQ(Installed(), (std::vector<double>{4, 1, 5, 96, 1, 4, 3, 14, 96, 96, 3, 0.0}));
}

TEST_F(CapacityTest, EveryFailedCheckWritesItsLineInOrder)
{
    struct Case
    {
        const char* name;
        // A plain function pointer, which each captureless lambda below converts to.
        void (*change)(Configuration&);
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"AtEveryBound",
         [](Configuration& c)
         {
             // Each bound is inclusive: these highest accepted figures, with 16 plus 2 tracks
             // making 18, write nothing.
             c.nominalMaxInstrumentTracks = 16;
             c.nominalMaxAuxTracks = 2;
             c.maxNumVoices = 128;
             c.maxNumPatchesPerProgram = 10;
             c.maxNumPatchesPerPerformance = 160;
             c.maxNumInsertEffectsPerRack = 4;
             c.maxNumPerformanceEffects = 68;
             c.maxNumStreamingBuffers = 256;
         },
         {}},
        {"NoLowerBounds",
         [](Configuration& c)
         {
             // The checks here test only upper bounds and lane division: zeros and negatives pass,
             // -4 voices divides into lanes, and the note, voices-per-note and volume figures are
             // not checked.
             c.nominalMaxInstrumentTracks = -5;
             c.maxNumVoices = -4;
             c.maxNumPatchesPerPerformance = 0;
             c.maxNumStreamingBuffers = -1;
             c.maxNumNotes = -9;
             c.numVoicesPerNote = 1000;
             c.maxProgramVolume = 99.0f;
         },
         {}},
        // 17 with the one default aux track still makes 18 tracks in all.
        {"TooManyInstrumentTracks",
         [](Configuration& c) { c.nominalMaxInstrumentTracks = 17; },
         {Line("nominalMaxInstrumentTracks > UpperBounds::NumInstrumentTracks")}},
        {"TooManyInstrumentTracksAndTooManyInAll",
         [](Configuration& c) { c.nominalMaxInstrumentTracks = 18; },
         {Line("nominalMaxInstrumentTracks > UpperBounds::NumInstrumentTracks"),
          Line("nominalMaxInstrumentTracks + nominalMaxAuxTracks > UpperBounds::NumPerformanceTracks")}},
        {"ThreeAuxTracksBesideSixteen",
         [](Configuration& c)
         {
             c.nominalMaxInstrumentTracks = 16;
             c.nominalMaxAuxTracks = 3;
         },
         {Line("nominalMaxInstrumentTracks + nominalMaxAuxTracks > UpperBounds::NumPerformanceTracks")}},
        {"VoicesNeitherLanesNorBounded",
         [](Configuration& c) { c.maxNumVoices = 130; },
         {Line("maxNumVoices isn't divisible by VoiceVector::NumVoiceLanes"),
          Line("maxNumVoices > UpperBounds::NumVoices")}},
        {"NegativeVoicesNotInLanes",
         [](Configuration& c) { c.maxNumVoices = -6; },
         {Line("maxNumVoices isn't divisible by VoiceVector::NumVoiceLanes")}},
        {"PatchesPerProgram",
         [](Configuration& c) { c.maxNumPatchesPerProgram = 11; },
         {Line("maxNumPatchesPerProgram > UpperBounds::NumPatchesPerProgram")}},
        {"PatchesForBothTransitionSlots",
         [](Configuration& c) { c.maxNumPatchesPerPerformance = 161; },
         {Line("maxNumPatchesPerPerformance * NumZqjPerformances > UpperBounds::NumPatchSlots")}},
        {"PatchesThatWouldWrapWhenDoubled",
         [](Configuration& c) { c.maxNumPatchesPerPerformance = 0x7FFFFFFF; },
         {Line("maxNumPatchesPerPerformance * NumZqjPerformances > UpperBounds::NumPatchSlots")}},
        {"TracksThatWouldWrapWhenAdded",
         [](Configuration& c)
         {
             // 16 plus 0x7FFFFFFF would wrap an int32_t, like the doubled patch count above, yet
             // both are still rejected.
             c.nominalMaxInstrumentTracks = 16;
             c.nominalMaxAuxTracks = 0x7FFFFFFF;
         },
         {Line("nominalMaxInstrumentTracks + nominalMaxAuxTracks > UpperBounds::NumPerformanceTracks")}},
        {"InsertEffects",
         [](Configuration& c) { c.maxNumInsertEffectsPerRack = 5; },
         {Line("maxNumInsertEffectsPerRack > UpperBounds::NumInsertEffectsPerRack")}},
        {"PerformanceEffects",
         [](Configuration& c) { c.maxNumPerformanceEffects = 69; },
         {Line("maxNumPerformanceEffects > UpperBounds::NumPerformanceEffects")}},
        {"StreamingBuffers",
         [](Configuration& c) { c.maxNumStreamingBuffers = 257; },
         {Line("maxNumStreamingBuffers > UpperBounds::NumStreamingBuffers")}},
        {"EveryCheckAtOnce",
         [](Configuration& c)
         {
             // Every check fails here; lines come in a fixed order, one per failed check, with the
             // sum line right after the instrument line and the two voice lines together.
             c.nominalMaxInstrumentTracks = 17;
             c.nominalMaxAuxTracks = 2;
             c.maxNumVoices = 131;
             c.maxNumPatchesPerProgram = 11;
             c.maxNumPatchesPerPerformance = 161;
             c.maxNumInsertEffectsPerRack = 5;
             c.maxNumPerformanceEffects = 69;
             c.maxNumStreamingBuffers = 257;
         },
         {Line("nominalMaxInstrumentTracks > UpperBounds::NumInstrumentTracks"),
          Line("nominalMaxInstrumentTracks + nominalMaxAuxTracks > UpperBounds::NumPerformanceTracks"),
          Line("maxNumVoices isn't divisible by VoiceVector::NumVoiceLanes"),
          Line("maxNumVoices > UpperBounds::NumVoices"),
          Line("maxNumPatchesPerProgram > UpperBounds::NumPatchesPerProgram"),
          Line("maxNumPatchesPerPerformance * NumZqjPerformances > UpperBounds::NumPatchSlots"),
          Line("maxNumInsertEffectsPerRack > UpperBounds::NumInsertEffectsPerRack"),
          Line("maxNumPerformanceEffects > UpperBounds::NumPerformanceEffects"),
          Line("maxNumStreamingBuffers > UpperBounds::NumStreamingBuffers")}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Configuration configuration;
        c.change(configuration);
        const Validation validation = Validate(configuration);
        // Validate answers true exactly when it wrote no line.
        EXPECT_EQ(validation.valid, c.lines.empty());
        EXPECT_EQ(validation.lines, c.lines);
    }
}

TEST_F(CapacityTest, InstallTakesAValidConfigurationWhole)
{
    Configuration configuration;
    configuration.nominalMaxInstrumentTracks = 16;
    configuration.nominalMaxAuxTracks = 2;
    configuration.maxNumVoices = 128;
    configuration.maxNumPatchesPerProgram = 10;
    configuration.maxNumPatchesPerPerformance = 160;
    configuration.maxNumInsertEffectsPerRack = 4;
    configuration.maxNumPerformanceEffects = 68;
    configuration.maxNumStreamingBuffers = 256;
    configuration.maxNumNotes = 64;
    configuration.numVoicesPerNote = 2;
    configuration.maxProgramVolume = 6.0f;
    // Capture spans Install so any validation line would show; a valid configuration prints
    // nothing.
    testing::internal::CaptureStderr();
    SynthLimits::Install(configuration);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Every field is taken as given and the track total is derived: 16 plus 2 gives 18.
    EXPECT_EQ(Installed(), (std::vector<double>{16, 2, 18, 128, 10, 160, 4, 68, 256, 64, 2, 6.0}));

    // No note limit of its own: as many notes as voices.
    configuration.maxNumNotes = 0;
    // Installing again replaces the whole set; the zero note figure resolves to the new 64 voices,
    // not the earlier 128.
    configuration.maxNumVoices = 64;
    SynthLimits::Install(configuration);
    EXPECT_EQ(SynthLimits::GetMaxNumNotes(), 64);
    EXPECT_EQ(SynthLimits::GetMaxNumVoices(), 64);
}

TEST_F(CapacityTest, ARefusedConfigurationLeavesEveryEarlierFigure)
{
    Configuration earlier;
    earlier.nominalMaxInstrumentTracks = 8;
    earlier.maxNumVoices = 64;
    earlier.maxNumNotes = 32;
    earlier.maxProgramVolume = -3.0f;
    SynthLimits::Install(earlier);
    const std::vector<double> before = Installed();
    // Unset fields keep their defaults, the track total becomes 8 plus 1 aux, 9, and a negative
    // program volume is accepted.
    EXPECT_EQ(before, (std::vector<double>{8, 1, 9, 64, 1, 4, 3, 14, 96, 32, 3, -3.0}));

    // Valid in every field but one: nothing of it is taken.
    Configuration refused;
    refused.nominalMaxInstrumentTracks = 2;
    // 130 voices fails both voice checks; every other figure here would pass.
    refused.maxNumVoices = 130;
    refused.maxNumStreamingBuffers = 10;
    refused.maxNumNotes = 5;
    refused.numVoicesPerNote = 1;
    refused.maxProgramVolume = 12.0f;
    testing::internal::CaptureStderr();
    SynthLimits::Install(refused);
    const std::string output = testing::internal::GetCapturedStderr();
    // Install writes the same lines Validate would, in the same order, before refusing.
    EXPECT_EQ(output, Line("maxNumVoices isn't divisible by VoiceVector::NumVoiceLanes") + "\n" +
                          Line("maxNumVoices > UpperBounds::NumVoices") + "\n");
    // Not one figure moved, including the note and volume figures that were valid on their own.
    EXPECT_EQ(Installed(), before);
}
