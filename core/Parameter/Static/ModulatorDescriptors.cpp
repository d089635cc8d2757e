/*
 * Builds the modulator descriptor group. Item arrays and storage tables sit at namespace scope,
 * and each list subclass's constructor pairs one array with either its own index table or one of
 * the shared static tables. The modulator-type, macro, shape-mode and preset lists store mapped
 * numbers through those tables; waveform, sync-notes and start-from store their indices. Item
 * order and table order must stay aligned entry by entry, since item i stores table entry i.
 */
#include "Parameter/Static/ModulatorDescriptors.h"

#include "Parameter/Static/StaticParameterDescriptors.h"
#include "SubRate/Components/Modulator/EG/ADSR.pb.h"
#include "SubRate/Components/Modulator/LFO/LFO.pb.h"
#include "SubRate/Components/Modulator/Modulator.pb.h"

namespace Corvane
{

namespace
{

// The array is sized by numModulatorTypes, so an extra name fails to compile and a missing one
// leaves a null pointer at the end; the table below must list the same kinds in the same order.
constexpr const char* modulatorTypeItems[ModulatorDescriptors::numModulatorTypes] = {"Off",
                                                                                     "LFO",
                                                                                     "EG",
                                                                                     "ADSR",
                                                                                     "Analog ADSR",
                                                                                     "Key Track",
                                                                                     "Note Table",
                                                                                     "Step Sequencer",
                                                                                     "Number Generator",
                                                                                     "Modulation Processor",
                                                                                     "Vector EG"};
// Through MacroTypeTable these store out of list order: "Continuous (-/+)" stores 0, "Continuous
// (+)" 3, "Switch (-/+)" 2 and "Switch (0/+)" 1.
constexpr const char* macroTypeItems[] = {"Continuous (-/+)", "Continuous (+)", "Switch (-/+)",
                                          "Switch (0/+)"};
// Nineteen names, matching IndexTableListParameterDescriptor<19>, so each stores its index; "Sine"
// stores 4.
constexpr const char* waveformItems[] = {"Triangle",
                                         "Saw Down",
                                         "Saw Up",
                                         "Square",
                                         "Sine",
                                         "Guitar",
                                         "Exponential Triangle",
                                         "Exponential Saw Down",
                                         "Exponential Saw Up",
                                         "Step Triangle-4",
                                         "Step Triangle-6",
                                         "Step Saw Down-4",
                                         "Step Saw Down-6",
                                         "Random1 (S/H)",
                                         "Random2 (S/H)",
                                         "Random3 (S/H)",
                                         "Random4 (Continuous)",
                                         "Random5 (Continuous)",
                                         "Random6 (Continuous)"};
constexpr const char* shapeModeItems[] = {"Symmetric", "Asymmetric"};
constexpr const char* syncNotesModeItems[] = {"Sync Notes", "Free Run"};
// Nine presets, matching the count 9 and the nine entries of EGPresetTable.
constexpr const char* egPresetItems[] = {"Custom",        "Classic 1",      "Classic 2 EG1",
                                         "Classic 2 EG2", "Classic 3 ADSR", "Classic 3 AR",
                                         "Classic 4",     "Classic 5",      "Linear"};
constexpr const char* egStartFromItems[] = {"Zero", "Current Value"};

// The slot kinds store the field number of their modulator; the step generator's (70) is not
// offered.
const TableMappingStorageConverter<ModulatorDescriptors::numModulatorTypes>& ModulatorTypeTable()
{
    using M = ZelmProtocolMessage::Modulator;
    // Entry i is the stored number of modulatorTypeItems[i]: "Off" stores 0 and "LFO" the LFO
    // field number. Both the common and voice type descriptors point at this one table.
    static const TableMappingStorageConverter<ModulatorDescriptors::numModulatorTypes> table(
        {0, M::kLfoFieldNumber, M::kEgFieldNumber, M::kAdsrFieldNumber, M::kAnalogAdsrFieldNumber,
         M::kKeyTrackFieldNumber, M::kNoteTableFieldNumber, M::kStepSequencerFieldNumber,
         M::kNumberGeneratorFieldNumber, M::kModulationProcessorFieldNumber, M::kClassicVectorEgFieldNumber});
    return table;
}

const TableMappingStorageConverter<4>& MacroTypeTable()
{
    // Item index to stored number: 0 to 0, 1 to 3, 2 to 2, 3 to 1.
    static const TableMappingStorageConverter<4> table({0, 3, 2, 1});
    return table;
}

// The second constructor argument, 1, is the item index an unknown stored number reads as.
const TableMappingStorageConverter<2>& ShapeModeTable()
{
    using L = ZelmProtocolMessage::LFO;
    // An unknown stored mode reads as "Asymmetric", the shape of files from before the mode existed.
    static const TableMappingStorageConverter<2> table({L::SHAPE_MODE_SYMMETRIC, L::SHAPE_MODE_ASYMMETRIC},
                                                       1);
    return table;
}

const TableMappingStorageConverter<9>& EGPresetTable()
{
    using A = ZelmProtocolMessage::ADSR;
    // Stores each preset's enum value in the same order as egPresetItems.
    static const TableMappingStorageConverter<9> table(
        {A::PRESET_CUSTOM, A::PRESET_CLASSIC_1, A::PRESET_CLASSIC_2_EG1, A::PRESET_CLASSIC_2_EG2,
         A::PRESET_CLASSIC_3_ADSR, A::PRESET_CLASSIC_3_AR, A::PRESET_CLASSIC_4, A::PRESET_CLASSIC_5,
         A::PRESET_LINEAR});
    return table;
}

} // namespace

ModulatorDescriptors& ModulatorDescriptors::Get()
{
    return StaticParameterDescriptors::Get().GetModulators();
}

// numberGeneratorValue is the only member built here. It uses the scale-100 float converter,
// unlike the scale-1 converter of the arpeggiator's scaled values, and ranges from -100 to 100.
ModulatorDescriptors::ModulatorDescriptors()
    : numberGeneratorValue("NumberGenerator Value", -100.0f, 100.0f,
                           &ScaledFloatParameterStorageConverter<100>::GetInstance(), true, true)
{
}

// Shares the item array and table with the voice type; only the name differs.
ModulatorDescriptors::ParameterDescriptorCommonModulatorType::ParameterDescriptorCommonModulatorType()
    : FixedStringListParameterDescriptor("Common Modulator Type", modulatorTypeItems, numModulatorTypes,
                                         &ModulatorTypeTable(), false)
{
}

ModulatorDescriptors::ParameterDescriptorVoiceModulatorType::ParameterDescriptorVoiceModulatorType()
    : FixedStringListParameterDescriptor("Voice Modulator Type", modulatorTypeItems, numModulatorTypes,
                                         &ModulatorTypeTable(), false)
{
}

// The count 4 is given by hand and must match macroTypeItems.
ModulatorDescriptors::ParameterDescriptorAssignableMacroType::ParameterDescriptorAssignableMacroType()
    : FixedStringListParameterDescriptor("Assignable Macro Type", macroTypeItems, 4, &MacroTypeTable(), false)
{
}

// The third argument marks this list as modulatable, the only list here built that way.
ModulatorDescriptors::ParameterDescriptorLfoWaveform::ParameterDescriptorLfoWaveform()
    : IndexTableListParameterDescriptor<19>("LFO Waveform", waveformItems, true)
{
}

ModulatorDescriptors::ParameterDescriptorLfoShapeMode::ParameterDescriptorLfoShapeMode()
    : FixedStringListParameterDescriptor("LFO Shape Mode", shapeModeItems, 2, &ShapeModeTable(), false)
{
}

// Stores "Sync Notes" as 0 and "Free Run" as 1.
ModulatorDescriptors::ParameterDescriptorLfoSyncNotesMode::ParameterDescriptorLfoSyncNotesMode()
    : IndexTableListParameterDescriptor<2>("LFO Sync Notes Mode", syncNotesModeItems)
{
}

ModulatorDescriptors::ParameterDescriptorEGPreset::ParameterDescriptorEGPreset()
    : FixedStringListParameterDescriptor("EG Preset", egPresetItems, 9, &EGPresetTable(), false)
{
}

// Stores "Zero" as 0 and "Current Value" as 1.
ModulatorDescriptors::ParameterDescriptorEGStartFrom::ParameterDescriptorEGStartFrom()
    : IndexTableListParameterDescriptor<2>("EG Start From", egStartFromItems)
{
}

} // namespace Corvane
