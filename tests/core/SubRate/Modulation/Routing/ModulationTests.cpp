/*
 * Tests modulations on integer parameters. It covers how many a parameter may hold, how a route
 * turns a source and an intensity into per-lane values, the matrix rows that list routes, target
 * validation, descriptor changes, copying and the stored form. The fixture's performance context
 * holds cutoff (value 10) and resonance (value 0), both on CutoffDescriptor. AddModulation
 * attaches a route with a source id, an intensity, and optionally notes and an
 * intensity-modulation source. Voices carries no data of its own.
 */
#include "ParameterTesting.h"

#include "Parameter/ArenaMessageHolder.h"
#include "Parameter/ModulationIntensityParameterDescriptor.h"
#include "Parameter/Signal/ModulationSourceData.h"
#include "SubRate/Modulation/Routing/ModulationTargetParameterDescriptor.h"

#include <gtest/gtest.h>

using namespace ParameterTesting;

namespace
{

/** Four voices that no source reads anything from. */
class Voices : public ModulationSourceData
{
};

class ModulationTest : public ::testing::Test, public ParameterFixture
{
protected:
    ModulationTest()
    {
        performance.AddParameter(cutoff, "Cutoff", &CutoffDescriptor(), Value(10));
        performance.AddParameter(resonance, "Resonance", &CutoffDescriptor(), Value(0));
    }

    std::vector<std::string> RowTargets()
    {
        std::vector<std::string> names;
        ModulationMatrix& matrix = performance.GetModulationMatrix();
        for (int32_t i = 0; i < matrix.GetNumChildren(); ++i)
        {
            auto* row = static_cast<ModulationMatrix::Row*>(matrix.GetChild(i));
            const int64_t targetId = row->GetTargetSelector().GetValue().ToInt64();
            names.push_back(std::string(row->GetName()) + "=" +
                            CurrentObjectMap::GetInstance()->FindObject(targetId)->GetName());
        }
        return names;
    }

    IntParameter cutoff;
    IntParameter resonance;
    Voices voices;
};

} // namespace

TEST_F(ModulationTest, AParameterHoldsAtMostThirtyOneModulations)
{
    // 29 routes leave room for 2 more under the limit of 31. A request for 5 is clamped to 2 and
    // creates 2, after which a request for 1 clamps to 0.
    for (int i = 0; i < 29; ++i)
        AddModulation(cutoff, 6, 1);
    EXPECT_EQ(cutoff.ClampCreateCount(5), 2);
    EXPECT_EQ(cutoff.CreateChild(-1, 5, ServerObject::directChangeMode), 2);
    EXPECT_EQ(cutoff.ClampCreateCount(1), 0);
    EXPECT_FALSE(cutoff.CanCreateChild());
    EXPECT_STREQ(cutoff.GetChildStorageTypeName(), "Modulation");
    EXPECT_TRUE(cutoff.CanCreateType("Modulation"));

    // The child is named after the index given, with 3000 shown as ">2999" and 7 as "7".
    std::unique_ptr<ServerObject> far(cutoff.CreateNewChild(3000));
    EXPECT_STREQ(far->GetName(), ">2999");
    std::unique_ptr<ServerObject> seventh(cutoff.CreateNewChild(7));
    EXPECT_STREQ(seventh->GetName(), "7");
}

TEST_F(ModulationTest, ModulatedValuesPerLane)
{
    // Without modulations every lane is the value.
    EXPECT_EQ(cutoff.GetModulatedValues(&voices), (std::array<int32_t, 4>{10, 10, 10, 10}));

    // Range -64..63: M = 64. Constant Max times an intensity of 32 adds 0.5.
    Modulation& modulation = AddModulation(cutoff, 4, 32);
    EXPECT_FLOAT_EQ(modulation.GetIntensityMultiplier(), 0.5f);
    // 10 + 0.5 * 64 = 42 in every lane. With null data the modulation is skipped and the value
    // stays 10.
    EXPECT_EQ(cutoff.GetModulatedValues(&voices), (std::array<int32_t, 4>{42, 42, 42, 42}));
    EXPECT_EQ(cutoff.GetModulatedValues(nullptr), (std::array<int32_t, 4>{10, 10, 10, 10}));

    modulation.GetIntensityParameter().SetValue(Value(64), ServerObject::directChangeMode);
    // Intensity 64 makes the multiplier 1: 10 + 64 = 74, clamped to the top of the range, 63.
    EXPECT_EQ(cutoff.GetModulatedValues(&voices), (std::array<int32_t, 4>{63, 63, 63, 63})); // clamped

    // With the multiplier at 1, the given lane amounts are added to the value normalised by M,
    // 10/64, and the sum stops at 63/64. Lane 1 adds 0.25, while lane 3 would reach 74/64.
    const FloatLanes scaled = cutoff.GetScaledModulatedValues(&voices, {0.0f, 0.25f, 0.5f, 1.0f});
    EXPECT_FLOAT_EQ(scaled[0], 10.0f / 64.0f);
    EXPECT_FLOAT_EQ(scaled[1], 10.0f / 64.0f + 0.25f);
    EXPECT_FLOAT_EQ(scaled[3], 63.0f / 64.0f);

    // Phase 1 lands on 63/64, the top of the normalised range. After the intensity turns negative,
    // phase -1 gives -1.0, which is -64/64.
    EXPECT_FLOAT_EQ(cutoff.GetModulatedValueAtPhase(&voices, 1.0f)[0], 63.0f / 64.0f);
    modulation.GetIntensityParameter().SetValue(Value(-10), ServerObject::directChangeMode);
    EXPECT_FLOAT_EQ(cutoff.GetModulatedValueAtPhase(&voices, -1.0f)[2], -1.0f);
    // An amount of 0.5 moves 0 halfway toward 63/64, giving 63/128. An amount of 0 leaves 0.25
    // where it is.
    EXPECT_FLOAT_EQ(cutoff.MoveTowardRangeEnd(0.0f, 0.5f), 63.0f / 128.0f);
    EXPECT_FLOAT_EQ(cutoff.MoveTowardRangeEnd(0.25f, 0.0f), 0.25f);
}

TEST_F(ModulationTest, SourcesAndIntensitiesThatContributeNothing)
{
    Modulation& off = AddModulation(cutoff, 0, 100);
    // The Off source contributes zeros whatever the intensity, and the parameter counts as neither
    // effectively modulated nor active.
    EXPECT_EQ(off.ComputeModulationAmount(&cutoff, &voices, {1, 1, 1, 1}), (FloatLanes{0, 0, 0, 0}));
    EXPECT_FALSE(cutoff.HasEffectiveModulation());
    EXPECT_FALSE(cutoff.IsModulationActive(&voices));

    Modulation& silent = AddModulation(cutoff, 4, 0);
    EXPECT_EQ(silent.ComputeModulationAmount(&cutoff, &voices, {1, 1, 1, 1}), (FloatLanes{0, 0, 0, 0}));
    EXPECT_FALSE(cutoff.HasEffectiveModulation());
    // Intensity 0 also contributes nothing and is not effective modulation, but unlike Off the
    // route still counts as active.
    EXPECT_TRUE(cutoff.IsModulationActive(&voices));

    // "Constant Max" as intensity modulation changes nothing.
    Modulation& plain = AddModulation(resonance, 4, 16);
    // The fifth argument sets intensity-modulation source 4.
    Modulation& scaled = AddModulation(resonance, 4, 16, {}, 4);
    EXPECT_EQ(plain.ComputeModulationAmount(&resonance, &voices, {1, 2, 3, 4}),
              scaled.ComputeModulationAmount(&resonance, &voices, {1, 2, 3, 4}));
    EXPECT_TRUE(resonance.HasEffectiveModulation());

    // An unresolvable intensity-modulation source silences the route.
    scaled.GetIntensityModSourceSelector()->SetValue(Value(1),
                                                     ServerObject::directChangeMode); // no tempo here
    EXPECT_EQ(scaled.ComputeModulationAmount(&resonance, &voices, {1, 1, 1, 1}), (FloatLanes{0, 0, 0, 0}));
}

TEST_F(ModulationTest, InternalSourceRanges)
{
    AddModulation(cutoff, 6, 1);
    // Source 6 does not count as a source range. Setting a second route's source to 313 makes the
    // parameter report one.
    EXPECT_FALSE(cutoff.HasModulationFromSourceRanges());
    AddModulation(cutoff, 6, 1, {}, 0)
        .GetSourceSelector()
        .SetValue(Value(313), ServerObject::directChangeMode);
    EXPECT_TRUE(cutoff.HasModulationFromSourceRanges());
}

TEST_F(ModulationTest, TheLatchFollowsWhicheverChangedLast)
{
    Modulation& modulation = AddModulation(cutoff, 4, 32);
    ModulatableIntParameterBase::ModulationLatch latch;
    // Latched values are normalised by M = 64. The modulation changed last, so the latch shows its
    // amount, 32/64 = 0.5, not the modulated value 42/64.
    EXPECT_FLOAT_EQ(cutoff.GetLatchedModulatedValue(&voices, latch), 0.5f); // modulation appears

    cutoff.SetValue(Value(20), ServerObject::directChangeMode);
    EXPECT_FLOAT_EQ(cutoff.GetLatchedModulatedValue(&voices, latch), 20.0f / 64.0f); // the user's value

    modulation.GetIntensityParameter().SetValue(Value(16), ServerObject::directChangeMode);
    // Intensity 16 gives 16/64 = 0.25.
    EXPECT_FLOAT_EQ(cutoff.GetLatchedModulatedValue(&voices, latch), 0.25f); // the modulation again

    // With the source set to Off, the latch returns to the user's value, 20/64.
    modulation.GetSourceSelector().SetValue(Value(0), ServerObject::directChangeMode);
    EXPECT_FLOAT_EQ(cutoff.GetLatchedModulatedValue(&voices, latch), 20.0f / 64.0f);
}

TEST_F(ModulationTest, TheMatrixListsEveryRoute)
{
    AddModulation(cutoff, 6, 1);
    AddModulation(resonance, 6, 1);
    AddModulation(cutoff, 7, 1);
    // Rows follow creation order across parameters and are named by their index.
    EXPECT_EQ(RowTargets(), (std::vector<std::string>{"0=Cutoff", "1=Resonance", "2=Cutoff"}));

    auto* row = static_cast<ModulationMatrix::Row*>(performance.GetModulationMatrix().GetChild(1));
    EXPECT_EQ(row->GetModulation(), resonance.GetModulation(0));
    EXPECT_TRUE(row->GetTargetSelector().IsEnabled());
    EXPECT_EQ(row->GetTargetSelector().GetParameterDescriptor(), &performance.GetTargetDescriptor());

    // Deleting cutoff's first route removes its row and renames the rest from 0, so Resonance
    // moves up to row 0.
    cutoff.DeleteChild(0, 1, ServerObject::directChangeMode);
    EXPECT_EQ(RowTargets(), (std::vector<std::string>{"0=Resonance", "1=Cutoff"}));
    // Emptying both parameters empties the matrix.
    resonance.SetNumChildren(0);
    cutoff.SetNumChildren(0);
    EXPECT_TRUE(RowTargets().empty());
}

TEST_F(ModulationTest, ATargetOfTheContextIsValidOnlyWhenModulatable)
{
    ModulationTargetParameterDescriptor& targets = performance.GetTargetDescriptor();
    Value target;
    // A target is the parameter's object id held as an int64 Value. Its text is the parameter's
    // name.
    target.SetInt64(cutoff.GetID());
    EXPECT_TRUE(targets.IsValidValue(target));
    EXPECT_EQ(targets.ConvertValueToText(target), "Cutoff");

    IntParameter fixed;
    performance.AddParameter(fixed, "Fixed", &FixedDescriptor(), Value(0));
    target.SetInt64(fixed.GetID());
    // A parameter on FixedDescriptor is not a valid target. Neither is cutoff's id given as an
    // int32 Value instead of an int64.
    EXPECT_FALSE(targets.IsValidValue(target));
    EXPECT_FALSE(targets.IsValidValue(Value(static_cast<int32_t>(cutoff.GetID()))));

    ParameterFixture other;
    // Another fixture's context does not accept cutoff, which belongs to this one.
    EXPECT_FALSE(other.performance.GetTargetDescriptor().IsValidValue(
        [&]
        {
            Value id;
            id.SetInt64(cutoff.GetID());
            return id;
        }()));
    // Text does not map back to an id: "Cutoff" converts to 0.
    EXPECT_EQ(targets.ConvertTextToValue("Cutoff").ToInt64(), 0);
}

TEST_F(ModulationTest, ANewDescriptorClipsTheValueAndTheIntensities)
{
    static IntegerParameterDescriptor narrow("Test Narrow", -8, 7, true, true);
    Modulation& modulation = AddModulation(cutoff, 4, 100);
    NotificationLog log;
    log.Watch(cutoff);

    // The range -8..7 has M = 8. The value 10 is clipped to 7, intensity 100 is clipped to 15, the
    // multiplier becomes 15/8, and one change notification is sent.
    cutoff.SetParameterDescriptor(&narrow);
    EXPECT_EQ(cutoff.GetValue().ToInt(), 7);
    EXPECT_EQ(modulation.GetIntensityValue(), 15); // the new intensity range is -15..15
    EXPECT_FLOAT_EQ(modulation.GetIntensityMultiplier(), 15.0f / 8.0f);
    EXPECT_EQ(log.Count("value changed 2: Cutoff"), 1u);

    cutoff.SetParameterDescriptor(&narrow); // the same one: nothing
    EXPECT_EQ(log.Count("value changed 2: Cutoff"), 1u);
}

TEST_F(ModulationTest, CopyingTakesValueAndModulations)
{
    AddModulation(cutoff, 6, 20, "first");
    AddModulation(cutoff, 7, 30, "second");
    cutoff.SetValue(Value(-3), ServerObject::directChangeMode);

    // Copying replaces the value and brings across each route's source, intensity and notes.
    resonance.CopyValuesFrom(&cutoff);
    EXPECT_EQ(resonance.GetValue().ToInt(), -3);
    ASSERT_EQ(resonance.GetNumChildren(), 2);
    EXPECT_EQ(resonance.GetModulation(1)->GetSourceId(), 7);
    EXPECT_EQ(resonance.GetModulation(1)->GetIntensityValue(), 30);
    EXPECT_EQ(std::string(resonance.GetModulation(0)->GetNotesParameter().GetValue().GetText()), "first");

    ServerObject valueless("Valueless");
    // An object with no value to copy leaves resonance's routes as they were.
    resonance.CopyValuesFrom(&valueless);
    EXPECT_EQ(resonance.GetNumChildren(), 2);
}

TEST_F(ModulationTest, ShortLivedMessagesLiveOnTheHoldersBuffer)
{
    Modulation& modulation = AddModulation(cutoff, 4, 12, "on the stack");
    ArenaMessageHolder<ZelmProtocolMessage::Modulation> holder;
    // Init gives a message on the holder's arena, so it lives as long as the holder's buffer.
    ZelmProtocolMessage::Modulation* message = holder.Init();
    ASSERT_NE(message->GetArena(), nullptr);
    modulation.WriteToMessage(*message);
    EXPECT_EQ(message->notes(), "on the stack");
    EXPECT_EQ(message->intensity().int_value(), 12);

    // A second Init hands out a new, empty message, and Get then returns that one.
    ZelmProtocolMessage::Modulation* fresh = holder.Init();
    EXPECT_EQ(holder.Get(), fresh);
    EXPECT_TRUE(fresh->notes().empty());
}

TEST_F(ModulationTest, StoredSourcesCarryTheirOutputTwice)
{
    // Source 4 and intensity-modulation source 125 are written as stored types 277 and 128. The
    // output index appears both inside the source and in the modulation's own field.
    Modulation& modulation = AddModulation(cutoff, 4, 12, "route", 125);
    ZelmProtocolMessage::Modulation message;
    modulation.WriteToMessage(message);
    EXPECT_EQ(message.source().type(), 277);
    EXPECT_EQ(message.intensity_mod_source().type(), 128);
    EXPECT_EQ(message.source_output_index(), message.source().output_index());

    // An output index of 0 in the source falls back to the modulation's own field.
    message.mutable_source()->set_type(313);
    message.mutable_source()->set_output_index(0);
    message.set_source_output_index(3);
    message.mutable_intensity_mod_source()->set_type(1032); // beyond the modulators: Off
    message.set_notes("read");
    // Type 313 with output 0 takes the modulation's output 3 and reads as 449. Type 1032 reads as
    // 0.
    modulation.ReadFromMessage(message);
    EXPECT_EQ(modulation.GetSourceId(), 449);
    EXPECT_EQ(modulation.GetIntensityModSourceId(), 0);
    EXPECT_EQ(std::string(modulation.GetNotesParameter().GetValue().GetText()), "read");
}
