/*
 * Renders the test tone for the mixer and keeps its four settings as integer engine parameters:
 * frequency in whole hertz, level in tenths of a dB, plus enable and channel choice. The float
 * setters round into those units and the getters convert back, so a level set as -12.34 dB reads
 * back as -12.3. RenderBlock reads the parameters once per block, turns the level into a linear
 * gain and hands them to RenderTone. RenderTone advances a 32-bit phase accumulator frame by
 * frame, so the sine continues across blocks.
 */
#include "Engine/Mixer/TestSignalGenerator.h"

#include "Engine/Mixer/MixerBusBuffer.h"
#include "Parameter/Static/MeterDescriptors.h"
#include "Parameter/Static/SharedDescriptors.h"

#include <cmath>

namespace Corvane
{

namespace
{

constexpr int32_t sampleRate = 48000;
// One full turn of the 32-bit phase is 2^32, so this is the phase added per frame for each hertz
// at the fixed 48 kHz rate. For example, 1000 Hz gives about 89,478,485 per frame, which is one
// turn every 48 frames.
constexpr double phasePerHertz = 4294967296.0 / sampleRate;
// Maps the phase accumulator back to radians for std::sin.
constexpr double radiansPerPhase = 6.283185307179586 / 4294967296.0;

} // namespace

TestSignalGenerator::TestSignalGenerator()
    : ServerObject("Test Signal Generator")
{
    MeterDescriptors& descriptors = MeterDescriptors::Get();
    AddParameter(enable, "Enable", &SharedDescriptors::Get().boolFixed, Value(0));
    AddParameter(frequency, "Frequency", &descriptors.testSignalGeneratorFrequency, Value(1000));
    AddParameter(level, "Level", &descriptors.testSignalGeneratorLevel, Value(0));
    AddParameter(channelSelect, "Channel Select", &descriptors.testSignalGeneratorChannelSelect, Value(0));
}

TestSignalGenerator::~TestSignalGenerator()
{
    PrepareForDestruction();
}

TestSignalGenerator::Settings TestSignalGenerator::GetSettings()
{
    return {enable.GetIntValue() != 0, GetFrequency(), GetLevelDb(), channelSelect.GetIntValue()};
}

void TestSignalGenerator::SetSettings(const Settings& settings)
{
    enable.SetValue(Value(0), directChangeMode);
    SetFrequency(settings.frequency);
    SetLevel(settings.levelDb);
    channelSelect.SetValue(Value(settings.channelSelect), directChangeMode);
    enable.SetValue(Value(settings.enable ? 1 : 0), directChangeMode);
}

void TestSignalGenerator::SetFrequency(float hertz)
{
    frequency.SetValue(Value(static_cast<int32_t>(std::lround(hertz))), directChangeMode);
}

void TestSignalGenerator::SetLevel(float decibels)
{
    // Stored in tenths of a dB and rounded half away from zero, so 3.25 dB is stored as 33.
    level.SetValue(Value(static_cast<int32_t>(std::lround(decibels * 10.0f))), directChangeMode);
}

float TestSignalGenerator::GetFrequency()
{
    return static_cast<float>(frequency.GetIntValue());
}

float TestSignalGenerator::GetLevelDb()
{
    return static_cast<float>(level.GetIntValue()) * 0.1f;
}

void TestSignalGenerator::RenderBlock(MixerBusBuffer& block)
{
    if (enable.GetIntValue() == 0)
        return;
    block.ClearIfNeeded();
    const int32_t tenths = level.GetIntValue();
    // Tenths over 200 equal decibels over 20, so the gain is 10^(dB/20): -60 (-6 dB) gives about
    // 0.501 and 0 gives 1. The silence level -850 and anything below it give exactly zero rather
    // than a tiny gain.
    const float gain = tenths > silentLevel ? std::pow(10.0f, static_cast<float>(tenths) / 200.0f) : 0.0f;
    RenderTone(block.frames, static_cast<float>(frequency.GetIntValue()), gain, channelSelect.GetIntValue());
}

void TestSignalGenerator::RenderTone(float (*frames)[2], float hertz, float gain, int32_t channels)
{
    const auto increment = static_cast<uint32_t>(static_cast<int64_t>(hertz * phasePerHertz));
    for (int32_t i = 0; i < StereoBlock::numFrames; ++i)
    {
        // The phase is advanced before the sample is taken, and unsigned overflow wraps it exactly
        // at one turn.
        phase += increment;
        const float sample = static_cast<float>(std::sin(phase * radiansPerPhase)) * gain;
        // Channel Select 2 mutes the left channel, 1 mutes the right, and any other value writes
        // both.
        frames[i][0] = channels == right ? 0.0f : sample;
        frames[i][1] = channels == left ? 0.0f : sample;
    }
}

} // namespace Corvane
