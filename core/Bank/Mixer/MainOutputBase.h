#pragma once

#include "Engine/Mixer/MixerBusBuffer.h"
#include "Object/Product/MainOutputStage.h"
#include "Object/ServerObject.h"

#include <cstdint>
#include <memory>

namespace Corvane
{

class EngineContext;
class MidiMessage;

/** The stage after the mixer ("Main Output"): it applies a smoothed master gain to the engine's main
    mix each block and answers the MIDI Master Volume message.

    The product supplies the concrete class: its level array (levels[0] the master volume factor,
    levels[1] the output level factor; the gain approaches their product), its output processor and
    what the processor renders. The engine creates it through the product, calls Initialise, hands
    it the main mix and then calls ProcessBlock once per block on the engine thread and
    HandleMidiMessage for every incoming MIDI message.
*/
class MainOutputBase : public ServerObject, public MainOutputStage
{
public:
    static constexpr int32_t masterVolumeLevel = 0;
    static constexpr int32_t outputLevel = 1;

    /** One pole toward the target gain, per frame. */
    static constexpr double gainSmoothing = 0.00390625;

    /** The master volume factor per squared 14-bit volume: 16383 gives about 1. */
    static constexpr double masterVolumeScale = 3.725745e-9;

    //==============================================================================
    /** Renders into the main mix and applies the smoothed gain. */
    class OutputProcessor
    {
    public:
        virtual ~OutputProcessor() = default;

        /** Called once, after the gain has been set to its first target. */
        virtual void Start(const float* levels);

        /** Writes the block into the (cleared) main mix. */
        virtual void Render(EngineContext* engine, const float* levels, MixerBusBuffer& buffer) = 0;

        /** Clears the main mix when nobody did this block, renders, then scales each frame by the
            gain as it moves 1/256 of the way to levels[0] x levels[1] per frame.
        */
        void Process(EngineContext* engine, const float* levels, MixerBusBuffer& buffer);

        bool applyGain = false;
        bool respondsToMasterVolume = false;
        double gain = 0.0;
    };

    /** A level array in memory aligned for vector code. */
    struct LevelsDeleter
    {
        void operator()(float* levels) const;
    };
    using Levels = std::unique_ptr<float[], LevelsDeleter>;

    /** Count levels, all 0, aligned to 64 bytes. */
    static Levels AllocateLevels(int32_t count);

    //==============================================================================
    MainOutputBase();
    ~MainOutputBase() override;

    /** Creates the levels and the processor, replacing any earlier ones. */
    void Initialise() override;

    /** The engine's main mix that the blocks finish; null leaves the blocks alone. */
    void SetMainMixBuffer(MixerBusBuffer* buffer) { mainMix = buffer; }

    /** Once per block on the engine thread: the first call initialises the levels and starts the
        processor at their gain; every call updates the levels and processes the main mix.
    */
    void ProcessBlock();

    /** The engine's block: the main mix of this block, then ProcessBlock. */
    void ProcessBlock(MixerBusBuffer& blockMainMix) override;

    /** Takes a universal real-time Master Volume (F0 7F dd 04 01 ll mm F7) for the global channel or
        for all devices (dd 7F), when the processor responds to it: the master volume factor becomes
        about (volume / 16383) squared, written on the engine thread. Anything else, and a message
        whose volume bytes are not data bytes, is ignored.
    */
    void HandleMidiMessage(const MidiMessage& message) override;

    ServerObject& GetServerObject() override { return *this; }

    float* GetLevels() const { return levels.get(); }
    OutputProcessor* GetProcessor() const { return processor.get(); }

protected:
    /** At least two levels. */
    virtual Levels CreateLevels() = 0;
    virtual std::unique_ptr<OutputProcessor> CreateProcessor() = 0;

    /** Before the first block. */
    virtual void InitialiseLevels(float* levels) = 0;

    /** At the start of every block. */
    virtual void UpdateLevels(float* levels) = 0;

private:
    /** The volume the message sets, or -1 when it is not a Master Volume for this device. */
    int32_t GetMasterVolume(const MidiMessage& message);

    uint8_t initialised = 0;
    Levels levels;
    std::unique_ptr<OutputProcessor> processor;
    MixerBusBuffer* mainMix = nullptr;
};

} // namespace Corvane
