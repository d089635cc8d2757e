/*
 * Serves the piano's voice-level modulation context. DynamicModulatorOwner builds its own slot
 * list from source id 714. FindModulationSource adds the shared patch voice count and maps ids
 * from 842 on to the owning patch's voice-model modulators, four ids to each.
 * ComputeVoiceModulators runs the slots once per block for one voice vector, in two passes.
 */
#include "VoiceComponents/XvdPianoType/VoiceModulators.h"

#include "Engine/EngineContext.h"
#include "Engine/Voices/SoundingVoiceVector.h"
#include "Object/Threads/DeletedAtShutdown.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcessor.h"
#include "SubRate/Modulation/Routing/ModulationSource.h"
#include "VoiceComponents/XvdPianoType/VoiceModelPatch.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace Corvane
{

namespace
{

/** The process's "Patch Voice Count", made on first use; the shutdown deletes it, and a later use
    makes it afresh.
*/
class SharedPatchVoiceCount : public PatchVoiceCount, public DeletedAtShutdown
{
public:
    ~SharedPatchVoiceCount() override
    {
        // The pointer is cleared only if it still names this object, so a Get after shutdown
        // builds a new one. The shared lock keeps this step and Get from interleaving.
        std::lock_guard lock(mutex);
        if (instance == this)
            instance = nullptr;
    }

    static PatchVoiceCount* Get()
    {
        std::lock_guard lock(mutex);
        if (instance == nullptr)
            instance = new SharedPatchVoiceCount();
        return instance;
    }

private:
    static inline std::mutex mutex;
    static inline SharedPatchVoiceCount* instance = nullptr;
};

ModulationContext* ContextOf(VoiceModelPatch& owner)
{
    return owner.GetVoiceModelModulationContext();
}

EngineContext* EngineContextOf(VoiceModelPatch& owner)
{
    ModulationContext* context = ContextOf(owner);
    // A patch without a modulation context gives the base class a null engine context.
    return context != nullptr ? EngineContextOf(context->GetObjectTree()) : nullptr;
}

} // namespace

VoiceModulators::VoiceModulators(VoiceModelPatch& owningPatch, XvdPianoType& piano)
    : DynamicModulatorOwner(EngineContextOf(owningPatch), ContextOf(owningPatch), "Modulation Source Voice",
                            "Modulation Target Voice", "Voice", firstVoiceSourceId)
    , owner(owningPatch)
    , pianoType(piano)
{
    // The list's update interval follows the owner's voice-modulator setting, the same value the
    // piano type gives its amp envelope.
    GetModulatorList().SetUpdateInterval(owner.GetVoiceModulatorSetting());
}

VoiceModulators::~VoiceModulators()
{
    // The matrix is cleared before the slots are deleted, and all slots go in one call.
    ClearModulationMatrix();
    VoiceModulatorList& list = GetModulatorList();
    list.DeleteChild(0, list.GetNumChildren(), ServerObject::directChangeMode);
}

ModulationSource* VoiceModulators::FindModulationSource(int32_t id)
{
    if (id == patchVoiceCountSourceId)
        return SharedPatchVoiceCount::Get();
    if (id >= firstPatchModulatorSourceId && id <= GetLastSourceId())
    {
        // Each modulator takes four ids, one per output. Example: id 849 gives modulator (849 −
        // 842) / 4 = 1 and output (849 − 2) & 3 = 3. An output the modulator does not offer gives
        // null.
        DynamicModulator* modulator = owner.GetVoiceModelModulator((id - firstPatchModulatorSourceId) / 4);
        return modulator != nullptr && modulator->IsValidOutput((id - 2) & 3) ? modulator : nullptr;
    }
    return DynamicModulatorOwner::FindModulationSource(id);
}

int32_t VoiceModulators::GetLastSourceId()
{
    // Example: two voice-model modulators give 841 + 8 = 849. With none it is 841, so no id from
    // 842 on is served.
    return firstPatchModulatorSourceId - 1 + 4 * owner.GetNumVoiceModelModulators();
}

void VoiceModulators::ComputeVoiceModulators(SoundingVoiceVector& vector)
{
    VoiceModulatorList& list = GetModulatorList();
    // Slots past maxModulators are never computed.
    const int32_t count = std::min(list.GetNumChildren(), DynamicModulatorListBase::maxModulators);
    std::array<bool, DynamicModulatorListBase::maxModulators> computed{};
    SoundingVoiceVector* const vectors[] = {&vector};

    // Processors of shared values first, so that voice-level slots read their output of this block.
    for (int32_t i = 0; i < count; ++i)
        if (auto* slot = dynamic_cast<DynamicVoiceModulator*>(list.GetModulator(i));
            slot != nullptr &&
            slot->GetEngineType() == static_cast<int32_t>(ModulatorType::ModulationProcessor))
            if (auto* processor = dynamic_cast<ModulationProcessor*>(slot->GetEngineModulator());
                processor != nullptr && !processor->DependsOnVoiceSources())
            {
                slot->ProcessVoiceVectors(vectors);
                computed[static_cast<size_t>(i)] = true;
            }
    // Second pass: every slot the first pass did not mark, in list order.
    for (int32_t i = 0; i < count; ++i)
        if (auto* slot = dynamic_cast<DynamicVoiceModulator*>(list.GetModulator(i));
            slot != nullptr && !computed[static_cast<size_t>(i)])
            slot->ProcessVoiceVectors(vectors);
}

} // namespace Corvane
