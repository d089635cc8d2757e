#pragma once

#include "Bank/Effect/DynamicInsertEffect.h"
#include "Bank/Effect/InsertEffectContainerInfo.h"
#include "Object/DynamicSizeObjectGroup.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"
#include "SubRate/Modulation/Costs/FixedCostBudgets.h"

#include <array>
#include <cstdint>

namespace Corvane
{

/** The insert effects of a rack: an ordered group of DynamicInsertEffect slots named by position,
    at most SynthLimits::GetMaxNumInsertEffectsPerRack of them, and never so many that the
    performance would use more than SynthLimits::GetMaxNumPerformanceEffects.

    Each slot knows its position (its default name follows it). While the rack is active in the
    engine, every slot, a newly created one too, holds or waits for an effect DSP slot.
*/
class InsertEffectGroup : public InsertEffectContainerInfo, public DynamicSizeObjectGroupBase
{
public:
    /** The DSP slot of each position for one block; none past the slots. */
    using OutputSlots = std::array<uint8_t, SynthLimits::UpperBounds::NumInsertEffectsPerRack>;

    /** owner: where shortage warnings go (may be null); warnOnShortCost: see InsertEffectContainerInfo;
        performance: may be null.
    */
    InsertEffectGroup(const char* name, EngineContext* engineContext, EffectRackOwner* owner,
                      bool warnOnShortCost, InsertEffectPerformance* performance);

    /** Deletes the slots while the group is whole: they reach it as they go. */
    ~InsertEffectGroup() override;

    ObjectTree* GetObjectTree() override;

    //==============================================================================
    int32_t GetMaxNumChildren() override;

    /** Cut to the room in the rack, then to the room left in the performance's effect budget. */
    int32_t ClampCreateCount(int32_t requestedCount) override;

    /** A slot that knows the group and its position. */
    ServerObject* CreateNewChild(int32_t index) override;

    /** The slots from the first changed position on take their new positions and names; new slots
        of an active rack claim their DSP slots.
    */
    void ChildrenAdded(int32_t firstIndex, int32_t count) override;
    void ChildrenRemoved(int32_t firstIndex, int32_t count) override;
    void ChildrenRearranged(const std::vector<int32_t>& newPositions) override;

    //==============================================================================
    /** One stored effect per slot, in slot order. */
    void WriteToMessages(google::protobuf::RepeatedPtrField<ZelmProtocolMessage::Effect>& effects);

    /** As many slots as stored, within the limits (none for none), slot i from effect i. */
    void ReadFromMessages(const google::protobuf::RepeatedPtrField<ZelmProtocolMessage::Effect>& effects);

    //==============================================================================
    /** Keeps the rack id and activates every slot with it. Engine thread. */
    void Activate(int32_t newRackId);

    /** Deactivates every slot and forgets the rack id. Engine thread. */
    void Deactivate();

    /** One block of every slot; positions past the slots get none. Engine thread. */
    void ProcessBlock(const ModulationSourceData* voices, OutputSlots& outputs);

    /** The slots' held costs, member by member; a slot holds mixer cost only. */
    CostRecord SumFixedCosts();

    /** The slots that hold or wait for a DSP slot. */
    int32_t CountActiveEffects();

    /** Keeps the performance, gives it to every slot's effect and its signal lists to the selectors. */
    void SetPerformance(InsertEffectPerformance* newPerformance);

    /** The slots warn the owner from now on (none for null), and count against its performance. */
    void SetOwner(EffectRackOwner* owner);

    DynamicInsertEffect* GetSlot(int32_t index);

private:
    void RenumberFrom(int32_t firstIndex);
};

} // namespace Corvane
