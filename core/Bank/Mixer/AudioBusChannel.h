#pragma once

#include "Bank/Mixer/AudioBus.h"
#include "Object/ServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Modulation/ChannelValues/ChannelValues.h"

#include <cstdint>

namespace Corvane
{

class EngineContext;
class MidiMessage;
struct MidiMessageContext;

/** The settings a performance keeps for one audio port of the engine, named after the port: on
    which MIDI channel it hears controllers ("Use Global MIDI Channel" or its own "MIDI Channel"),
    and the controller state it heard.

    MIDI arrives in the live channel values; StartBlock copies them into the block values, which is
    all the block processing reads, so that MIDI arriving during a block acts from the next one.
    AudioInputChannel and AudioOutputChannel are the two kinds.
*/
class AudioBusChannel : public ServerObject
{
public:
    /** The channel values of a channel: they belong to the channel's performance. */
    class AudioBusChannelChannelValues : public ChannelValues
    {
    public:
        AudioBusChannelChannelValues(EngineContext* context, int32_t valueBankIndex, AudioBusChannel& owner);

        /** The first performance up the channel's parent chain; null while it hangs in none. */
        const PerformanceData* GetPerformanceData() const override;

        AudioBusChannelChannelValues& operator=(const AudioBusChannelChannelValues& other);

    private:
        AudioBusChannel& channel;
    };

    /** port: the engine's port (not owned, not null), whose name the channel takes. */
    AudioBusChannel(EngineContext* context, AudioBus& port);
    ~AudioBusChannel() override;

    /** The tree the channel values were built on. */
    ObjectTree* GetObjectTree() override;

    //==============================================================================
    /** Feeds the message into the live values, at the engine's current block. */
    void HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message);

    /** The system's global channel while "Use Global MIDI Channel" is on, else "MIDI Channel". */
    int32_t GetEffectiveMidiChannel();

    /** "Use Global MIDI Channel" is on, or "MIDI Channel" is the global channel. */
    bool IsOnGlobalChannel();

    /** The block values take the live values' state. Engine thread, at the start of each block. */
    void StartBlock();

    /** Both sets of channel values forget their poly pressure. Engine thread. */
    void ClearPolyPressure();

    /** The common settings to their defaults, without modulations, directly. */
    virtual void ResetToDefaults();

    //==============================================================================
    BoolParameter& GetUseGlobalMidiChannelParameter() { return useGlobalMidiChannel; }
    IntParameter& GetMidiChannelParameter() { return midiChannel; }
    AudioBus& GetPort() const { return port; }
    AudioBusChannelChannelValues& GetLiveValues() { return liveValues; }
    AudioBusChannelChannelValues& GetBlockValues() { return blockValues; }

protected:
    /** Both sets of channel values start from the prototype's state. */
    void ResetChannelValues();

    /** The parameter's modulations go and its value is set, directly. */
    static void ResetParameter(ParameterBase& parameter, int32_t value);

private:
    // Declared before the parameters: a parameter going asks for the engine context, which the
    // channel values hold.
    AudioBus& port;
    AudioBusChannelChannelValues liveValues;
    AudioBusChannelChannelValues blockValues;

protected:
    BoolParameter useGlobalMidiChannel;
    IntParameter midiChannel;
};

} // namespace Corvane
