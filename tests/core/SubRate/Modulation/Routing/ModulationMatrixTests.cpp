/*
 * Tests the modulation matrix, which lists one row per modulation of a context. A row's target
 * selector moves its modulation to another parameter as an undoable action. The fixture's two
 * parameters have intensity ranges ten times apart, so a move shows how the intensity is rescaled.
 * Later tests cover fixed rows that cannot be retargeted, and a row's target list that follows the
 * context serving its sources.
 */
#include "SubRate/Modulation/Routing/ModulationMatrix.h"

#include "ModulationDataTesting.h"
#include "ParameterTesting.h"
#include "ProbedObject.h"

#include "SubRate/Modulation/Routing/ModulationTargetParameterDescriptor.h"

#include <gtest/gtest.h>

using namespace ParameterTesting;

namespace
{

// Intensity ranges of -100..100 and -1000..1000.
IntegerParameterDescriptor& NarrowDescriptor()
{
    static IntegerParameterDescriptor descriptor("Test Narrow Target", -50, 50, true, true);
    return descriptor;
}

IntegerParameterDescriptor& WideDescriptor()
{
    static IntegerParameterDescriptor descriptor("Test Wide Target", -500, 500, true, true);
    return descriptor;
}

class ModulationMatrixTest : public ::testing::Test, public ParameterFixture
{
protected:
    ModulationMatrixTest()
    {
        // Owners show their matrix among their children; its rows then reach the owner's undo.
        performance.AddChild(&Matrix());
        performance.AddParameter(narrow, "Narrow", &NarrowDescriptor(), Value(0));
        performance.AddParameter(wide, "Wide", &WideDescriptor(), Value(0));
    }

    ModulationMatrix& Matrix() { return performance.GetModulationMatrix(); }

    // The matrix's children are Row objects, which the cast relies on.
    ModulationMatrix::Row& Row(int32_t index)
    {
        return *static_cast<ModulationMatrix::Row*>(Matrix().GetChild(index));
    }

    /** Moves the modulation of a row to another target as one undoable step of a live model. */
    void MoveRow(int32_t index, ServerObject& newTarget)
    {
        // Target selectors take the target's id as a 64-bit value.
        Value id;
        id.SetInt64(newTarget.GetID());
        Row(index).GetTargetSelector().SetValue(id, ServerObject::undoableChangeMode);
    }

    IntParameter narrow;
    IntParameter wide;
};

} // namespace

TEST_F(ModulationMatrixTest, AMovedModulationKeepsItsShareOfTheIntensityRange)
{
    // Running blocks and counting the performance into the engine make the move run on a live
    // model.
    AudioDriverThread driver(*context);
    driver.StartBlocks();
    performance.AddToEngineCounter(1);

    // The first modulation also has a note and intensity modulation source 6, to show which of
    // them a move carries over.
    AddModulation(narrow, 4, 50, "a note", 6);
    AddModulation(narrow, 7, -25);
    ASSERT_EQ(Matrix().GetNumChildren(), 2);

    MoveRow(0, wide);
    ASSERT_EQ(narrow.GetNumChildren(), 1);
    ASSERT_EQ(wide.GetNumChildren(), 1);
    Modulation& moved = *wide.GetModulation(0);
    EXPECT_EQ(moved.GetSourceId(), 4);
    // 50 out of 100 becomes 500 out of 1000, so the intensity keeps its share of the range.
    EXPECT_EQ(moved.GetIntensityValue(), 500);
    EXPECT_EQ(moved.GetIntensityModSourceId(), 6);
    EXPECT_EQ(std::string(moved.GetNotesParameter().GetValue().GetText()), "") << "notes are not moved";
    // The old row went, the moved modulation shows as a new row at the end.
    ASSERT_EQ(Matrix().GetNumChildren(), 2);
    EXPECT_EQ(Row(1).GetModulation(), &moved);
    EXPECT_STREQ(Row(1).GetName(), "1");

    MoveRow(0, wide); // the negative one: rescaled with the minimums
    // -25 out of -100 becomes -250 out of -1000.
    EXPECT_EQ(wide.GetModulation(1)->GetIntensityValue(), -250);

    // Undo (both moves were one transaction) puts each back at its old index with its old intensity.
    ASSERT_TRUE(performance.undoManager.Undo());
    ASSERT_EQ(narrow.GetNumChildren(), 2);
    EXPECT_EQ(wide.GetNumChildren(), 0);
    EXPECT_EQ(narrow.GetModulation(0)->GetSourceId(), 4);
    EXPECT_EQ(narrow.GetModulation(0)->GetIntensityValue(), 50);
    EXPECT_EQ(narrow.GetModulation(0)->GetIntensityModSourceId(), 6);
    EXPECT_EQ(narrow.GetModulation(1)->GetIntensityValue(), -25);

    // Redo repeats both moves as one step.
    ASSERT_TRUE(performance.undoManager.Redo());
    EXPECT_EQ(wide.GetNumChildren(), 2);
    EXPECT_EQ(narrow.GetNumChildren(), 0);
    EXPECT_EQ(wide.GetModulation(0)->GetIntensityValue(), 500);

    driver.Stop(-1);
    performance.AddToEngineCounter(-1);
}

TEST_F(ModulationMatrixTest, AMoveWhoseTargetIsGoneFails)
{
    AddModulation(narrow, 4, 50);
    // The action is built from paths and a modulation index. A target path that resolves to
    // nothing makes Perform fail.
    ModulationMatrix::Row::TargetSelector::TargetChangeAction toNowhere(context.get(), narrow.GetFullPath(),
                                                                        "/Performance/Nothing", 0);
    EXPECT_FALSE(toNowhere.Perform());
    ModulationMatrix::Row::TargetSelector::TargetChangeAction missingModulation(
        context.get(), narrow.GetFullPath(), wide.GetFullPath(), 3);
    // An index past the modulations of the old target fails both ways and moves nothing.
    EXPECT_FALSE(missingModulation.Perform());
    EXPECT_FALSE(missingModulation.Undo());
    EXPECT_EQ(narrow.GetNumChildren(), 1);
    EXPECT_EQ(wide.GetNumChildren(), 0);
    EXPECT_EQ(toNowhere.GetSizeInUnits(), 10);
}

TEST_F(ModulationMatrixTest, AMoveKeepsTheNewTargetWholeWhileItReadsItsPath)
{
    // The undoable move finds its new target by id and reads the target's path; the target goes
    // meanwhile on another thread and must not start to go before the move is done with it.
    AddModulation(narrow, 4, 50);
    ServerObject& selector = Row(0).GetTargetSelector();
    auto target = std::make_unique<ObjectTesting::ProbedObject>();
    Value id;
    id.SetInt64(target->GetID());
    // The expectation is false: the target must not begin to go while CreateValueChangeAction uses
    // it.
    EXPECT_FALSE(
        ObjectTesting::PartsGoWhileInUse(std::move(target), [&] { selector.CreateValueChangeAction(id); }));
}

TEST_F(ModulationMatrixTest, FixedRowsForBuiltInModulationsAndBareSelectors)
{
    // A bare source selector gets a row of its own through AddRowSource.
    auto* selector = new ModulationSourceSelector(&performance, -1);
    performance.AddParameter(*selector, "Process Source", selector->GetSourceDescriptor(), Value(0));
    Matrix().AddRowSource(selector, &performance);

    Modulation builtIn("Built In", &wide);
    // A built-in modulation is registered with its fixed target. The ordinary modulation added
    // next gets a normal row.
    Matrix().AddRowModulation(&builtIn, &wide, &performance);
    AddModulation(narrow, 4, 10);
    ASSERT_EQ(Matrix().GetNumChildren(), 3);

    ModulationMatrix::Row& sourceRow = Row(0);
    // Fixed rows show their target but cannot be retargeted. The selector row's target is the
    // selector itself, and its modulation exposes that selector as Source.
    EXPECT_FALSE(sourceRow.GetTargetSelector().IsEnabled());
    EXPECT_EQ(sourceRow.GetTargetSelector().GetValue().GetInt64(), selector->GetID());
    ASSERT_NE(sourceRow.GetModulation(), nullptr);
    EXPECT_STREQ(sourceRow.GetModulation()->GetName(), "Modulation");
    EXPECT_STREQ(sourceRow.GetModulation()->GetChild(0)->GetName(), "Source");

    EXPECT_FALSE(Row(1).GetTargetSelector().IsEnabled());
    EXPECT_EQ(Row(1).GetTargetSelector().GetValue().GetInt64(), wide.GetID());
    EXPECT_EQ(Row(1).GetModulation(), &builtIn);
    // Only the ordinary modulation's row can be retargeted.
    EXPECT_TRUE(Row(2).GetTargetSelector().IsEnabled());

    // Deleting the selector removes its row and renames the rows behind it.
    performance.DeleteChild(performance.IndexOfChild(selector), 1, ServerObject::directChangeMode);
    ASSERT_EQ(Matrix().GetNumChildren(), 2);
    EXPECT_STREQ(Row(0).GetName(), "0");
    EXPECT_EQ(Row(0).GetModulation(), &builtIn);
}

namespace
{

/** A program on a track of the fixture's performance: serves 458, its parent serves 318. */
class TrackProgram : public ServerObject, public ModulationContext
{
public:
    TrackProgram(EngineContext* engine, ModulationContext* performance)
        : ServerObject("Program")
        , ModulationContext(engine, performance, "Modulation Source Program", "Modulation Target Program")
    {
        // The program lists its own matrix among its children, as the fixture does for the
        // performance.
        AddChild(&GetModulationMatrix());
        AddParameter(level, "Level", &CutoffDescriptor(), Value(0));
    }
    // Clearing the matrix in the destructor body runs before the members, level among them, are
    // destroyed.
    ~TrackProgram() override { ClearModulationMatrix(); }

    ModulationContext* GetModulationScope() override { return this; }
    ModulationSource* FindModulationSource(int32_t sourceId) override
    {
        return sourceId == 458 ? &modulator : nullptr;
    }

    ModulationDataTesting::CategorySource modulator{"Program LFO", 2};
    IntParameter level;
};

class ServingPerformance : public TestPerformance
{
public:
    using TestPerformance::TestPerformance;
    ModulationSource* FindModulationSource(int32_t sourceId) override
    {
        return sourceId == 318 ? &modulator : nullptr;
    }

    ModulationDataTesting::CategorySource modulator{"Performance LFO", 2};
};

} // namespace

TEST(ModulationMatrixRows, ARowFollowsTheContextThatServesItsSource)
{
    auto context = MakeEngineContext();
    TestRoot root(context.get());
    ServingPerformance performance(context.get());
    root.AddChild(&performance);
    TrackProgram program(context.get(), &performance);
    performance.AddChild(&program);

    // The row starts under the program, which serves 458.
    Modulation& modulation = ParameterFixture::AddModulation(program.level, 458, 10);
    ModulationMatrix& rows = program.GetModulationMatrix();
    ASSERT_EQ(rows.GetNumChildren(), 1);
    auto& row = *static_cast<ModulationMatrix::Row*>(rows.GetChild(0));
    EXPECT_EQ(row.GetTargetSelector().GetParameterDescriptor(), &program.GetTargetDescriptor());

    // Switching to 318 moves the row's target list to the performance, which serves that id.
    modulation.GetSourceSelector().SetValue(Value(318), ServerObject::directChangeMode);
    EXPECT_EQ(row.GetTargetSelector().GetParameterDescriptor(), &performance.GetTargetDescriptor());
    modulation.GetSourceSelector().SetValue(Value(4), ServerObject::directChangeMode);
    EXPECT_EQ(row.GetTargetSelector().GetParameterDescriptor(), &performance.GetTargetDescriptor())
        << "a global source: the outermost context";
    // With sources from both contexts, the row takes the program's list, the inner of the two.
    modulation.GetIntensityModSourceSelector()->SetValue(Value(458), ServerObject::directChangeMode);
    EXPECT_EQ(row.GetTargetSelector().GetParameterDescriptor(), &program.GetTargetDescriptor());
}
