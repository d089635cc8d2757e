#pragma once

#include "Bank/Effect/DelayedDynamicEffectEnablement.h"
#include "Bank/Effect/EffectBase.h"
#include "Object/DatabaseObject.h"
#include "Object/DynamicTypedObject.h"
#include "Object/Storable/StorableServerObject.h"
#include "Object/Undo/TypeChangeAction.h"
#include "SubRate/Fx/Effect.pb.h"
#include "SubRate/Modulation/Costs/FixedMixerCostAllocationTracker.h"
#include "SubRate/Modulation/Modulators/DelayedActivationBase.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace Corvane
{

class EffectSlotManager;
class InsertEffectContainerInfo;

using DynamicInsertEffectSlotBase =
    DatabaseObject<NamedDynamicTypedObject<EffectBase, int32_t, TypeChangeAction>>;

//==============================================================================
/** One insert-effect slot of a rack: its "Type" chooses an effect algorithm, whose effect object is
    the slot's child "Object", replaced whenever the type changes. It stores itself as one Effect
    message and is a sound-database object (data type 12).

    While its rack is active in the engine, the slot claims one of the engine's effect DSP slots; it
    activates once it has one (at once, or from the second block on when none was free), and
    releases it when the rack deactivates. Its effect's fixed mixer cost is held by the slot's
    enablement (DelayedDynamicEffectEnablement) while the effect is enabled.

    Activation, the per-block step and deactivation run on the engine thread; edits from other
    threads reach it through the engine call queue.
*/
class DynamicInsertEffect
    : public StorableServerObject<ZelmProtocolMessage::Effect, DynamicInsertEffectSlotBase, false>,
      public DelayedActivationBase
{
public:
    static constexpr int32_t databaseType = 12;
    static constexpr uint8_t none = 0xFF;

    /** container: the group's info (not null); slotIndex: the slot's position in its rack. */
    DynamicInsertEffect(const char* name, InsertEffectContainerInfo* container, int32_t slotIndex);

    /** A slot still active is deactivated on the engine thread first. */
    ~DynamicInsertEffect() override;

    //==============================================================================
    /** The effect object of the algorithm at the index ("Off" when the algorithm builds none). */
    EffectBase* CreateObjectForType(int32_t type) override;

    /** "Effect " and the slot index + 1. */
    std::string GetDefaultName() override;

    /** Moves the slot; an unnamed slot's name follows. */
    void SetSlotIndex(int32_t index);
    int32_t GetSlotIndex() const { return slotIndex; }

    ObjectTree* GetObjectTree() override;
    const int32_t* GetDatabaseTypes() override;
    int32_t GetStorageVersion() const override;

    /** Clears the info's additional types and lets the effect add its own. */
    void UpdateObjectInfo(ZelmProtocolMessage::ObjectInfo& info);
    void PrepareObjectInfoForWrite(ZelmProtocolMessage::ObjectInfo& info) override;

    void WriteToMessage(ZelmProtocolMessage::Effect& message) override;

    /** A type identifier that no algorithm has, or none, reads as "Off"; the effect then ignores
        the data.
    */
    void ReadFromMessage(const ZelmProtocolMessage::Effect& message) override;

    //==============================================================================
    /** The rack became active with this id: claims a DSP slot, then activates at once or once a
        slot is free. Engine thread.
    */
    void Activate(int32_t newRackId);

    /** Takes the lowest free DSP slot unless the slot holds one; whether it holds one now. */
    bool TryAllocateDspSlot();

    /** Sets the DSP slot up for the rack and requests the enablement. */
    void Activate() override;

    /** Stops the enablement, returns the DSP slot to hard bypass and releases it (or the claim). */
    void Deactivate() override;

    /** A DSP slot was obtained. */
    bool IsActivationDue() override;

    /** One block: the output byte gets the DSP slot (none while inactive); left alone while the
        slot is paused for an edit. Engine thread.
    */
    void ProcessBlock(const ModulationSourceData* voices, uint8_t& output);

    /** The effect's "Enable" changed: the enablement is evaluated again on the engine thread. */
    void EffectEnableChanged(EffectBase* effect);

    /** Warns through the rack's owner, or switches the effect off, as the container asks. */
    void ReportInsufficientCost();

    //==============================================================================
    EffectBase* GetEffect() const { return GetTypedObject(); }
    int32_t GetEffectType() { return typeParameter.GetValue().GetInt(); }
    InsertEffectContainerInfo* GetContainer() const { return container; }
    int32_t GetActivationState() const { return DelayedActivationBase::GetState(); }
    int32_t GetRackId() const { return rackId.load(); }
    int32_t GetDspSlot() const { return dspSlot.load(); }
    bool HasClaim() const { return claimed.load(); }

    /** Holds a DSP slot or waits for one. */
    bool IsUsingDspSlot() const { return dspSlot.load() != none || claimed.load(); }

    /** The mixer cost held by the slot and its enablement. */
    int32_t GetHeldMixerCost() const;

    DelayedDynamicEffectEnablement& GetEnablement() { return enablement; }
    EffectSlotManager* GetSlotManager();
    EffectSlotControlBlock* GetControlBlock();
    EffectDspBlock* GetDspBlock();

    /** The performance, for the effect object. */
    void SetPerformance(InsertEffectPerformance* performance);

protected:
    /** A replaced effect of an active slot: the enablement is evaluated again on the engine thread. */
    void TypedObjectChanged(EffectBase* newEffect) override;

private:
    EffectSlotConfiguration MakeConfiguration(EffectAlgorithmBase* algorithm);

    /** Runs the closure on the engine thread and waits (at once without an engine). */
    void RunOnEngineThread(const std::function<void()>& closure);

    InsertEffectContainerInfo* container;
    int32_t slotIndex;
    std::atomic<int32_t> rackId{none};
    std::atomic<int32_t> dspSlot{none};
    std::atomic<bool> claimed{false};
    std::atomic<bool> resetPending{false};
    FixedMixerCostAllocationTracker tracker{this};
    DelayedDynamicEffectEnablement enablement;
};

} // namespace Corvane
