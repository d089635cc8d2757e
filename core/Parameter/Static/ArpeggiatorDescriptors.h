/*
 * Declares the arpeggiator descriptor group: scalar descriptors for each step and note, then the
 * list descriptors. Most list types are thin subclasses of IndexTableListParameterDescriptor. Each
 * one only fixes a name and item array in its constructor, and its Count must equal that array's
 * length. Members are either built in place here or named in the constructor's initialiser list.
 */
#pragma once

#include "Parameter/Descriptors/Arpeggiator/ArpeggiatorSlotDescriptors.h"
#include "Parameter/Descriptors/Pitch/PitchTuneParameterDescriptorTemplate.h"
#include "Parameter/Descriptors/Tempo/TempoResolutionParameterDescriptor.h"
#include "Parameter/Static/IndexTableListParameterDescriptor.h"

namespace Corvane
{

/** The descriptors of the arpeggiator: its type and the parameters of an arpeggiator slot and its
    stored pattern.
*/
struct ArpeggiatorDescriptors
{
    /** The group among the static descriptors. */
    static ArpeggiatorDescriptors& Get();

    // Initialises the members that have no in-class initialiser; stepPitch and resolution are
    // built in place below.
    ArpeggiatorDescriptors();

    /** Off or the standard arpeggiator, stored as the field number of the arpeggiator kind. */
    class ParameterDescriptorArpeggiatorType : public FixedStringListParameterDescriptor
    {
    public:
        // Stores through a shared field-number table rather than through a table the descriptor
        // holds.
        ParameterDescriptorArpeggiatorType();
    };

    // Count 4 matches the four octave items.
    class ArpOctaveParameterDescriptor : public IndexTableListParameterDescriptor<4>
    {
    public:
        ArpOctaveParameterDescriptor();
    };

    class ArpFixedMotionParameterDescriptor : public IndexTableListParameterDescriptor<2>
    {
    public:
        ArpFixedMotionParameterDescriptor();
    };

    class ArpOctaveMotionParameterDescriptor : public IndexTableListParameterDescriptor<4>
    {
    public:
        ArpOctaveMotionParameterDescriptor();
    };

    // Count 3 matches the three steps-per-beat items.
    class ArpStepsPerBeatParameterDescriptor : public IndexTableListParameterDescriptor<3>
    {
    public:
        ArpStepsPerBeatParameterDescriptor();
    };

    class ArpToneModeParameterDescriptor : public IndexTableListParameterDescriptor<2>
    {
    public:
        ArpToneModeParameterDescriptor();
    };

    class ArpTypeParameterDescriptor : public IndexTableListParameterDescriptor<4>
    {
    public:
        ArpTypeParameterDescriptor();
    };

    // Declaration order is construction order, and so id order.
    ScaledValueParameterDescriptor<1> stepMod;
    ScaledValueParameterDescriptor<1> velocity;
    ScaledValueParameterDescriptor<1> velocityFixed;
    ScaledValueParameterDescriptor<1> flam;
    ScaledValueParameterDescriptor<1> length;
    // Built in place, so its id falls between length and arpeggiatorType purely by where it is
    // declared; moving the line changes its id.
    PitchTuneParameterDescriptorTemplate<1> stepPitch{"Arp Step Pitch", -4800.0f, 4800.0f, -4800.0f,
                                                      4800.0f,          false,    0.0f,    0};

    // The only list in this group that does not store its own item index.
    ParameterDescriptorArpeggiatorType arpeggiatorType;
    // Uses the slot descriptors' own type instead of a local subclass, and is given modeItems by
    // the group constructor.
    ArpeggiatorSlotDescriptors::ArpModeParameterDescriptor mode;
    ArpOctaveParameterDescriptor octave;
    // The second argument is true; it is built in place like stepPitch.
    TempoResolutionParameterDescriptor resolution{"Arp Resolution", true};
    ArpFixedMotionParameterDescriptor fixedMotion;
    ArpOctaveMotionParameterDescriptor octaveMotion;
    ArpStepsPerBeatParameterDescriptor stepsPerBeat;
    ArpToneModeParameterDescriptor toneMode;
    ArpTypeParameterDescriptor type;
};

} // namespace Corvane
