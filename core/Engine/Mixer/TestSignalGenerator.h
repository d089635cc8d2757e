#pragma once

#include "Object/ServerObject.h"
#include "Parameter/Objects/IntParameter.h"

#include <cstdint>

namespace Corvane
{

struct MixerBusBuffer;

/** "Test Signal Generator": a sine tone written over the engine's main output when "Enable" is on,
    for checking outputs and converters. The mixer thread renders it once per block after the main
    output; the phase runs on across blocks, so the tone continues where it stopped.

    "Level" is in tenths of a dB, -850 being silence; "Channel Select" is 0 both channels, 1 left
    only, 2 right only.
*/
class TestSignalGenerator : public ServerObject
{
public:
    struct Settings
    {
        bool enable = false;
        float frequency = 1000.0f;
        float levelDb = 0.0f;
        int32_t channelSelect = 0;
    };

    static constexpr int32_t silentLevel = -850;
    static constexpr int32_t left = 1;
    static constexpr int32_t right = 2;

    TestSignalGenerator();
    ~TestSignalGenerator() override;

    Settings GetSettings();

    /** Switches the tone off while the other settings change, and on last, so that no block renders
        half a change.
    */
    void SetSettings(const Settings& settings);

    void SetFrequency(float hertz);
    void SetLevel(float decibels);
    float GetFrequency();
    float GetLevelDb();

    /** From the mixer thread: while enabled, the tone over the block (cleared first if nothing was
        written to it this block); else the block is left alone.
    */
    void RenderBlock(MixerBusBuffer& block);

    /** The tone with explicit settings into 64 stereo frames, continuing the phase. */
    void RenderTone(float (*frames)[2], float frequency, float gain, int32_t channelSelect);

    BoolParameter& GetEnableParameter() { return enable; }
    IntParameter& GetFrequencyParameter() { return frequency; }
    IntParameter& GetLevelParameter() { return level; }
    IntParameter& GetChannelSelectParameter() { return channelSelect; }

private:
    BoolParameter enable;
    IntParameter frequency;
    IntParameter level;
    IntParameter channelSelect;
    uint32_t phase = 0; // a full turn is 2^32, so it wraps without a jump
};

} // namespace Corvane
