/*
 * Implements one insert-effect slot: it builds the slot's effect object from the type index,
 * stores it to and reads it from an Effect message, and runs the slot's life on an engine DSP
 * slot. Activate(newRackId) records a claim and then activates at once, or waits through
 * RequestActivation while IsActivationDue retries TryAllocateDspSlot; Activate() then stamps the
 * control block and requests the enablement, which holds the effect's fixed cost. ProcessBlock
 * runs CheckActivation, reports the DSP slot and steps the enablement each block, and Deactivate
 * undoes all of it. The manager's reservation and slot counts are shared with other slots and are
 * changed here under the global cost mutex.
 */
#include "Bank/Effect/DynamicInsertEffect.h"

#include "Bank/Effect/EffectBypass.h"
#include "Bank/Effect/EffectRackOwner.h"
#include "Bank/Effect/EffectSlotManager.h"
#include "Bank/Effect/InsertEffectContainerInfo.h"
#include "Bank/Mixer/MixerSlots.h"
#include "Bank/ModelServices.h"
#include "Bank/Performance/ZqjTransitions.h"
#include "Engine/EngineCallQueue.h"
#include "Engine/EngineContext.h"
#include "Object/Storable/StoredTypeUuids.h"
#include "Object/Storable/Uuid.h"
#include "Parameter/Descriptors/Effect/EffectAlgorithmManager.h"
#include "Parameter/Static/VoiceDescriptors.h"
#include "SubRate/Modulation/Costs/FixedCostAllocationTrackerBase.h"

#include <mutex>

namespace Corvane
{

namespace
{

// A null container, or a tree without an engine context, gives a null block counter to both
// activation bases.
const std::atomic<uint32_t>* BlockCounterOf(InsertEffectContainerInfo* container)
{
    EngineContext* context = container != nullptr ? EngineContextOf(container->GetObjectTree()) : nullptr;
    return context != nullptr ? context->GetBlockCounter() : nullptr;
}

} // namespace

DynamicInsertEffect::DynamicInsertEffect(const char* name, InsertEffectContainerInfo* owner, int32_t index)
    : StorableServerObject(name)
    , DelayedActivationBase(BlockCounterOf(owner))
    , container(owner)
    , slotIndex(index)
    , enablement(*this, BlockCounterOf(owner))
{
    // Type 0 is entry 0 of the algorithm list, "Off", so a new slot starts bypassed.
    Initialise(&VoiceDescriptors::Get().effectType, 0);
}

DynamicInsertEffect::~DynamicInsertEffect()
{
    // A pending activation counts too, since it may hold a reservation that must be handed back.
    if (GetActivationState() != inactive || HasClaim())
        RunOnEngineThread([this] { Deactivate(); });
}

//==============================================================================
EffectSlotConfiguration DynamicInsertEffect::MakeConfiguration(EffectAlgorithmBase* algorithm)
{
    EffectSlotConfiguration configuration;
    configuration.algorithm = algorithm;
    configuration.performance = container != nullptr ? container->GetPerformance() : nullptr;
    configuration.slot = this;
    configuration.container = container;
    // Only a container that does not warn on short cost hands the slot to the algorithm, so that
    // the effect can be switched off instead.
    configuration.switchOffSlot = container != nullptr && !container->WarnsOnShortCost() ? this : nullptr;
    return configuration;
}

EffectBase* DynamicInsertEffect::CreateObjectForType(int32_t type)
{
    // The engine finishes the block it may be running with the old effect first.
    if (GetTypedObject() != nullptr)
        RunOnEngineThread([] {});

    EffectAlgorithmManager& algorithms = *EffectAlgorithmManager::GetInstance();
    // An out-of-range type reads as entry 0: with 5 algorithms, type 7 or -1 builds "Off".
    EffectAlgorithmBase* algorithm =
        algorithms.GetEntry(type >= 0 && type < algorithms.GetNumAlgorithms() ? type : 0).algorithm.get();
    const EffectSlotConfiguration configuration = MakeConfiguration(algorithm);
    EffectBase* effect =
        algorithm != nullptr ? algorithm->CreateEffect(configuration, configuration.switchOffSlot) : nullptr;
    // A missing algorithm or a null effect still gives the slot an effect object, an EffectBypass
    // with the same configuration.
    return effect != nullptr ? effect : new EffectBypass(configuration);
}

std::string DynamicInsertEffect::GetDefaultName()
{
    // Slot index 0 gives "Effect 1".
    return "Effect " + std::to_string(slotIndex + 1);
}

void DynamicInsertEffect::SetSlotIndex(int32_t index)
{
    // An unchanged index returns early and leaves the name alone.
    if (index == slotIndex)
        return;
    slotIndex = index;
    UpdateDefaultName();
}

ObjectTree* DynamicInsertEffect::GetObjectTree()
{
    return container != nullptr ? container->GetObjectTree() : nullptr;
}

const int32_t* DynamicInsertEffect::GetDatabaseTypes()
{
    // The list ends with 0.
    static const int32_t types[] = {databaseType, 0};
    return types;
}

int32_t DynamicInsertEffect::GetStorageVersion() const
{
    return ZelmProtocolMessage::Effect::CURRENT_VERSION;
}

void DynamicInsertEffect::UpdateObjectInfo(ZelmProtocolMessage::ObjectInfo& info)
{
    info.clear_additional_type();
    if (EffectBase* effect = GetEffect())
        effect->AddTypeNames(info);
}

void DynamicInsertEffect::PrepareObjectInfoForWrite(ZelmProtocolMessage::ObjectInfo& info)
{
    UpdateObjectInfo(info);
}

void DynamicInsertEffect::WriteToMessage(ZelmProtocolMessage::Effect& message)
{
    const Value name = nameParameter.GetValue();
    // A null name text is written as an empty string.
    message.set_name(name.GetText() != nullptr ? name.GetText() : "");
    Value type;
    typeParameter.GetValueForStorage(type);
    Uuid::ToBytes(type.ToUuid(), *message.mutable_type_uuid());
    // The data is cleared first, so a slot without an effect writes empty data.
    message.clear_data();
    if (EffectBase* effect = GetEffect())
        effect->WriteToBuffer(*message.mutable_data());
    GetCopiedFromUuidBytes(*message.mutable_copied_from_uuid());
}

void DynamicInsertEffect::ReadFromMessage(const ZelmProtocolMessage::Effect& message)
{
    // An identifier of the wrong length, like an unknown one, reads as "Off". Records of the older
    // form carry none; their type and data are in the undeclared field that names the effect.
    const bool legacy = message.type_uuid().empty();
    Value stored;
    stored.SetUuid(GetEffectAlgorithmUuid(message));
    // The type is set before the data is read, so the data goes to the effect that GetEffect
    // returns after the type change.
    typeParameter.SetValueFromStorage(stored);
    nameParameter.SetValue(Value(message.name()), directChangeMode);
    // An effect that is not storable ignores the stored data.
    if (EffectBase* effect = GetEffect(); effect != nullptr && effect->IsStorable())
        effect->ReadFromBuffer(legacy ? GetLegacyEffectData(message) : message.data());
    UpdateRowIdFromUuid(message.copied_from_uuid());
}

//==============================================================================
EffectSlotManager* DynamicInsertEffect::GetSlotManager()
{
    EngineContext* context = EngineContextOf(GetObjectTree());
    MixerSlots* mixer = MixerSlotsOf(context);
    return mixer != nullptr ? &mixer->GetEffectSlotManager() : nullptr;
}

EffectSlotControlBlock* DynamicInsertEffect::GetControlBlock()
{
    EffectSlotManager* manager = GetSlotManager();
    return manager != nullptr ? manager->GetControlBlock(dspSlot.load()) : nullptr;
}

EffectDspBlock* DynamicInsertEffect::GetDspBlock()
{
    EffectSlotManager* manager = GetSlotManager();
    return manager != nullptr ? manager->GetDspBlock(dspSlot.load()) : nullptr;
}

void DynamicInsertEffect::Activate(int32_t newRackId)
{
    EffectSlotManager* manager = GetSlotManager();
    // A slot that already holds or waits for a DSP slot keeps it: a second claim would never settle.
    if (manager == nullptr || GetActivationState() != inactive)
        return;
    // Only the low 8 bits are kept: 0x1A3 is stored as 0xA3.
    rackId.store(newRackId & 0xFF);
    resetPending.store(false);

    bool wait = false;
    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        // With every free slot and every slot on its way back already claimed, held sounds give
        // theirs up early.
        if (manager->reservationCount >=
            manager->capacity - manager->usedCount + manager->pendingReleaseCount)
            if (ZqjTransitions* transitions = ZqjTransitionsOf(GetObjectTree()))
                transitions->ReleaseHeldInsertEffects(1);
        // The claimed flag stops a repeated call from counting the same slot twice.
        if (!claimed.load())
        {
            ++manager->reservationCount;
            claimed.store(true);
        }
        // Example: capacity 8 and 6 used leave 2 free; 3 reservations after this claim mean
        // waiting.
        wait = manager->reservationCount > manager->capacity - manager->usedCount;
    }
    if (wait)
        RequestActivation();
    else
        ActivateNow();
}

bool DynamicInsertEffect::TryAllocateDspSlot()
{
    EffectSlotManager* manager = GetSlotManager();
    if (manager == nullptr)
        return false;
    std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
    // A slot that already holds a DSP slot keeps it and reports success.
    if (dspSlot.load() == none)
    {
        const int32_t slot = manager->Allocate();
        // A negative result means none is free; the claim stays and the activation is retried on a
        // later check.
        if (slot < 0)
            return false;
        dspSlot.store(slot);
        // With a slot held, Deactivate no longer decrements the reservation count for this slot.
        claimed.store(false);
    }
    return true;
}

bool DynamicInsertEffect::IsActivationDue()
{
    return TryAllocateDspSlot();
}

void DynamicInsertEffect::Activate()
{
    // Without a DSP slot nothing is set up and the enablement is not requested.
    if (!TryAllocateDspSlot())
        return;
    // The first block after activation is processed even when the slot's marker differs from the
    // manager's.
    resetPending.store(true);
    EffectSlotControlBlock* control = GetControlBlock();
    EffectDspBlock* dspBlock = GetDspBlock();
    control->rackId = static_cast<uint8_t>(rackId.load());
    control->blockNumber = EngineContextOf(GetObjectTree())->GetCurrentBlock();
    dspBlock->ApplyControlHeader(*control);
    // The effect's cost is requested only after the DSP slot is set up for the rack.
    enablement.Request();
}

void DynamicInsertEffect::Deactivate()
{
    // The enablement gives the effect's cost back before the DSP slot is released.
    enablement.Clear();

    const int32_t state = GetActivationState();
    EffectSlotManager* manager = GetSlotManager();
    if ((state == active || state == deactivationPending) && manager != nullptr)
        if (EffectSlotControlBlock* control = GetControlBlock())
        {
            GetDspBlock()->Reset();
            control->rackId = EffectSlotControlBlock::noRack;
            // The change count moves only when the slot was running, so the DSP sees the stop as a
            // change to acknowledge.
            if (control->running != 0)
            {
                control->running = 0;
                ++control->changeCount;
            }
            // Algorithm 0 is "Off", the bypass.
            control->SetAlgorithm(0);
            control->blockNumber = EngineContextOf(GetObjectTree())->GetCurrentBlock();
        }

    if (manager != nullptr)
    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        manager->Release(dspSlot.load());
        dspSlot.store(none);
        // A claim that never got its slot gives nothing back, so held slots stay as they were.
        if (claimed.load() && manager->reservationCount > 0)
            --manager->reservationCount;
        claimed.store(false);
    }
    rackId.store(none);
    FinishDeactivation();
}

void DynamicInsertEffect::ProcessBlock(const ModulationSourceData* voices, uint8_t& output)
{
    // While paused the output byte keeps its previous value.
    if (GetPauseCount() != 0)
        return;
    CheckActivation();
    const int32_t state = GetActivationState();
    EffectSlotControlBlock* control = GetControlBlock();
    if ((state != active && state != deactivationPending) || control == nullptr)
    {
        output = none;
        return;
    }
    const int32_t slot = dspSlot.load();
    output = static_cast<uint8_t>(slot);

    EffectSlotManager& manager = *GetSlotManager();
    // Unless a reset is pending, a slot whose marker differs from the manager's is skipped, though
    // the output already names it.
    if (!resetPending.load() && manager.GetSlotMarker(slot) != manager.marker)
        return;

    EffectDspBlock& dspBlock = *GetDspBlock();
    // The DSP has stopped when the slot is not running and has acknowledged the latest change:
    // with change count 5 and acknowledgement 4 it has not stopped yet.
    enablement.Step(control->running == 0 && control->changeCount == dspBlock.acknowledgedChangeCount);

    if (EffectBase* effect = GetEffect())
        effect->ProcessBlock(voices, *control, dspBlock, enablement.GetState() == active);
    resetPending.store(false);
}

void DynamicInsertEffect::EffectEnableChanged(EffectBase* effect)
{
    // A notice from an effect that is no longer the slot's object is ignored.
    if (effect != GetEffect())
        return;
    const int32_t state = GetActivationState();
    // An inactive slot is left alone; its enablement is requested when it activates.
    if (state == active || state == deactivationPending)
        RunOnEngineThread([this] { enablement.Reevaluate(false); });
}

void DynamicInsertEffect::TypedObjectChanged(EffectBase*)
{
    const int32_t state = GetActivationState();
    if (state == active || state == deactivationPending)
        RunOnEngineThread([this] { enablement.Reevaluate(true); });
}

void DynamicInsertEffect::ReportInsufficientCost()
{
    // A warning goes through the rack's owner; otherwise the effect's "Enable" is switched off.
    if (container != nullptr && container->WarnsOnShortCost())
    {
        if (EffectRackOwner* owner = container->GetReportingObject())
            owner->ReportResourceWarning(DelayedDynamicEffectEnablement::insufficientCostWarning);
        return;
    }
    if (EffectBase* effect = GetEffect())
        effect->SwitchOff();
}

int32_t DynamicInsertEffect::GetHeldMixerCost() const
{
    // Both costs are read under the mutex, so their sum is taken at one moment.
    std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
    return tracker.GetCostAmount() + enablement.GetHeldCost();
}

void DynamicInsertEffect::SetPerformance(InsertEffectPerformance* performance)
{
    if (EffectBase* effect = GetEffect())
        effect->SetPerformance(performance);
}

void DynamicInsertEffect::RunOnEngineThread(const std::function<void()>& closure)
{
    EngineContext* context = EngineContextOf(GetObjectTree());
    EngineCallQueue* calls = context != nullptr ? context->GetEngineCallQueue() : nullptr;
    // Without an engine call queue the closure runs inline on the calling thread.
    if (calls != nullptr)
        calls->CallOnEngineThread(closure);
    else
        closure();
}

} // namespace Corvane
