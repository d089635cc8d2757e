#pragma once

namespace Corvane
{

class DynamicInsertEffect;
class EffectAlgorithmBase;
class EngineContext;
class InsertEffectContainerInfo;
class InsertEffectPerformance;
class ObjectTree;

/** What an algorithm is given when it builds the effect object of an insert-effect slot, and what
    the effect object keeps: its algorithm, the container's performance, its slot and container, and
    the slot again when the container wants effects switched off rather than a warning when their
    cost cannot be had (null otherwise).
*/
struct EffectSlotConfiguration
{
    /** The container's tree; null without a container. */
    ObjectTree* GetObjectTree() const;

    EffectAlgorithmBase* algorithm = nullptr;
    InsertEffectPerformance* performance = nullptr;
    DynamicInsertEffect* slot = nullptr;
    InsertEffectContainerInfo* container = nullptr;
    DynamicInsertEffect* switchOffSlot = nullptr;
};

} // namespace Corvane
