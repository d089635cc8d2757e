#pragma once

#include "Bank/Effect/TrackEffectRack.h"
#include "Bank/Mixer/MixerMidiControl.h"
#include "Bank/Track/SingleSoundingTrack.h"
#include "Bank/Track/SoundingAudioTrack.h"
#include "SubRate/Modulation/Modulators/CommonModulatorList.h"
#include "SubRate/Modulation/Modulators/CommonModulatorTrack.h"
#include "SubRate/Modulation/Modulators/DynamicModulatorOwner.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Corvane
{

/** The common base of the audio and aux tracks, which carry a mixer signal instead of a program:
    their own "Effect Rack", "Modulators" with a "Modulation Matrix", and a "Mixer MIDI Control",
    before the common track settings.

    The track is a modulation context below its performance's (modulator source ids 458 to 585,
    source name "Track"). While it sounds, its modulators hold their fixed costs, bound to the
    sounding data's live controllers, and its effect rack runs in the data's mixer channel.

    Children, in order: "Effect Rack", "Modulators", "Modulation Matrix", "Mixer MIDI Control", then
    the common ones of Track::InitialiseParameters.
*/
class AudioTrackBase : public SingleSoundingTrack,
                       public DynamicModulatorOwner<CommonModulatorList>,
                       public SoundingAudioTrack,
                       public CommonModulatorTrack
{
public:
    static constexpr int32_t firstModulatorSourceId = 458;

    /** withSolo: whether "Solo" is among the common settings (not for an aux track). */
    AudioTrackBase(DynamicTrack* slot, bool withSolo);

    /** Empties the matrix and deletes the modulators while the track still stands. */
    ~AudioTrackBase() override;

    //==============================================================================
    // The track's operations.
    int32_t GetNumInsertEffects() override;

    /** A new SoundingAudioTrackData of this track. */
    void CreateSoundingData(std::unique_ptr<SoundingTrackData>& result, int32_t mode) override;

    /** The modulators reserve their costs, bound to the new data's live controllers. Engine thread. */
    void SoundingDataAttached() override;

    /** The rack gives back its resources, then the modulators their costs. Engine thread. */
    void SoundingDataDetached() override;

    /** The modulators' delayed activations and blocks, while they are bound. */
    void ProcessBlockHook() override;

    /** The rack's block into the channel, while the current data is active or deactivating. */
    void MixBlockHook() override;

    bool IsReleased() override { return true; }
    void ResetPlayStateHook() override {}
    void ReceiveFilterChanged() override {}
    void ClearPolyPressureHook() override {}

    //==============================================================================
    // As a modulation context.
    ModulationContext* GetModulationScope() override { return this; }
    ServerObject* GetOwnerObject() override { return this; }
    ObjectTree* GetObjectTree() override { return Track::GetObjectTree(); }

    // As its sounding data sees it; a track without an input (aux) answers none.
    MixerSignalSelector* GetInputSelector() override { return nullptr; }
    bool IsMonitoringInput() override { return false; }
    int32_t GetAudioInputChannelSelect() override { return 0; }
    MixerMidiControl* GetTrackMixerMidiControl() override { return &mixerMidiControl; }
    SoundingDataEffectRack* GetTrackEffectRack() override { return &effectRack; }

    /** The costs the modulators hold or have reserved. */
    int32_t GetModulatorsFixedCost() override;

    // As the track of its modulators.
    bool IsTrackEnabled() override { return Track::IsTrackEnabled(); }
    void ReportResourceWarning(const std::string& text) override { Track::ReportResourceWarning(text); }

    //==============================================================================
    TrackEffectRack& GetEffectRack() { return effectRack; }
    MixerMidiControl& GetMixerMidiControl() { return mixerMidiControl; }

protected:
    /** Fields 1 to 4, which the audio and aux track messages share. */
    template <typename Message> void WriteSharedToMessage(Message& message)
    {
        WriteCommonToMessage(*message.mutable_common());
        GetModulatorList().WriteToMessage(*message.mutable_modulator());
        effectRack.WriteToMessage(*message.mutable_effect_rack());
        mixerMidiControl.WriteToMessage(*message.mutable_mixer_midi_control());
    }

    /** Fields 1 to 4, absent ones as their default instances. The matrix is rebuilt from the
        modulations that the parameters read.
    */
    template <typename Message> void ReadSharedFromMessage(const Message& message)
    {
        ClearModulationMatrix();
        GetModulatorList().ReadFromMessage(message.modulator());
        ReadCommonFromMessage(message.common());
        effectRack.ReadFromMessage(message.effect_rack());
        mixerMidiControl.ReadFromMessage(message.mixer_midi_control());
    }

    /** For products that store modulator ids: the slots in stored order, once all is read. */
    void ApplyStoredModulatorOrder();

private:
    /** Hands the rack the data once the data holds its mixer channel, whose number the insert
        effects claim their DSP slots under; before that the rack would claim them for no channel.
    */
    void BindEffectRack(SoundingTrackData& data);

    TrackEffectRack effectRack;
    MixerMidiControl mixerMidiControl{"Mixer MIDI Control", true, false};
};

} // namespace Corvane
