#pragma once

#include "Bank/Effect/TrackEffectRack.h"
#include "Bank/Mixer/MixerMidiControl.h"
#include "Bank/Program.pb.h"
#include "Bank/Program/Macros/ProgramMacroModifiers.h"
#include "Bank/Program/ProgramPatchList.h"
#include "Bank/Program/Voices/VoiceAssignmentSettings.h"
#include "Bank/Scales/ScaleAndKeyList.h"
#include "Bank/Track/SoundingProgram.h"
#include "Engine/Threads/SynthesisWorkSource.h"
#include "Object/DatabaseObject.h"
#include "Object/Loading/PoolObject.h"
#include "Object/Object.h"
#include "Object/ServerObject.h"
#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Descriptors/Gain/MinusInfinityGainDecibelParameterDescriptor.h"
#include "Parameter/ObjectIndex.h"
#include "Parameter/Objects/IntParameter.h"
#include "Parameter/Objects/StringParameter.h"
#include "Parameter/Signal/ModulationSourceData.h"
#include "SubRate/Modulation/Modulators/CommonModulatorList.h"
#include "SubRate/Modulation/Modulators/DynamicModulatorOwner.h"

#include <atomic>
#include <cstdint>

namespace Corvane
{

class ChannelValues;
class MidiMessage;
struct NoteOnRecord;
class ProgramTrack;
class ProgramVoicePool;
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

    While its track sounds, the track's sounding data attaches the program, which engages its
    patches, and drives its block and its patches' per-thread passes.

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
    static constexpr int32_t semitonesPerOctave = 12;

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

    /** The next value of the program's random generator. */
    uint32_t NextRandom();
    uint32_t GetRandomSeed() const { return randomSeed; }

    //==============================================================================
    // The engine side; engine threads only.
    /** Engages every patch and binds modulators and effect rack to the data; startFlag is not used. */
    void AttachToSoundingData(SoundingInstrumentTrackData* data, uint8_t startFlag) override;
    void DetachFromSoundingData() override;
    SoundingInstrumentTrackData* GetSoundingData() const { return soundingData.load(); }

    /** Solo state, modulators' delayed activations and the macros, once per block. */
    void ProcessBlock() override;

    /** The patches' costs, then the effect rack's, then the modulators' fixed costs as synthesis. */
    void GetCost(CostRecord& record) override;
    void GetPatchesCost(CostRecord& record);

    /** The patches that hold a patch slot or are counted in the slot budget. */
    int32_t CountEngagedPatches() override;

    /** Every patch frees what its voice model holds for it. */
    void ReleaseVoiceModelResources() override;

    /** Starts the sample loading of every patch's voice model, reporting to the listener. */
    void StartSampleLoading(PoolObject::LoadStatusListener* listener, bool flag);

    /** Every engaged patch's voice model lets go of its samples, or takes them up again. */
    void DropSampleReferences() override;
    void RefreshSamples(bool refresh) override;

    /** Every engaged patch's voice model, before and after the block's events. */
    void ProcessVoiceModelsBeforeEvents() override;
    void ProcessVoiceModelsAfterEvents() override;

    /** Every engaged patch whose slot is not paused gives back its finished voices. */
    void CollectFinishedVoices() override;

    SoundingDataEffectRack* GetSoundingEffectRack() override { return &effectRack; }
    MixerMidiControl* GetMixerMidiControl() override { return &mixerMidiControl; }
    int32_t GetVolumeTenths() override;

    /** The per-thread passes over the patches of synthesis thread t (0 to 2). */
    void ProcessPatchBlocks(int32_t thread) override;
    void ProcessThreadVoices(int32_t thread) override;
    void ProcessPatchSlots(int32_t thread) override;

    /** Puts every slot-using patch on the forced or the least loaded thread; false when one of them
        has no slot yet.
    */
    bool AssignSynthesisThreads(SynthesisThreadBalance& balance) override;

    bool AnyPatchSoloed();
    bool AnyPatchSupportsDuoMode();
    void RenumberPatches();

    /** The smallest voice count hint above 0 of the patches; 0 when none. */
    int32_t GetMinimumVoiceCountHint(bool flag);

    /** The live controllers of the sounding data; null while the program does not sound. */
    const ChannelValues* GetNoteControllers() const;

    /** The engine slot of the sounding data's performance and its mixer channel; -1 for none. */
    int32_t GetPerformanceSlot() const;
    int32_t GetMixerChannelSlot() const;

    /** Whether the sound's performance still plays and its mixer channel is live. */
    bool IsSlotOutputLive() const;

    /** Warns through the sounding track, or through the track the program sits on. */
    void ReportResourceWarning(const std::string& text);

    //==============================================================================
    // Note-on, for the voice allocator; engine thread.
    /** Fills the record with the voices every engaged patch makes for the note, expanded to the
        unison voices and chord notes; true when there is at least one.
    */
    bool PrepareNoteOn(const MidiMessage& message, NoteOnRecord& record);

    /** The unison count, chord count and chord state of the last note-on. */
    void GetNoteOnLayout(NoteOnRecord& out) const;

    /** No patch answers "not ready"; true without patches. */
    bool AllPatchesReady();

    /** Every patch starts its voices immediately; true without patches. */
    bool CheckAllPatches();

    /** Lane 0: the performance's and the program's "Random Pitch Range" in semitones. */
    FloatLanes GetRandomPitchRange();

    /** The voice pool the program's voices come from: the one set here, else its engine root's;
        null without either. Set on the engine thread.
    */
    void SetVoicePool(ProgramVoicePool* pool) { voicePool.store(pool); }
    ProgramVoicePool* GetVoicePool() const;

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
    ObjectTree* GetObjectTree() override;
    ModulationContext* GetModulationScope() override;
    ServerObject* GetOwnerObject() override;

    /** 271 to 311 through the macro modifiers, every other id through the modulators. */
    ModulationSource* FindModulationSource(int32_t id) override;

    /** Voice-assignment edits that change how held voices end quick-release the program's voices. */
    void ObjectValueChanged(Object* object, ChangeMode changeMode) override;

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
    IntParameter& GetRandomPitchRangeParameter() { return randomPitchRange; }
    IntParameter& GetVolume() { return volume; }

private:
    /** Hands the block's unison thickness, detune and stereo spread to the sounding data. */
    void PublishUnisonValues();

    /** Splits a whole transposition of older data into "Octave" and "Transpose", directly and
        without modulations.
    */
    void ReadLegacyTransposition(int64_t semitones);

    EngineContext* engineContext;
    ProgramTrack* track = nullptr;
    std::atomic<SoundingProgramVoices*> soundingVoices{nullptr};
    std::atomic<SoundingInstrumentTrackData*> soundingData{nullptr};
    std::atomic<ProgramVoicePool*> voicePool{nullptr};
    bool anySoloPatch = false;

    struct NoteOnLayout
    {
        int32_t unisonCount = 1;
        int32_t chordCount = 0;
        bool chordOn = false;
    };
    NoteOnLayout noteOnLayout;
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
