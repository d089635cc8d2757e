#pragma once

#include "Bank/AudioOutputChannel.pb.h"
#include "Bank/Effect/InsertEffectGroup.h"
#include "Bank/Mixer/AudioBusChannel.h"
#include "Bank/Mixer/MixerMidiControl.h"
#include "Bank/TrackEffectRack.pb.h"
#include "Engine/Mixer/AudioOutputMixerRecord.h"
#include "Object/Storable/StorableServerObject.h"
#include "SubRate/Components/EQ/EffectRackThreeBandEQ.h"

#include <cstdint>

namespace Corvane
{

class InsertEffectPerformance;
struct InputOutputLevels;

/** A performance's settings of one audio output: insert effects and an EQ before its "Volume",
    insert effects after it, and the switches that let controllers 7 and 11 scale the level.

    Between Prepare and Release the effects and the EQ hold engine resources; ProcessBlock writes the
    output's mixer record once per block from the block values. All three run on the engine side.
*/
class AudioOutputChannel
    : public StorableServerObject<ZelmProtocolMessage::AudioOutputChannel, AudioBusChannel, false>
{
public:
    using StoredMessage = ZelmProtocolMessage::AudioOutputChannel;

    /** The insert effects of an output, stored as a TrackEffectRack. An effect short of mixer cost
        switches itself off: an output has no track to warn.
    */
    class AudioOutputEffectRack
        : public StorableServerObject<ZelmProtocolMessage::TrackEffectRack, ServerObject, false>
    {
    public:
        AudioOutputEffectRack(const char* name, EngineContext* engineContext);

        ObjectTree* GetObjectTree() override;

        /** Gives the effects their performance (may be null) and takes its children. */
        virtual void Attach(InsertEffectPerformance* performance);

        void WriteToMessage(ZelmProtocolMessage::TrackEffectRack& message) override;

        /** As many effects as stored, within the limits; an absent message deletes them all. */
        void ReadFromMessage(const ZelmProtocolMessage::TrackEffectRack& message) override;

        /** Deletes every effect. */
        virtual void ResetToDefaults();

        /** The effects claim their DSP slots under the engine slot. */
        virtual void Prepare(int32_t engineSlot);
        virtual void Release();

        /** One block of the effects into their positions. */
        void Process(const ModulationSourceData* values, AudioOutputMixerRecord::EffectSlots& effects);

        /** The mixer cost that the rack holds while its output sounds. */
        virtual CostRecord GetFixedCost();

        InsertEffectGroup& GetInsertEffects() { return insertEffects; }

    protected:
        InsertEffectGroup insertEffects;
    };

    /** The rack before the fader: insert effects, then an EQ of the output's own. */
    class PreFaderEffectRack : public AudioOutputEffectRack
    {
    public:
        PreFaderEffectRack(const char* name, EngineContext* engineContext);

        void Attach(InsertEffectPerformance* performance) override;
        void WriteToMessage(ZelmProtocolMessage::TrackEffectRack& message) override;

        /** The effects, then the EQ from its field (its defaults when absent). */
        void ReadFromMessage(const ZelmProtocolMessage::TrackEffectRack& message) override;

        void ResetToDefaults() override;
        void Prepare(int32_t engineSlot) override;
        void Release() override;

        /** The effects' cost and the EQ's. */
        CostRecord GetFixedCost() override;

        /** One block of the effects, then of the EQ with the output's levels for its meters. */
        void Process(const ModulationSourceData* values, AudioOutputMixerRecord& record,
                     const InputOutputLevels* levels);

        EffectRackThreeBandEQ& GetEQ() { return eq; }

    private:
        EffectRackThreeBandEQ eq;
    };

    /** The rack after the fader: insert effects only. */
    class PostFaderEffectRack : public AudioOutputEffectRack
    {
    public:
        using AudioOutputEffectRack::AudioOutputEffectRack;
    };

    /** performance: what the effects count against (may be null). */
    AudioOutputChannel(EngineContext* context, AudioOutput& port, InsertEffectPerformance* performance);
    ~AudioOutputChannel() override;

    //==============================================================================
    void WriteToMessage(ZelmProtocolMessage::AudioOutputChannel& message) override;

    /** Every setting from its field; an absent field or rack reads as its default instance, and an
        absent "Use Global MIDI Channel" as on.
    */
    void ReadFromMessage(const ZelmProtocolMessage::AudioOutputChannel& message) override;

    /** Every setting to its default, and no effects. */
    void ResetToDefaults() override;

    //==============================================================================
    /** The performance starts sounding in the engine slot: the record starts silent and without
        effects, the channel values from the prototype, and effects and EQ ask for their resources.
    */
    void Prepare(AudioOutputMixerRecord& record, int32_t engineSlot);

    // The reference count's Release stays reachable beside the engine's.
    using Object::Release;
    /** The performance stops sounding: effects and EQ give their resources back. */
    void Release(AudioOutputMixerRecord& record);

    /** One block into the record: pre-fader effects and EQ, the gain of "Volume" scaled by
        controllers 7 and 11 where switched on, post-fader effects. levels may be null.
    */
    void ProcessBlock(AudioOutputMixerRecord& record, const InputOutputLevels* levels);

    /** The effects of both racks that hold or wait for a DSP slot. */
    int32_t CountActiveEffects();

    //==============================================================================
    MixerMidiControl& GetMixerMidiControl() { return mixerMidiControl; }
    PreFaderEffectRack& GetPreFaderRack() { return preFader; }
    PostFaderEffectRack& GetPostFaderRack() { return postFader; }
    IntParameter& GetVolumeParameter() { return volume; }

private:
    PreFaderEffectRack preFader;
    PostFaderEffectRack postFader;
    IntParameter volume;
    MixerMidiControl mixerMidiControl;
};

} // namespace Corvane
