/*
 * Builds the arpeggiator descriptor group. The item arrays and the arpeggiator-type table live at
 * namespace scope, and the group's constructor passes each scalar descriptor its name, range and
 * storage converter. Each list subclass's constructor pairs a fixed name with one of those arrays.
 * Get hands out the single instance held by the static descriptors, so every caller shares one set
 * of descriptors.
 */
#include "Parameter/Static/ArpeggiatorDescriptors.h"

#include "Bank/Arpeggiator.pb.h"
#include "Parameter/Static/StaticParameterDescriptors.h"

namespace Corvane
{

namespace
{

// Each array must hold at least as many items as the count its descriptor is given, since the base
// reads exactly that many: two here, four for octaves, octave motion and type, three for steps per
// beat, two for fixed motion and tone mode.
constexpr const char* arpeggiatorTypeItems[] = {"Off", "Standard"};
constexpr const char* modeItems[] = {"Up", "Down", "Alt1", "Alt2", "Random"};
constexpr const char* octaveItems[] = {"1", "2", "3", "4"};
constexpr const char* fixedMotionItems[] = {"Trigger As Played", "Trigger All Tones"};
constexpr const char* octaveMotionItems[] = {"Up", "Down", "Both", "Parallel"};
constexpr const char* stepsPerBeatItems[] = {"x1", "x2", "x4"};
constexpr const char* toneModeItems[] = {"Normal", "Fixed"};
constexpr const char* typeItems[] = {"As Played", "As Played(fill)", "Running up", "Up & Down"};

// A function-local static is built on first call, so the table exists before the type descriptor
// takes its address, whichever order static objects start in; it also lives as long as the
// program, which the stored pointer needs.
const TableMappingStorageConverter<2>& ArpeggiatorTypeTable()
{
    // "Off" stores 0 and "Standard" stores the standard-arpeggiator field number, in list order.
    static const TableMappingStorageConverter<2> table(
        {0, ZelmProtocolMessage::DynamicArpeggiator::kArpeggiatorStandardFieldNumber});
    return table;
}

// All five scaled descriptors share this one converter instance with scale 1.
const ParameterStorageConverter* FloatStorage()
{
    return &ScaledFloatParameterStorageConverter<1>::GetInstance();
}

} // namespace

ArpeggiatorDescriptors& ArpeggiatorDescriptors::Get()
{
    return StaticParameterDescriptors::Get().GetArpeggiator();
}

// Only members without an in-class initialiser appear here, in declaration order. The fifth
// argument is false only for velocityFixed and flam, and the ranges are given as bounds, for
// example stepMod from -64 to 64 and length from 1 to 64.
ArpeggiatorDescriptors::ArpeggiatorDescriptors()
    : stepMod("Arp Step Mod", -64.0f, 64.0f, FloatStorage(), true, true)
    , velocity("Arp Velocity", 0.0f, 127.0f, FloatStorage(), true, true)
    , velocityFixed("Arp Velocity Non Mod", 0.0f, 127.0f, FloatStorage(), false, true)
    , flam("Arp Flam", -99.0f, 99.0f, FloatStorage(), false, true)
    , length("Arp Length", 1.0f, 64.0f, FloatStorage(), true, true)
    , mode("Arp Mode", modeItems)
{
}

// The count 2 is given by hand and must match arpeggiatorTypeItems. Unlike the other lists, this
// one stores through ArpeggiatorTypeTable rather than through its own indices.
ArpeggiatorDescriptors::ParameterDescriptorArpeggiatorType::ParameterDescriptorArpeggiatorType()
    : FixedStringListParameterDescriptor("Arpeggiator Type", arpeggiatorTypeItems, 2, &ArpeggiatorTypeTable(),
                                         false)
{
}

// Uses the index-table base, so "1" through "4" store 0 through 3.
ArpeggiatorDescriptors::ArpOctaveParameterDescriptor::ArpOctaveParameterDescriptor()
    : IndexTableListParameterDescriptor<4>("Arp Octave", octaveItems)
{
}

ArpeggiatorDescriptors::ArpFixedMotionParameterDescriptor::ArpFixedMotionParameterDescriptor()
    : IndexTableListParameterDescriptor<2>("Arp Fixed Motion", fixedMotionItems)
{
}

ArpeggiatorDescriptors::ArpOctaveMotionParameterDescriptor::ArpOctaveMotionParameterDescriptor()
    : IndexTableListParameterDescriptor<4>("Arp Octave Motion", octaveMotionItems)
{
}

// "x1", "x2" and "x4" store 0, 1 and 2, not the multipliers they show.
ArpeggiatorDescriptors::ArpStepsPerBeatParameterDescriptor::ArpStepsPerBeatParameterDescriptor()
    : IndexTableListParameterDescriptor<3>("Arp Steps Per Beat", stepsPerBeatItems)
{
}

ArpeggiatorDescriptors::ArpToneModeParameterDescriptor::ArpToneModeParameterDescriptor()
    : IndexTableListParameterDescriptor<2>("Arp Tone Mode", toneModeItems)
{
}

ArpeggiatorDescriptors::ArpTypeParameterDescriptor::ArpTypeParameterDescriptor()
    : IndexTableListParameterDescriptor<4>("Arp Type", typeItems)
{
}

} // namespace Corvane
