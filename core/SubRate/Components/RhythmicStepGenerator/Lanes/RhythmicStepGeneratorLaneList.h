#pragma once

#include "Object/DynamicSizeObjectGroup.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/DynamicRhythmicStepGeneratorLane.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Corvane
{

class TimingLane;
class ValueLaneVoiceTargets;
class WQ6SoundSources;

/** "Value Lanes" of a rhythmic step generator: at most 6 lane slots, and which kinds each of them
    may take.

    The owner sets how many slots of each kind the list offers (SetMaxLaneCount); a slot may always
    be "Off" or keep its kind, and may take another kind only while fewer slots than that kind's
    maximum hold it. The list also keeps the order in which the generator evaluates its lanes:
    by the priority of their kinds, slots of equal priority in list order.

    The lanes that act on the voices' sound reach the generator's timing lane and the voices' sound
    sources through the list, which the owner gives them.
*/
class RhythmicStepGeneratorLaneList : public DynamicSizeObjectGroupBase
{
public:
    static constexpr int32_t maxLanes = 6;
    static constexpr int32_t numLaneTypes = DynamicRhythmicStepGeneratorLane::numLaneTypes;
    static constexpr int32_t orderSize = 16;

    /** loopOnly: the flag that every new slot gives its lanes' sequence controls. */
    explicit RhythmicStepGeneratorLaneList(bool loopOnly, const char* name = "Value Lanes");
    ~RhythmicStepGeneratorLaneList() override;

    //==============================================================================
    /** The most slots of the kind (0 to 13); the allowed kinds are worked out again. */
    void SetMaxLaneCount(int32_t type, int32_t count);
    int32_t GetMaxLaneCount(int32_t type) const;

    /** How many slots held the kind when the allowed kinds were last worked out. */
    int32_t GetLaneCount(int32_t type) const;

    /** The priority of a kind (0 to 15; initially the kind itself): lower ones are evaluated first.
        The lane order is sorted again.
    */
    void SetLanePriority(int32_t type, int32_t priority);

    /** The slot indexes in evaluation order; the first GetNumChildren() entries are the slots. */
    const std::array<int32_t, orderSize>& GetLaneOrder() const { return laneOrder; }

    DynamicRhythmicStepGeneratorLane* GetSlot(int32_t index);

    /** The lane of the first slot (in list order) of the kind; null when none holds it. */
    RhythmicStepGeneratorLaneBase* FindFirstLaneOfType(int32_t type);

    //==============================================================================
    /** Counts the slots of each kind and gives every slot the kinds it may take: "Off", its own,
        and each kind whose count is below its maximum.
    */
    void UpdateLaneTypeAvailability();

    /** Sorts the lane order by the priority of the slots' kinds, keeping the order of equals. */
    void SortLaneOrder();

    /** A slot changed its kind: the allowed kinds and the lane order follow. */
    void LaneTypeChanged();

    //==============================================================================
    /** As many of the requested slots as the kinds' maximums and the 6 places leave room for. */
    int32_t ClampCreateCount(int32_t requested) override;
    int32_t GetMaxNumChildren() override;
    int32_t CreateChildrenDirect(int32_t index, int32_t count) override;

    /** A slot named after its place. Its lane index is the place, unless another slot holds that
        index (after a removal): then the lowest free one, so that no two lanes move one voice
        sequence.
    */
    ServerObject* CreateNewChild(int32_t index) override;
    const char* GetChildStorageTypeName() override;
    void ChildrenAdded(int32_t firstIndex, int32_t count) override;
    void ChildrenRemoved(int32_t firstIndex, int32_t count) override;
    void ChildrenRearranged(const std::vector<int32_t>& newPositions) override;

    //==============================================================================
    bool IsLoopOnly() const { return loopOnly; }

    /** The generator's timing lane, which the sample lanes ask whether the voice rests. */
    void SetTimingLane(TimingLane* lane) { timingLane = lane; }
    TimingLane* GetTimingLane() const { return timingLane; }

    /** The voices' sound sources, which the sample and gate lanes drive; none leaves them alone. */
    void SetSoundSources(WQ6SoundSources* sources) { soundSources = sources; }
    WQ6SoundSources* GetSoundSources() const { return soundSources; }

    /** Where the value lanes write into the voices beyond the generator's outputs; none leaves the
        voices alone.
    */
    void SetVoiceTargets(ValueLaneVoiceTargets* targets) { voiceTargets = targets; }
    ValueLaneVoiceTargets* GetVoiceTargets() const { return voiceTargets; }

    /** Whether the timing lane's current step for the voice is a rest; false without a timing lane. */
    bool IsTimingRest(const ModulationSourceData* voices, int32_t lane,
                      RhythmicStepGeneratorSubRateParams& state);

    /** Whether the generator plays nothing for the voice now: its lane is not triggered, or the
        timing lane rests.
    */
    bool IsVoiceSilent(const ModulationSourceData* voices, int32_t lane,
                       RhythmicStepGeneratorSubRateParams& state);

private:
    int32_t GetSlotPriority(int32_t index);
    bool IsLaneIndexTaken(int32_t laneIndex);

    bool loopOnly;
    std::array<int32_t, numLaneTypes> maxCounts{};
    std::array<int32_t, numLaneTypes> counts{};
    std::array<int32_t, orderSize> priorities{};
    std::array<int32_t, orderSize> laneOrder{};
    /** Lane indexes of the slots created but not yet inserted. */
    std::vector<int32_t> pendingLaneIndexes;
    TimingLane* timingLane = nullptr;
    WQ6SoundSources* soundSources = nullptr;
    ValueLaneVoiceTargets* voiceTargets = nullptr;
};

} // namespace Corvane
