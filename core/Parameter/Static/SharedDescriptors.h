/*
 * Declares one group of reusable descriptors. Each is built by its default member initializer when
 * the shared static set builds the group, so the order of lines here is the order of creation.
 * Most kinds come in pairs that differ only in the final flag, true for the plain member and false
 * for its Fixed twin. Several pairs also share a display name, so the member, not the name, tells
 * them apart.
 */
#pragma once

#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/Descriptors/Midi/KeySignatureParameterDescriptor.h"
#include "Parameter/Descriptors/Midi/MidiChannelParameterDescriptor.h"
#include "Parameter/Descriptors/Midi/MidiKeyParameterDescriptor.h"
#include "Parameter/Descriptors/Midi/VelocityParameterDescriptor.h"
#include "Parameter/Descriptors/Mixer/PanParameterDescriptor.h"
#include "Parameter/FixedStringListParameterDescriptor.h"
#include "Parameter/PercentParameterDescriptor.h"
#include "Parameter/StringParameterDescriptor.h"

namespace Corvane
{

/** The general-purpose descriptors that many engine classes share: percentages, switches, names,
    object ids, MIDI keys and channels, velocities, pans, the key signature and the curve type of
    sloped ranges.
*/
struct SharedDescriptors
{
    /** The group among the static descriptors. */
    static SharedDescriptors& Get();

    SharedDescriptors();

    // Declaration order is construction order, and so id order.
    PercentParameterDescriptor percentSigned{"Percent Signed", -100, 100, true};
    // Each percent kind appears as signed -100..100 and unsigned 0..100, each with a Fixed twin;
    // the tenths and hundredths kinds take float bounds where the whole-percent kind takes ints.
    PercentParameterDescriptor percentSignedFixed{"Percent Signed", -100, 100, false};
    PercentParameterDescriptor percentUnsigned{"Percent Unsigned", 0, 100, true};
    PercentParameterDescriptor percentUnsignedFixed{"Percent Unsigned", 0, 100, false};
    PercentTenthsParameterDescriptor percentTenthsSigned{"PercentTenths Signed", -100.0f, 100.0f, true};
    PercentTenthsParameterDescriptor percentTenthsSignedFixed{"PercentTenths Signed", -100.0f, 100.0f, false};
    PercentTenthsParameterDescriptor percentTenthsUnsigned{"PercentTenths Unsigned", 0.0f, 100.0f, true};
    PercentTenthsParameterDescriptor percentTenthsUnsignedFixed{"PercentTenths Unsigned", 0.0f, 100.0f,
                                                                false};
    PercentHundredthsParameterDescriptor percentHundredthsSigned{"PercentHundredths Signed", -100.0f, 100.0f,
                                                                 true};
    PercentHundredthsParameterDescriptor percentHundredthsSignedFixed{"PercentHundredths Signed", -100.0f,
                                                                      100.0f, false};
    PercentHundredthsParameterDescriptor percentHundredthsUnsigned{"PercentHundredths Unsigned", 0.0f, 100.0f,
                                                                   true};
    PercentHundredthsParameterDescriptor percentHundredthsUnsignedFixed{"PercentHundredths Unsigned", 0.0f,
                                                                        100.0f, false};

    BoolParameterDescriptor boolModulatable{"Bool Modulatable", true};
    BoolParameterDescriptor boolFixed{"Bool Non-Modulatable", false};
    NameStringParameterDescriptor nameString{"Name String", 256};
    ObjectIdParameterDescriptor objectId{"Object ID"};
    StringParameterDescriptor soundListNotes{"Sound List Notes", 1024};

    MidiKeyParameterDescriptor standardMidiKey{"Standard Midi Key", 0, 127, true};
    MidiKeyParameterDescriptor standardMidiKeyFixed{"Non-Modulatable Standard Midi Key", 0, 127, false};
    MidiChannelParameterDescriptor midiChannel{"MIDI Channel", 0, 15};
    // This range reaches one below midiChannel's, so -1 is a valid value next to channels 0 to 15.
    MidiChannelParameterDescriptor nullableMidiChannel{"Nullable MIDI Channel", -1, 15};
    VelocityParameterDescriptor velocity{"Modulatable Velocity", true};
    VelocityParameterDescriptor velocityFixed{"Non-Modulatable Velocity", false};
    PanParameterDescriptor pan{"Pan", true};
    // Pan and panFixed share the name "Pan"; only the flag separates them.
    PanParameterDescriptor panFixed{"Pan", false};
    KeySignatureParameterDescriptor keySignature{"Non-Modulatable Key Signature"};

    // An in-class static constexpr array is implicitly inline, so it needs no out-of-class
    // definition; its two entries match the count passed below.
    static constexpr const char* curveTypeNames[] = {"Linear", "Exponential"};
    // No table is passed here, unlike the list descriptors of the other groups.
    FixedStringListParameterDescriptor curveType{"SlopedDiscreteRange Curve Type", curveTypeNames, 2, nullptr,
                                                 false};
};

} // namespace Corvane
