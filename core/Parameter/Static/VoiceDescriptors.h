/*
 * Declares the voice descriptor group as one struct of descriptor members. Most of them are
 * configured entirely by their default member initializers, and only the list classes have
 * constructors defined elsewhere. Several settings come in pairs that share a name and range and
 * differ only in their final flag, for example eqGain and eqGainFixed. Declaring a new member
 * anywhere but the end moves every later member to a different position in construction order.
 */
#pragma once

#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/Descriptors/EQ/EQMajorParameterDescriptors.h"
#include "Parameter/Descriptors/Effect/ParameterDescriptorEffectType.h"
#include "Parameter/Descriptors/Gain/GainDecibelParameterDescriptor.h"
#include "Parameter/Descriptors/Gain/MinusInfinityGainDecibelParameterDescriptor.h"
#include "Parameter/Descriptors/LinearFrequencyParameterDescriptor.h"
#include "Parameter/Descriptors/Midi/MidiKeyParameterDescriptor.h"
#include "Parameter/Descriptors/Pitch/CentsParameterDescriptorTemplate.h"
#include "Parameter/Descriptors/Pitch/PitchModParamDescriptors.h"
#include "Parameter/Descriptors/Pitch/SlopeParameterDescriptor.h"
#include "Parameter/Descriptors/WetDryPercentParameterDescriptor.h"
#include "Parameter/Static/IndexTableListParameterDescriptor.h"

namespace Corvane
{

/** The descriptors of the voice's pitch, the sample oscillator, the multisample velocity zones, the
    piano voice type, the three-band EQ and the effects.
*/
struct VoiceDescriptors
{
    /** The group among the static descriptors. */
    static VoiceDescriptors& Get();

    VoiceDescriptors();

    /** A multisample zone or a wave sequence, stored as the field number of the zone kind. */
    class ParameterDescriptorVelocityZoneType : public FixedStringListParameterDescriptor
    {
    public:
        // Pairs the two zone kind strings with a table of protobuf field numbers.
        ParameterDescriptorVelocityZoneType();
    };

    // Three keybed sizes, stored as list positions.
    class ParameterDescriptorKeybedSize : public IndexTableListParameterDescriptor<3>
    {
    public:
        // Passes true to the base, unlike the output select list, which passes nothing.
        ParameterDescriptorKeybedSize();
    };

    // Four output routings, from "Stereo" to "L + R".
    class ParameterDescriptorOutputSelect : public IndexTableListParameterDescriptor<4>
    {
    public:
        ParameterDescriptorOutputSelect();
    };

    // Declaration order is construction order, and so id order.
    PitchModParamDescriptors::TransposeSemitonesParameterDescriptor pitchTranspose{"Pitch Transpose", -12, 12,
                                                                                   true};
    // A symmetric range of -60 to 60 semitones, with the final flag false.
    PitchBendRangeSemitonesParameterDescriptor pitchBendRange{"Pitch Bend Range", -60, 60, false};
    SlopeParameterDescriptor pitchSlope{"Pitch Slope", -1.0f, 2.0f, true};
    LinearFrequencyParameterDescriptor<10> frequencyOffset{"WQ-6 Freq Offset", -10.0f, 10.0f, true};
    // The integer range is 0 to 126.
    IntegerParameterDescriptor velocityFadeRange{"MS Velocity Fade Range", 0, 126, false, false};
    // The range here is 0 to 254, wider than velocityFadeRange.
    IntegerParameterDescriptor velocityFadeStateRange{"MS Velocity Fade State Range", 0, 254, false, false};
    // Detune in cents from -100 to 100, with the final flag false.
    CentsParameterDescriptorTemplate<1> velocityZoneDetune{"Velocity Zone Detune", -100.0f, 100.0f, false};
    ParameterDescriptorVelocityZoneType velocityZoneType;

    // MIDI keys from 83 to 108 only.
    MidiKeyParameterDescriptor lastDamperNote{"Last Damper Note", 83, 108, false};
    // Trim from -48 dB up to +6 dB.
    GainDecibelParameterDescriptor pianoTrim{"Trim", -48.0f, 6.0f, true};
    ParameterDescriptorKeybedSize keybedSize;
    ParameterDescriptorOutputSelect pianoOutputSelect;

    // midFrequency and midFrequencyFixed share both the name "3 Band EQ Mid Freq" and the range.
    // Only the final flag tells them apart.
    LinearFrequencyParameterDescriptor<1> midFrequency{"3 Band EQ Mid Freq", 100.0f, 10000.0f, true};
    LinearFrequencyParameterDescriptor<1> midFrequencyFixed{"3 Band EQ Mid Freq", 100.0f, 10000.0f, false};
    // Only a single 0.0 dB value is passed, and the final flag is true.
    MinusInfinityGainDecibelParameterDescriptor eqTrim{"EQ Trim Major Range", 0.0f, true};
    MinusInfinityGainDecibelParameterDescriptor eqTrimFixed{"EQ Trim Major Range Non-Mod", 0.0f, false};
    // The range 20 to 20000 covers the audio band, with the same split of flag true and flag false
    // as the pairs below.
    LinearFrequencyParameterDescriptor<1> eqFrequency{"EQ Major Frequency", 20.0f, 20000.0f, true};
    LinearFrequencyParameterDescriptor<1> eqFrequencyFixed{"EQ Major Frequency Non-Mod", 20.0f, 20000.0f,
                                                           false};
    // Symmetric gain of ±18 dB.
    GainDecibelParameterDescriptor eqGain{"EQ Gain Major Range", -18.0f, 18.0f, true};
    GainDecibelParameterDescriptor eqGainFixed{"EQ Gain Major Range Non-Mod", -18.0f, 18.0f, false};
    // Q runs from 0.5 to 10.
    EQMajorParameterDescriptors::QParameterDescriptor eqQ{"EQ Q Major Range", 0.5f, 10.0f, true};
    EQMajorParameterDescriptors::QParameterDescriptor eqQFixed{"EQ Q Major Range Non-Mod", 0.5f, 10.0f,
                                                               false};

    ParameterDescriptorEffectType effectType{"Effect Type"};
    // The bipolar wet/dry setting spans -100 to 100, while the unipolar one spans 0 to 100.
    WetDryPercentParameterDescriptor wetDryBipolar{"Wet/Dry Bipolar", -100, 100};
    WetDryPercentParameterDescriptor wetDryUnipolar{"Wet/Dry Unipolar", 0, 100};
};

} // namespace Corvane
