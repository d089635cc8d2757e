/*
 * Checks the program and patch descriptors. Program and patch transpose share a name but differ in
 * range. Patch delay counts 750ths of a second. The two mono priority lists agree on their first
 * three items, and only the four-item list offers Duo. Note, trigger-group, voice-count and unison
 * parameters keep their texts and ranges.
 */
#include "Parameter/Static/ProgramDescriptors.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(ProgramDescriptorsTest, TranspositionsOfProgramsAndPatches)
{
    ProgramDescriptors& program = ProgramDescriptors::Get();
    // The names match while the ranges differ, program up to 12 and patch ±60, so code telling
    // them apart must go by the descriptor, not the name.
    EXPECT_STREQ(program.programTranspose.GetName(), program.patchTranspose.GetName());
    EXPECT_EQ(program.programTranspose.GetMaxInt(), 12);
    EXPECT_EQ(program.patchTranspose.GetMinInt(), -60);
    EXPECT_EQ(program.patchTranspose.GetMaxInt(), 60);
    EXPECT_EQ(program.programOctave.ConvertValueToText(Value(3)), "+3");
}

TEST(ProgramDescriptorsTest, PatchDelayCountsSevenHundredFiftiethsOfASecond)
{
    const ParameterDescriptor& delay = ProgramDescriptors::Get().patchDelayTime;
    EXPECT_EQ(delay.GetMinInt(), 0);
    // 3750 = 5 * 750, so the delay reaches five seconds.
    EXPECT_EQ(delay.GetMaxInt(), 3750);
    // The text "1" is read as one second, which is 750 units.
    EXPECT_EQ(delay.ConvertTextToValue("1"), Value(750));
    EXPECT_FALSE(delay.CanModulate());
}

TEST(ProgramDescriptorsTest, MonoPriorityGainsDuoOnlyInTheFourItemForm)
{
    ProgramDescriptors& program = ProgramDescriptors::Get();
    EXPECT_EQ(program.monoPriority.GetMaxInt(), 2);
    EXPECT_EQ(program.monoPriorityWithDuo.GetMaxInt(), 3);
    EXPECT_FALSE(program.monoPriority.IsValidValue(Value(3)));
    EXPECT_TRUE(program.monoPriorityWithDuo.IsValidValue(Value(3)));
    // Items 0 to 2 store alike in both lists, so a stored value keeps its meaning when a parameter
    // moves between the two forms.
    for (int32_t index = 0; index <= 2; ++index)
        EXPECT_EQ(program.monoPriority.ConvertValueToStorage(Value(index)),
                  program.monoPriorityWithDuo.ConvertValueToStorage(Value(index)));
    EXPECT_EQ(program.monoPriorityWithDuo.ConvertValueToText(Value(3)), "Duo");
}

TEST(ProgramDescriptorsTest, NotesAndTriggerGroups)
{
    ProgramDescriptors& program = ProgramDescriptors::Get();
    // -1 stands for Off in both directions, as text and as value.
    EXPECT_EQ(program.noteWithOff.ConvertValueToText(Value(-1)), "Off");
    EXPECT_EQ(program.noteWithOff.ConvertTextToValue("Off"), Value(-1));
    // The spare note parameter is a separate descriptor with its own id.
    EXPECT_NE(program.noteWithOff.GetID(), program.spareNoteWithOff.GetID());
    // The trigger advance group carries the name "NoteWithOffDescriptor", yet it shows 0 as "None"
    // and tops out at 4.
    EXPECT_STREQ(program.triggerAdvanceGroup.GetName(), "NoteWithOffDescriptor");
    EXPECT_EQ(program.triggerAdvanceGroup.ConvertValueToText(Value(0)), "None");
    EXPECT_EQ(program.triggerAdvanceGroup.GetMaxInt(), 4);
    // A maximum of 0 notes shows as "Dynamic".
    EXPECT_EQ(program.maxNumNotes.ConvertValueToText(Value(0)), "Dynamic");
    EXPECT_TRUE(program.numUnisonVoices.CanModulate());
    EXPECT_EQ(program.unisonDetune.GetUnitText(), "cents");
    EXPECT_EQ(program.voiceVariationMaster.GetMaxInt(), 200);
}
