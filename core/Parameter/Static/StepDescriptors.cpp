/*
 * Defines the item lists and position-to-stored-value tables of the step and lane descriptors, and
 * the lane-type table that GetLaneTypeStorageConverter offers to other code. Every table is a
 * function-local static built on its first call, while the shared static set builds the group, so
 * each table is complete before its users and outlives them. The scale and shape arrays are sized
 * by the header's counts, so adding an item means raising the count and extending the table in
 * list order.
 */
#include "Parameter/Static/StepDescriptors.h"

#include "Parameter/Static/StaticParameterDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"

namespace Corvane
{

namespace
{

// Both transition descriptors read this array: the step form is declared with 4 items and the lane
// form with 5, so only the lane form includes "Use Step's Setting".
constexpr const char* transitionItems[] = {"Step", "Linear", "Exp", "Log", "Use Step's Setting"};
constexpr const char* valueModeItems[] = {"Value + Continuous Mod", "Value * Random +/-", "Value * Random +",
                                          "Value + S & H Mod"};
constexpr const char* fixedPitchItems[] = {"Original", "Off", "On", "On + Pitch Lane"};
constexpr const char* stereoChannelItems[] = {"Stereo", "Left", "Right"};
// Because the bound is fixed at numScaleTypes, an extra initializer fails to compile, while a
// missing one would leave a null entry at the end.
constexpr const char* scaleItems[StepDescriptors::numScaleTypes] = {
    "Major",     "Minor",      "Hrmnic Maj", "Hrmnic Min", "Melodic Min", "Dorian",     "Phrygian",
    "Lydian",    "Mixolydian", "Locrian",    "Penta Maj",  "Penta Min",   "Diminished", "Half Dim",
    "Augmented", "Whole Tone", "Tritone",    "Blues",      "Bebop Dom",   "Flamenco",   "Romani",
    "Hungarian", "Persian",    "Harmonics",  "Acoustic",   "Enigmatic"};
constexpr const char* shapeItems[StepDescriptors::numShapes] = {
    "All On",          "Triangle",        "Sine",          "Saw Down",        "Saw Up",
    "Exp Down",        "Exp Up",          "Log Down",      "Log Up",          "25% Pulse Long",
    "25% Pulse Short", "50% Pulse Long",  "50% Pulse Mid", "50% Pulse Short", "75% Pulse Log",
    "ADSR Fast",       "ADSR Mid",        "ADSR Slow",     "A-R Punchy",      "A-R Fast",
    "A-R Mid",         "A-R Slow",        "Ducked Long",   "Ducked Short",    "Sforzando",
    "Swell Sine",      "2x 50% Exp",      "2x A-R Chug",   "2x A-R Full",     "2x A-R Tight",
    "2x Exp Even",     "2x Exp Punchy",   "2x Exp-Soft",   "2x Exp Up",       "2x Log",
    "2x Log-Exp Full", "2x Log-Exp Fast", "2x Soft",       "2x Tri",          "3x Accent A",
    "3x Accent B",     "3x Accent C",     "3x Chug Sharp", "3x Chug Smooth",  "3x Even Sharp",
    "3x Even Smooth",  "3x Even Tight",   "3x Tri",        "4x Chug A",       "4x Chug B",
    "4x Pttrn Full",   "4x Pttrn Punchy", "4x Even",       "4x Log-Exp",      "4x Tri",
    "All Off"};

// The list puts "Value * Random +" before "Value + S & H Mod", but their stored values run the
// other way: position 2 stores 3 and position 3 stores 2, while positions 0 and 1 store
// themselves.
const TableMappingStorageConverter<4>& ValueModeTable()
{
    static const TableMappingStorageConverter<4> table({0, 1, 3, 2});
    return table;
}

const TableMappingStorageConverter<4>& FixedPitchTable()
{
    static const TableMappingStorageConverter<4> table;
    return table;
}

const TableMappingStorageConverter<3>& StereoChannelTable()
{
    static const TableMappingStorageConverter<3> table;
    return table;
}

// Entry i is the ScaleType value of scaleItems[i], so the menu order can differ from the enum's
// numbering without changing stored data.
const TableMappingStorageConverter<StepDescriptors::numScaleTypes>& ScaleTable()
{
    using namespace ZelmProtocolMessage;
    static const TableMappingStorageConverter<StepDescriptors::numScaleTypes> table({
        SCALE_TYPE_MAJOR,          SCALE_TYPE_MINOR,           SCALE_TYPE_HARMONICMAJOR,
        SCALE_TYPE_HARMONIC_MINOR, SCALE_TYPE_MELODIC_MINOR,   SCALE_TYPE_DORIAN,
        SCALE_TYPE_PHRYGIAN,       SCALE_TYPE_LYDIAN,          SCALE_TYPE_MIXOLYDIAN,
        SCALE_TYPE_LOCRIAN,        SCALE_TYPE_MAJORPENTATONIC, SCALE_TYPE_MINORPENTATONIC,
        SCALE_TYPE_DIMINISHED,     SCALE_TYPE_HALFDIMINISHED,  SCALE_TYPE_AUGMENTED,
        SCALE_TYPE_WHOLETONE,      SCALE_TYPE_TRITONE,         SCALE_TYPE_BLUESSCALE,
        SCALE_TYPE_BEBOPDOMINANT,  SCALE_TYPE_FLAMENCO,        SCALE_TYPE_ROMANI,
        SCALE_TYPE_HUNGARIANMINOR, SCALE_TYPE_PERSIAN,         SCALE_TYPE_HARMONICS,
        SCALE_TYPE_ACOUSTIC,       SCALE_TYPE_ENIGMATIC,
    });
    return table;
}

// The shape numbers in list order: all on is the square shape, all off the off shape, and the
// reserved 26 has no item. A number without an item reads as the triangle, the shape number 0.
const TableMappingStorageConverter<StepDescriptors::numShapes>& ShapeCodeTable()
{
    // Worked case: position 0, "All On", stores 4 and "Triangle" at position 1 stores 0. The final
    // argument 1 is the position read for an unmatched number, so a stored 26 lands on "Triangle".
    static const TableMappingStorageConverter<StepDescriptors::numShapes> table(
        {4,  0,  1,  3,  2,  20, 21, 22, 23, 5,  6,  7,  8,  9,  10, 11, 12, 13, 16,
         14, 15, 17, 18, 19, 24, 25, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38,
         39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 99},
        1);
    return table;
}

} // namespace

StepDescriptors& StepDescriptors::Get()
{
    return StaticParameterDescriptors::Get().GetSteps();
}

// Defaulted, because every member is initialised in the header, in declaration order.
StepDescriptors::StepDescriptors() = default;

// Fourteen entries: 0 for no lane type at position 0, then 50, 51 and 55 to 65 in list order; the
// numbers 52 to 54 have no position here.
const TableMappingStorageConverter<StepDescriptors::numLaneTypes>&
StepDescriptors::GetLaneTypeStorageConverter()
{
    static const TableMappingStorageConverter<numLaneTypes> table(
        {0, 50, 51, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65});
    return table;
}

StepDescriptors::StepTransitionTypeParameterDescriptor::StepTransitionTypeParameterDescriptor()
    : IndexTableListParameterDescriptor<4>("Types", transitionItems)
{
}

StepDescriptors::LaneLevelStepTransitionTypeParameterDescriptor::
    LaneLevelStepTransitionTypeParameterDescriptor()
    : IndexTableListParameterDescriptor<5>("Types", transitionItems)
{
}

StepDescriptors::ParameterDescriptorValueMode::ParameterDescriptorValueMode()
    : FixedStringListParameterDescriptor("Value Mode", valueModeItems, 4, &ValueModeTable(), false)
{
}

StepDescriptors::ParameterDescriptorFixedPitchSelect::ParameterDescriptorFixedPitchSelect()
    : FixedStringListParameterDescriptor("Fixed Pitch Select", fixedPitchItems, 4, &FixedPitchTable(), false)
{
}

StepDescriptors::StereoChannelSelectParameterDescriptor::StereoChannelSelectParameterDescriptor()
    : FixedStringListParameterDescriptor("StereoChannelSelectParameterDescriptor", stereoChannelItems, 3,
                                         &StereoChannelTable(), false)
{
}

// dravoPitchLaneScale, fixedPitchLaneScale and pitchLaneScale each build one of these, all
// pointing at the same table.
StepDescriptors::ParameterDescriptorScaleTypes::ParameterDescriptorScaleTypes()
    : FixedStringListParameterDescriptor("Scale Type", scaleItems, numScaleTypes, &ScaleTable(), false)
{
}

StepDescriptors::ParameterDescriptorShape::ParameterDescriptorShape()
    : FixedStringListParameterDescriptor("Shape", shapeItems, numShapes, &ShapeCodeTable(), false)
{
}

} // namespace Corvane
