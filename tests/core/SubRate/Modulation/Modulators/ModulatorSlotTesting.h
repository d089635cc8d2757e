#pragma once

// An owner of common modulator slots on the engine services' test double: a performance-like object
// with its "Modulators" list (ids 318 to 445), its own undo manager, ten source selectors that the
// tests route to the slots, and a track double that records resource warnings.

#include "ModelTesting.h"
#include "TestEngine.h"

#include "Object/IndexNames.h"
#include "SubRate/Components/Modulator/StepSequencer/StepSequencer.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneBase.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"
#include "SubRate/Modulation/Modulators/CommonModulatorList.h"
#include "SubRate/Modulation/Modulators/CommonModulatorTrack.h"
#include "SubRate/Modulation/Modulators/DynamicModulatorOwner.h"
#include "SubRate/Modulation/Modulators/NumberGenerator.h"
#include "SubRate/Modulation/Routing/ModulationSourceSelector.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ModulatorSlotTesting
{

using namespace Corvane;

constexpr int32_t firstPerformanceId = 318;

/** The id of output o of slot k. */
constexpr int32_t SourceId(int32_t slot, int32_t output = 0)
{
    return firstPerformanceId + 4 * slot + output;
}

/** The modulator types that the slot tests switch between. */
constexpr auto Lfo = ModulatorType::LFO;
constexpr auto Eg = ModulatorType::EG;
constexpr auto VectorEg = ModulatorType::VectorEG;

/** Ten source selectors, named "0" to "9", that resolve in the owner's context: one for each kind that
 * computes. */
class TestTargets : public ServerObject
{
public:
    explicit TestTargets(ModulationContext* context)
        : ServerObject("Targets")
    {
        for (int32_t i = 0; i < numSelectors; ++i)
        {
            selectors.push_back(std::make_unique<ModulationSourceSelector>(context));
            AddParameter(*selectors.back(), GetIndexName(i), selectors.back()->GetSourceDescriptor(),
                         Value(0));
        }
    }

    static constexpr int32_t numSelectors = 10;
    std::vector<std::unique_ptr<ModulationSourceSelector>> selectors;
};

/** A performance with common modulator slots. While the engine thread runs, only that thread may
    change the model directly, so edits from the test thread pause the slots they change.
*/
class TestOwner : public ServerObject, public DynamicModulatorOwner<CommonModulatorList>
{
public:
    explicit TestOwner(EngineContext* context, const char* prefix = "Performance")
        : ServerObject("Performance")
        , DynamicModulatorOwner(context, nullptr, "Modulation Source Performance",
                                "Modulation Target Performance", prefix, firstPerformanceId)
        , undoManager(ProductBase::defaultUndoBudget, 0)
        , targets(this)
    {
        AddChild(&GetModulatorList());
        AddChild(&targets);
    }

    ~TestOwner() override { ClearModulationMatrix(); }

    UndoManagerBase* GetUndoManager() override { return &undoManager; }
    bool IsActiveInEngine() override { return true; }
    bool CanModifyDirectly() override { return !engineThreadRuns.load() || !IsNotOnAudioThread(); }
    ModulationContext* GetModulationScope() override { return this; }
    ObjectTree* GetObjectTree() override { return ModulationContext::GetObjectTree(); }

    CommonModulatorList& List() { return GetModulatorList(); }
    DynamicCommonModulator& Slot(int32_t index) { return *List().GetSlot(index); }
    ModulationSourceSelector& Selector(int32_t index)
    {
        return *targets.selectors.at(static_cast<size_t>(index));
    }

    void SetType(int32_t slot, ModulatorType type)
    {
        Slot(slot).GetTypeParameter().SetValue(Value(static_cast<int32_t>(type)), directChangeMode);
    }

    void Route(int32_t selector, int32_t sourceId)
    {
        Selector(selector).SetValue(Value(sourceId), directChangeMode);
    }

    std::vector<int32_t> SelectorIds()
    {
        std::vector<int32_t> ids;
        for (const auto& selector : targets.selectors)
            ids.push_back(selector->GetSourceId());
        return ids;
    }

    std::vector<int32_t> SlotTypes()
    {
        std::vector<int32_t> types;
        for (int32_t i = 0; i < List().GetNumChildren(); ++i)
            types.push_back(static_cast<int32_t>(Slot(i).GetType()));
        return types;
    }

    UndoManager undoManager;
    std::atomic<bool> engineThreadRuns{false};
    TestTargets targets;
};

/** A track that records the warnings it is given and switches itself off on one. */
class TestTrack : public CommonModulatorTrack
{
public:
    bool IsTrackEnabled() override { return enabled.load(); }
    void ReportResourceWarning(const std::string& text) override
    {
        std::lock_guard lock(mutex);
        warnings.push_back(text);
        enabled.store(false);
    }
    std::vector<std::string> Warnings()
    {
        std::lock_guard lock(mutex);
        return warnings;
    }

    std::atomic<bool> enabled{true};

private:
    std::mutex mutex;
    std::vector<std::string> warnings;
};

/** The number generator a slot holds, once its type is "Number Generator". */
inline NumberGenerator& GeneratorOf(DynamicModulator& slot)
{
    return *dynamic_cast<NumberGenerator*>(slot.GetTypedObject());
}

/** Once the slot's type is "Step Sequencer": its step lane gets six steps, played in random order. */
inline void PlayStepsInRandomOrder(DynamicModulator& slot)
{
    auto& sequencer = dynamic_cast<StepSequencer&>(*slot.GetTypedObject());
    RhythmicStepGeneratorLaneBase& steps = *sequencer.FindLaneByType(StepSequencer::stepSequencerLane);
    steps.GetStepListObject()->CreateChild(-1, 6, ServerObject::directChangeMode);
    SequenceControl& control = steps.GetSequenceControl();
    control.GetEndStepParameter()->SetValue(Value(5), ServerObject::directChangeMode);
    control.GetRandomizationParameter().SetValue(Value(1), ServerObject::directChangeMode);
}

} // namespace ModulatorSlotTesting
