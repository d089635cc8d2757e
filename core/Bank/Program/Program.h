#pragma once

#include "Bank/Effect/TrackEffectRack.h"
#include "Bank/Mixer/MixerMidiControl.h"
#include "Bank/Program.pb.h"
#include "Bank/Program/ProgramMacroModifiers.h"
#include "Bank/Program/ProgramPatchList.h"
#include "Bank/Program/VoiceAssignmentSettings.h"
#include "Bank/Scales/ScaleAndKeyList.h"
#include "Bank/Track/SoundingProgram.h"
#include "Object/DatabaseObject.h"
#include "Object/Loading/PoolObject.h"
#include "Object/Object.h"
#include "Object/ServerObject.h"
#include "Object/StorableServerObject.h"
#include "Parameter/Descriptors/Gain/MinusInfinityGainDecibelParameterDescriptor.h"
#include "Parameter/IntParameter.h"
#include "Parameter/ObjectIndex.h"
#include "Parameter/StringParameter.h"
#include "SubRate/Modulation/CommonModulatorList.h"
#include "SubRate/Modulation/DynamicModulatorOwner.h"

#include <atomic>
#include <cstdint>

namespace Corvane
{

class ProgramTrack;
class SoundingProgramVoices;

/** The sound an instrument track plays: its patches (layers, each with a voice model), voice
    assignment with the program's chord processor, macro modifiers, modulators and modulation matrix,
    scales, octave, transposition, random pitch range, volume and mixer MIDI control.

    A program stores itself as one "Program" message and lives in a row of the sound database (data
    type 4). It is a modulation context below its performance's (modulator source ids 458 to 585,
    source name "Program"; its macros serve 271 to 311). Its container builds it with the track and
    attaches it when the track takes it; attaching trims the patches to what the performance's budget
    has room for.

    Its children, in order: "Name", "Voice Assign", "Macro Modifiers", "Patches", "Modulators",
    "Modulation Matrix", "Effect Rack", "Scale List", "Scale", "Octave", "Transpose", "Random Pitch Range",
   "Volume", "Mixer MIDI Control".

    Callers hold the engine root's edit lock while they edit; whatever touches the engine's voices
    runs on the engine thread.
*/
class Program : public StorableServerObject<ZelmProtocolMessage::Program, DatabaseObject<ServerObject>, true>,
                public DynamicModulatorOwner<CommonModulatorList>,
                public Object::Listener,
                public SoundingProgram
{
public:
    using PatchList = ProgramPatchList;

    static constexpr int32_t firstModulatorSourceId = 458;
    static constexpr int32_t minOctave = -4;
    static constexpr int32_t maxOctave = 4;
    static constexpr int32_t minTranspose = -12;
    static constexpr int32_t maxTranspose = 12;

    /** track: the track the program is built for, or null; the program is not attached to it yet,
        but its modulation context already sits below the track's performance.
    */
    Program(const char* name, EngineContext* engineContext, ProgramTrack* track);

    /** Detaches from the track, empties the matrix and deletes modulators, scales and patches while
        the program still stands.
    */
    ~Program() override;

    //==============================================================================
    /** The track now; the budgets of its performance trim the patches and the insert effects: as
        many are deleted from the end as would exceed the performance's budgets once this program
        replaces the track's current one.
    */
    void AttachToTrack(ProgramTrack* newTrack);

    /** Nothing without a track. */
    void DetachFromTrack();

    ProgramTrack* GetTrack() const { return track; }

    /** The performance of the track, or null. */
    ServerObject* GetPerformance() const;

    /** The object the program hangs below without being its child (its track), or null. */
    void SetParent(ServerObject* newParent) { parent = newParent; }

    /** While the program sounds, its sounding data's voices; set and cleared on the engine thread. */
    void SetSoundingVoices(SoundingProgramVoices* voices) { soundingVoices.store(voices); }
    SoundingProgramVoices* GetSoundingVoices() const { return soundingVoices.load(); }

    /** "Mono Priority" offers "Duo" while a patch's voice model can play it. */
    void UpdateMonoPriorityChoices();

    /** Starts the sample loading of every patch's voice model, reporting to the listener. */
    void StartSampleLoading(PoolObject::LoadStatusListener* listener, bool flag);

    //==============================================================================
    // As the sounding data plays it.
    void GetCost(CostRecord& record) override;
    int32_t CountEngagedPatches() override;
    void ProcessBlock() override {}
    void AttachToSoundingData(SoundingInstrumentTrackData*, uint8_t) override {}
    void DetachFromSoundingData() override {}

    /** Every patch frees what its voice model holds for it. */
    void ReleaseVoiceModelResources() override;

    SoundingDataEffectRack* GetSoundingEffectRack() override { return &effectRack; }
    MixerMidiControl* GetMixerMidiControl() override { return &mixerMidiControl; }
    int32_t GetVolumeTenths() override { return volume.GetValue().GetInt(); }

    /** The next value of the program's random generator. */
    uint32_t NextRandom();
    uint32_t GetRandomSeed() const { return randomSeed; }

    //==============================================================================
    // The stored form.
    int32_t GetStorageVersion() const override;
    void WriteToMessage(ZelmProtocolMessage::Program& message) override;

    /** Patches beyond the budget are dropped; a message without octave (older data) splits its
        transposition into octave and semitones.
    */
    void ReadFromMessage(const ZelmProtocolMessage::Program& message) override;

    /** {4, 5, 0}: stored as a program. */
    const int32_t* GetDatabaseTypes() override;

    /** Stamps the info with the product's name. */
    void PrepareObjectInfoForWrite(ZelmProtocolMessage::ObjectInfo& info) override;

    //==============================================================================
    /** On a track with a container, the container's id: the two are one object to clients. */
    int64_t GetID() override;
    EngineContext* GetEngineContext() override;
    ModulationContext* GetModulationScope() override;
    ServerObject* GetOwnerObject() override;

    /** 271 to 311 through the macro modifiers, every other id through the modulators. */
    ModulationSource* FindModulationSource(int32_t id) override;

    /** Voice-assignment edits that change how held voices end quick-release the program's voices. */
    void ObjectValueChanged(Object* object, int32_t changeMode) override;

    //==============================================================================
    StringParameter& GetNameParameter() { return name; }
    VoiceAssignmentSettings& GetVoiceAssignment() { return voiceAssign; }
    ProgramMacroModifiers& GetMacroModifiers() { return macroModifiers; }
    PatchList& GetPatches() { return patches; }
    TrackEffectRack& GetEffectRack() { return effectRack; }
    ScaleAndKeyList& GetScaleList() { return scaleList; }
    ObjectIndex& GetScale() { return scale; }
    IntParameter& GetOctave() { return octave; }
    IntParameter& GetTranspose() { return transpose; }
    IntParameter& GetRandomPitchRange() { return randomPitchRange; }
    IntParameter& GetVolume() { return volume; }

private:
    /** Each patch the slots hold, in order. */
    template <typename Function> void ForEachPatch(Function function)
    {
        for (int32_t i = 0; i < patches.GetNumChildren(); ++i)
            if (DynamicProgramPatch* slot = patches.GetEntry(i);
                slot != nullptr && slot->GetPatch() != nullptr)
                function(*slot->GetPatch());
    }

    /** Splits a whole transposition of older data into "Octave" and "Transpose", directly and
        without modulations.
    */
    void ReadLegacyTransposition(int64_t semitones);

    EngineContext* engineContext;
    ProgramTrack* track = nullptr;
    std::atomic<SoundingProgramVoices*> soundingVoices{nullptr};
    uint32_t randomSeed;

    MinusInfinityGainDecibelParameterDescriptor volumeDescriptor;
    StringParameter name;
    VoiceAssignmentSettings voiceAssign;
    ProgramMacroModifiers macroModifiers;
    PatchList patches{this};
    TrackEffectRack effectRack;
    ScaleAndKeyList scaleList{false};
    ObjectIndex scale{"Scale", &scaleList};
    IntParameter octave;
    IntParameter transpose;
    IntParameter randomPitchRange;
    IntParameter volume;
    MixerMidiControl mixerMidiControl{"Mixer MIDI Control", true, true};
};

} // namespace Corvane
