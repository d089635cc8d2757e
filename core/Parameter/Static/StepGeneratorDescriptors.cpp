/*
 * Builds the step generator's descriptor group. It holds the display strings of its option lists
 * and two storage tables that turn a list position into the number that is stored. The
 * constructors of the list descriptor classes pair each string list with its table. Get hands back
 * the group owned by the static descriptor registry instead of building a new one, so every caller
 * shares the same instance.
 */
#include "Parameter/Static/StepGeneratorDescriptors.h"

#include "Parameter/Static/StaticParameterDescriptors.h"

namespace Corvane
{

namespace
{

// The five loop shapes of the classic vector envelope, in list position order 0 to 4.
constexpr const char* envelopeLoopTypeItems[] = {"0->3", "1->3", "2->3", "0<->3", "1<->3"};
constexpr const char* envelopeVolumeModeItems[] = {"Loud", "Smooth"};
constexpr const char* loopTypeItems[] = {"Forward", "Backward/Forward", "Backward"};
constexpr const char* stepTypeItems[] = {"Note", "Rest", "Gate"};
constexpr const char* masterModeItems[] = {"Master Sequence Control Only", "Master Duration",
                                           "Slave To Master"};

// The table is a function-local static, so it is built once on the first call and every step type
// descriptor points at that one instance.
const TableMappingStorageConverter<3>& StepTypeTable()
{
    // List position i stores the i-th number, so "Note" stores 0, "Rest" stores 1 and "Gate"
    // stores 3. Stored number 2 is never produced by this list.
    static const TableMappingStorageConverter<3> table({0, 1, 3});
    return table;
}

const TableMappingStorageConverter<3>& MasterModeTable()
{
    // "Master Sequence Control Only" stores 1, "Master Duration" stores 2 and "Slave To Master"
    // stores 3. No list position stores 0.
    static const TableMappingStorageConverter<3> table({1, 2, 3});
    return table;
}

} // namespace

StepGeneratorDescriptors& StepGeneratorDescriptors::Get()
{
    return StaticParameterDescriptors::Get().GetStepGenerator();
}

// Only soloStepIndex needs an explicit text converter, with a range of -1 to 64. The other members
// are built by their default member initializers, still in declaration order.
StepGeneratorDescriptors::StepGeneratorDescriptors()
    : soloStepIndex("Solo Step Index", -1, 64, false, false,
                    &IntegerNumberParameterTextConverter<1>::GetInstance())
{
}

StepGeneratorDescriptors::ParameterDescriptorClassicVEGLoopType::ParameterDescriptorClassicVEGLoopType()
    : IndexTableListParameterDescriptor<5>("Loop Type", envelopeLoopTypeItems)
{
}

StepGeneratorDescriptors::ParameterDescriptorClassicVEGVolumeMode::ParameterDescriptorClassicVEGVolumeMode()
    : IndexTableListParameterDescriptor<2>("Volume Mode", envelopeVolumeModeItems)
{
}

StepGeneratorDescriptors::ParameterDescriptorLoopType::ParameterDescriptorLoopType()
    : IndexTableListParameterDescriptor<3>("Loop Types", loopTypeItems)
{
}

// The count 3 must match both the length of stepTypeItems and the size of the table.
StepGeneratorDescriptors::ParameterDescriptorStepType::ParameterDescriptorStepType()
    : FixedStringListParameterDescriptor("Step Types", stepTypeItems, 3, &StepTypeTable(), false)
{
}

StepGeneratorDescriptors::ParameterDescriptorGeneratorMasterMode::ParameterDescriptorGeneratorMasterMode()
    : FixedStringListParameterDescriptor("Master Modes", masterModeItems, 3, &MasterModeTable(), false)
{
}

} // namespace Corvane
