#pragma once

#include "Object/Object.h"
#include "SubRate/Modulation/Modulators/DynamicModulator.h"
#include "SubRate/Modulation/Routing/ModulationContext.h"

#include <cstdint>

namespace Corvane
{

/** The part of an owner of modulators (performance, program, patch, audio track, voice model) that
    holds its "Modulators" list and answers for the list's 128 source ids, four per slot from the
    first id on: output o of slot k has the id first + 4k + o.

    The owner is a server object that adds GetModulatorList() as its child. The owner's source
    descriptors follow the list: adding, removing and moving slots, and renaming them or changing
    their type, tell the descriptors' listeners.

    ListType is CommonModulatorList or VoiceModulatorList.
*/
template <typename ListType> class DynamicModulatorOwner : public ModulationContext
{
public:
    static constexpr int32_t numSourceIds = 128;

    DynamicModulatorOwner(ObjectTree* tree, ModulationContext* parent, const char* sourceDescriptorName,
                          const char* targetDescriptorName, const char* namePrefix, int32_t firstSourceId)
        : ModulationContext(tree, parent, sourceDescriptorName, targetDescriptorName)
        , modulators("Modulators", numSourceIds, namePrefix, firstSourceId)
        , firstId(firstSourceId)
        , updater(*this)
    {
        modulators.AddListener(&updater);
    }

    /** Deletes the slots while the context still stands. */
    ~DynamicModulatorOwner() override
    {
        modulators.RemoveListener(&updater);
        modulators.DeleteChild(0, modulators.GetNumChildren(), ServerObject::directChangeMode);
    }

    int32_t GetLastModulationSourceId() override { return firstId + numSourceIds - 1; }

    /** The slot of the id, when it exists and the output the id selects is one it offers. */
    ModulationSource* FindModulationSource(int32_t id) override
    {
        if (id < firstId || id >= firstId + numSourceIds)
            return nullptr;
        const int32_t output = id > 318 ? (id - 2) % 4 : 0;
        DynamicModulator* slot = modulators.GetModulator((id - firstId) / 4);
        return slot != nullptr && slot->IsValidOutput(output) ? slot : nullptr;
    }

    ListType& GetModulatorList() { return modulators; }
    int32_t GetFirstModulatorSourceId() const { return firstId; }

private:
    /** Refreshes the owner's source descriptors when the list or a slot's name or type changes. */
    class SourceDescriptorUpdater : public Object::Listener
    {
    public:
        explicit SourceDescriptorUpdater(DynamicModulatorOwner& modulatorOwner)
            : owner(modulatorOwner)
        {
        }

        void ObjectChildAdded(Object* object, int32_t firstIndex, int32_t count) override
        {
            if (object == &owner.modulators)
                for (int32_t i = firstIndex; i < firstIndex + count; ++i)
                    if (DynamicModulator* slot = owner.modulators.GetModulator(i))
                    {
                        slot->GetNameParameter().AddListener(this);
                        slot->GetTypeParameter().AddListener(this);
                    }
            owner.NotifySourceDescriptors();
        }

        void ObjectValueChanged(Object*, ChangeMode) override { owner.NotifySourceDescriptors(); }
        void ObjectChildChanged(Object*, int32_t, Object*) override { owner.NotifySourceDescriptors(); }
        void ObjectChildRemoved(Object*, int32_t, int32_t) override { owner.NotifySourceDescriptors(); }
        void ObjectChildRearranged(Object*, const std::vector<int32_t>&) override
        {
            owner.NotifySourceDescriptors();
        }

    private:
        DynamicModulatorOwner& owner;
    };

    ListType modulators;
    int32_t firstId;
    SourceDescriptorUpdater updater;
};

} // namespace Corvane
