#pragma once

#include "SubRate/Modulation/Modulators/ModulatorBase.h"
#include "SubRate/Modulation/Modulators/ModulatorTrigger.h"
#include "SubRate/Modulation/Modulators/Voice.h"

#include <memory>
#include <type_traits>

namespace Corvane
{

/** A modulator that a trigger restarts: it owns the "Trigger" child, and a lane that starts runs
    OnTrigger when the trigger says a starting lane triggers. P is the type's block, an extension of
    ModulatorWithTriggerBaseSubRateParams.

    A modulator built without a trigger (its owner starts it) triggers every lane that starts and
    detects no crossings.
*/
template <typename P> class ModulatorWithTriggerBase : public ModulatorBase
{
    static_assert(std::is_base_of_v<ModulatorWithTriggerBaseSubRateParams, P>,
                  "P must hold the trigger rows");
    static_assert(sizeof(P) <= ModulatorBaseSubRateParams::bufferSize, "the block must fit its buffer");

public:
    /** withNoteOnSwitch: whether the trigger offers "Trigger At Note-On". scopeOwner: whose modulation
        scope serves the trigger's source, for a modulator built before it is placed in the tree (this
        modulator itself when null). createTrigger: false builds the modulator without its trigger.
    */
    ModulatorWithTriggerBase(const char* objectName, int32_t updateInterval, bool withNoteOnSwitch,
                             const ModulatorTrigger::Descriptors& triggerDescriptors,
                             ServerObject* scopeOwner = nullptr, bool createTrigger = true)
        : ModulatorBase(objectName, updateInterval)
    {
        if (!createTrigger)
            return;
        trigger = std::make_unique<ModulatorTrigger>(scopeOwner != nullptr ? scopeOwner : this, "Trigger",
                                                     withNoteOnSwitch, triggerDescriptors);
        AddChild(trigger.get());
    }

    ModulatorBaseSubRateParams* ConstructSubRateParams(void* buffer) override { return new (buffer) P(); }

    /** A modulator is mostly built before it has its place: the trigger's source resolves in the
        scope of the place it has now.
    */
    void PlacedInTree() override
    {
        ModulatorBase::PlacedInTree();
        if (trigger != nullptr)
            trigger->ResolveScope();
    }

    /** Calls OnTrigger; retrigger tells the types that distinguish it. */
    virtual void Trigger(const ModulationSourceData* data, P* params, int32_t lane, bool /*retrigger*/)
    {
        OnTrigger(data, params, lane);
    }

    /** Marks the lane triggered. */
    virtual void OnTrigger(const ModulationSourceData*, P* params, int32_t lane)
    {
        params->trigger.triggered[static_cast<size_t>(lane & 3)] = -1;
    }

    virtual void OnTriggerFrom(const ModulationSourceData*, P*, int32_t, P*, int32_t) {}

    /** Starts the lane afresh: outputs and trigger rows cleared, the trigger primed, then triggered
        when a starting lane triggers or the block is a shared instance.
    */
    void ResetLane(const ModulationSourceData* data, ModulatorBaseSubRateParams* params,
                   int32_t lane) override
    {
        P* block = static_cast<P*>(params);
        block->laneActive[static_cast<size_t>(lane & 3)] = -1;
        block->ClearLane(lane);
        if (trigger != nullptr)
            trigger->InitLane(data, block->trigger, lane);
        if (block->sharedInstance == 0 && !IsTriggered(data, lane))
            return;
        Trigger(data, block, lane, false);
    }

    /** Continues from a previous voice's lane; nothing is cleared. */
    void StartVoiceFrom(Voice* voice, ModulatorBaseSubRateParams* params,
                        ModulatorBaseSubRateParams* previousParams, int32_t previousLane,
                        int32_t modulatorIndex) override
    {
        PrepareVoice(voice, params, modulatorIndex);
        P* block = static_cast<P*>(params);
        const int32_t lane = voice->GetLane();
        const ModulationSourceData* data = voice->GetVoiceVector();
        block->laneActive[static_cast<size_t>(lane & 3)] = -1;
        if (trigger != nullptr)
            trigger->InitLane(data, block->trigger, lane);
        if (IsTriggered(data, lane))
            OnTriggerFrom(data, block, lane, static_cast<P*>(previousParams), previousLane);
    }

    void RetriggerVoice(Voice* voice, ModulatorBaseSubRateParams* params, bool skip) override
    {
        if (skip)
            return;
        const ModulationSourceData* data = voice->GetVoiceVector();
        if (IsTriggered(data, voice->GetLane()))
            Trigger(data, static_cast<P*>(params), voice->GetLane(), true);
    }

    void RetriggerVoiceFrom(Voice* voice, ModulatorBaseSubRateParams* params,
                            ModulatorBaseSubRateParams* previousParams, int32_t previousLane,
                            bool skip) override
    {
        if (skip)
            return;
        const ModulationSourceData* data = voice->GetVoiceVector();
        if (IsTriggered(data, voice->GetLane()))
            OnTriggerFrom(data, static_cast<P*>(params), voice->GetLane(), static_cast<P*>(previousParams),
                          previousLane);
    }

    bool HasTrigger() const { return trigger != nullptr; }

    /** Only for a modulator built with its trigger. */
    ModulatorTrigger& GetTrigger() { return *trigger; }

    /** Whether a starting lane triggers; always without a trigger. */
    bool IsTriggered(const ModulationSourceData* data, int32_t lane)
    {
        return trigger == nullptr || trigger->IsTriggered(data, lane);
    }

private:
    std::unique_ptr<ModulatorTrigger> trigger;
};

} // namespace Corvane
