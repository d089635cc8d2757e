/*
 * Defines the voice-assign and mono-priority lists and builds the program group, which Get returns
 * from the shared static set.
 */
#include "Parameter/Static/ProgramDescriptors.h"

#include "Parameter/Static/StaticParameterDescriptors.h"

namespace Corvane
{

namespace
{

constexpr const char* voiceAssignModeItems[] = {"Poly", "Mono"};
constexpr const char* monoPriorityItems[] = {"Low", "High", "Last", "Duo"};

// The final 2 is the fallback position: "Last", which also stores 2.
const TableMappingStorageConverter<4>& MonoPriorityTable()
{
    // A priority the program does not know plays the last note, the default.
    static const TableMappingStorageConverter<4> table({0, 1, 2, 3}, 2);
    return table;
}

} // namespace

ProgramDescriptors& ProgramDescriptors::Get()
{
    return StaticParameterDescriptors::Get().GetProgram();
}

ProgramDescriptors::ProgramDescriptors()
    : programOctave("Octave", -4, 4, false, false, &IntegerNumberParameterTextConverter<1>::GetInstance())
    , programTranspose("Pitch Transpose", -12, 12, false, false,
                       &IntegerNumberParameterTextConverter<1>::GetInstance())
    , patchTranspose("Pitch Transpose", -60, 60, false, false,
                     &IntegerNumberParameterTextConverter<1>::GetInstance())
{
}

ProgramDescriptors::VoiceAssignModeDescriptor::VoiceAssignModeDescriptor()
    : IndexTableListParameterDescriptor<2>("Voice Assign Mode", voiceAssignModeItems)
{
}

// A count of 3 cuts "Duo" off the end; both forms share the four-entry table, so positions 0 to 2
// store the same values.
ProgramDescriptors::MonoPriorityDescriptor::MonoPriorityDescriptor(bool withDuo)
    : FixedStringListParameterDescriptor("Mono Priority", monoPriorityItems, withDuo ? 4 : 3,
                                         &MonoPriorityTable(), false)
{
}

} // namespace Corvane
