#pragma once

#include "SubRate/Modulation/Modulators/DynamicModulatorOwner.h"
#include "SubRate/Modulation/Modulators/VoiceModulatorList.h"

namespace Corvane
{

class SoundingVoiceVector;
class VoiceModelPatch;
class XvdPianoType;

/** The piano's voice-level modulation context: its "Modulators" (ids 714 to 841, "Voice" slots) and
    "Modulation Matrix", under the owning patch's context. Beside its own slots it serves "Patch Voice
    Count" (317) and, from 842 on, the owning patch's voice-model modulators.
*/
class VoiceModulators : public DynamicModulatorOwner<VoiceModulatorList>
{
public:
    static constexpr int32_t firstVoiceSourceId = 714;
    static constexpr int32_t firstPatchModulatorSourceId = 842;
    static constexpr int32_t patchVoiceCountSourceId = 317;

    VoiceModulators(VoiceModelPatch& owner, XvdPianoType& pianoType);

    /** Empties the matrix and the list while the context still stands. */
    ~VoiceModulators() override;

    /** 317: "Patch Voice Count"; 842 up to the last id: an output the owner's modulator offers, else
        null; every other id: the own slots as any modulator owner serves them.
    */
    ModulationSource* FindModulationSource(int32_t id) override;

    /** 841 + 4 x the owner's voice-model modulators. */
    int32_t GetLastSourceId();

    bool IsVoiceContext() override { return true; }

    /** One block of the first 32 slots for the vector: first the modulation processors that read no
        voice-level source, then the others in list order.
    */
    void ComputeVoiceModulators(SoundingVoiceVector& vector);

    XvdPianoType& GetPianoType() { return pianoType; }
    VoiceModelPatch& GetOwner() { return owner; }

private:
    VoiceModelPatch& owner;
    XvdPianoType& pianoType;
};

} // namespace Corvane
