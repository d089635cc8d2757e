/*
 * Supplies the built-in modulation sources and two lookups from source id to a shared instance.
 * Every concrete source answers GetValue with four lanes and defaults to zero lanes when the data,
 * its performance record or its lane block is null. Single-output sources accept only output 0,
 * while the four-output sources accept outputs 0 to 3 and add the output's name to their own.
 * GetGlobalModulationSource and GetPerformanceModulationSource each keep one function-static
 * instance per source, and CreateSharedModulationSources forces all of those instances to exist
 * ahead of first use.
 */
#include "SubRate/Modulation/Routing/ModulationSource.h"

#include "Parameter/Signal/ModulationSourceIds.h"
#include "SubRate/Modulation/ChannelValues/ChannelValues.h"

#include <algorithm>

namespace Corvane
{

ModulationSource::ModulationSource(const char* sourceName)
    : name(sourceName)
{
}

ModulationSource::~ModulationSource() = default;

// The first block carries GetValue for the same output; the second block is always four zero
// lanes.
std::array<FloatLanes, 2> ModulationSource::GetValueBlock(const ModulationSourceData* data,
                                                          int32_t outputIndex)
{
    return {GetValue(data, outputIndex), FloatLanes{}};
}

bool ModulationSource::HasValue(const ModulationSourceData*)
{
    return true;
}

// Only output 0 counts; FourOutputModulationSource widens this to outputs 0 to 3.
bool ModulationSource::IsValidOutput(int32_t outputIndex)
{
    return outputIndex == 0;
}

// The id is ignored, so every output of a single-output source shows the same name.
std::string ModulationSource::GetSourceName(int32_t)
{
    return name;
}

int32_t ModulationSource::GetCategory()
{
    return CategoryIndex(ModulatorCategory::Other);
}

ServerObject* ModulationSource::GetSourceObject()
{
    return nullptr;
}

void ModulationSource::AddSelector(ModulationSourceSelector*) {}

void ModulationSource::RemoveSelector(ModulationSourceSelector*) {}

//==============================================================================
ModulationSourceOff::ModulationSourceOff()
    : ModulationSource("Off")
{
}

FloatLanes ModulationSourceOff::GetValue(const ModulationSourceData*, int32_t)
{
    return {};
}

// Reports no value whatever data is passed, so callers can tell "Off" apart from a source that
// happens to read 0.
bool ModulationSourceOff::HasValue(const ModulationSourceData*)
{
    return false;
}

// No output index is valid for "Off", not even 0.
bool ModulationSourceOff::IsValidOutput(int32_t)
{
    return false;
}

int32_t ModulationSourceOff::GetCategory()
{
    return CategoryIndex(ModulatorCategory::Off);
}

//==============================================================================
ModulationSourceConstantMax::ModulationSourceConstantMax()
    : ModulationSource("Constant Max")
{
}

FloatLanes ModulationSourceConstantMax::GetValue(const ModulationSourceData*, int32_t)
{
    // The same 1.0 on all four lanes, whatever the data or output.
    return {1.0f, 1.0f, 1.0f, 1.0f};
}

//==============================================================================
ModulationSourceTempo::ModulationSourceTempo()
    : ModulationSource("Tempo")
{
}

// The flag from UsesAlternateValues selects which tempo the performance returns, and that one
// scalar fills all four lanes.
FloatLanes ModulationSourceTempo::GetValue(const ModulationSourceData* data, int32_t)
{
    const auto* performance = data != nullptr ? data->GetPerformanceData() : nullptr;
    return AllLanes(performance != nullptr ? performance->GetTempo(data->UsesAlternateValues()) : 0.0f);
}

ModulationSourceNoteCount::ModulationSourceNoteCount()
    : ModulationSource("Performance Note Count")
{
}

FloatLanes ModulationSourceNoteCount::GetValue(const ModulationSourceData* data, int32_t)
{
    // Null data, a missing performance or a missing channel record each give a count of 0.
    const auto* performance = data != nullptr ? data->GetPerformanceData() : nullptr;
    const ChannelValues* channel =
        performance != nullptr ? performance->GetChannelValues(data->UsesAlternateValues()) : nullptr;
    return CountLanes(channel != nullptr ? channel->GetNumHeldNotes() : 0);
}

ModulationSourceVoiceCount::ModulationSourceVoiceCount()
    : ModulationSource("Performance Voice Count")
{
}

FloatLanes ModulationSourceVoiceCount::GetValue(const ModulationSourceData* data, int32_t)
{
    const auto* performance = data != nullptr ? data->GetPerformanceData() : nullptr;
    // A single count taken from the performance, given to all lanes alike.
    return CountLanes(performance != nullptr ? performance->GetVoiceCount() : 0);
}

ModulationSourcePolyLegato::ModulationSourcePolyLegato()
    : ModulationSource("Poly Legato")
{
}

FloatLanes ModulationSourcePolyLegato::GetValue(const ModulationSourceData* data, int32_t)
{
    // Without a lane block every lane stays 0; otherwise each lane becomes 1.0 exactly when its
    // legato mask entry is nonzero, for example mask {0, 3, 0, 1} gives {0, 1, 0, 1}.
    FloatLanes lanes{};
    if (const auto* block = data != nullptr ? data->GetLaneBlock() : nullptr)
        for (size_t lane = 0; lane < lanes.size(); ++lane)
            lanes[lane] = block->legatoMask[lane] != 0 ? 1.0f : 0.0f;
    return lanes;
}

namespace
{

// Indexed by the template argument, so element 0 names ModulationSourceRandom<0> and so on up to
// 3.
constexpr const char* randomNames[] = {"Random 1 Unipolar", "Random 2 Unipolar", "Random 3 Bipolar",
                                       "Random 4 Bipolar"};

} // namespace

template <int Index>
ModulationSourceRandom<Index>::ModulationSourceRandom()
    : ModulationSource(randomNames[Index])
{
}

template <int Index>
FloatLanes ModulationSourceRandom<Index>::GetValue(const ModulationSourceData* data, int32_t)
{
    // Returns the lane block's random vector of this index as it stands, or zero lanes when there
    // is no lane block.
    const auto* block = data != nullptr ? data->GetLaneBlock() : nullptr;
    return block != nullptr ? block->random[Index] : FloatLanes{};
}

// Explicit instantiations for the four indices that randomNames covers.
template class ModulationSourceRandom<0>;
template class ModulationSourceRandom<1>;
template class ModulationSourceRandom<2>;
template class ModulationSourceRandom<3>;

PatchVoiceCount::PatchVoiceCount()
    : ModulationSource("Patch Voice Count")
{
}

FloatLanes PatchVoiceCount::GetValue(const ModulationSourceData* data, int32_t)
{
    // The patch voice count comes straight from the data, not from a performance record.
    return CountLanes(data != nullptr ? data->GetPatchVoiceCount() : 0);
}

//==============================================================================
FourOutputModulationSource::FourOutputModulationSource(const char* sourceName,
                                                       const std::array<const char*, 4>& names)
    : ModulationSource(sourceName)
    , outputNames(names)
{
}

bool FourOutputModulationSource::IsValidOutput(int32_t outputIndex)
{
    // Any index from 0 to 3 is accepted; 4 or a negative index is not.
    return outputIndex >= 0 && outputIndex < 4;
}

// The source id is turned into an output index to pick the suffix: for an id whose output index is
// 1, the vector envelope gives "Performance Vector EG X-".
std::string FourOutputModulationSource::GetSourceName(int32_t sourceId)
{
    return std::string(GetName()) + " " +
           outputNames[static_cast<size_t>(ModulationSourceIds::GetOutputIndex(sourceId))];
}

ModulationSourcePerformanceVectorEG::ModulationSourcePerformanceVectorEG()
    : FourOutputModulationSource("Performance Vector EG", {"X+", "X-", "Y+", "Y-"})
{
}

FloatLanes ModulationSourcePerformanceVectorEG::GetValue(const ModulationSourceData* data,
                                                         int32_t outputIndex)
{
    // A null data pointer or an output outside 0 to 3 gives zero lanes before any lookup.
    if (data == nullptr || !IsValidOutput(outputIndex))
        return {};
    // Per-lane values from the lane block win; only when there is no block does the performance's
    // single output value fill all four lanes.
    if (const auto* block = data->GetLaneBlock())
        return block->vectorEgOutputs[static_cast<size_t>(outputIndex)];
    const auto* performance = data->GetPerformanceData();
    return AllLanes(performance != nullptr ? performance->GetVectorEgOutput(outputIndex) : 0.0f);
}

namespace
{

float PhysicsOutput(const ModulationSourceData* data, int32_t outputIndex)
{
    // Gives 0 when either the data or its performance record is missing.
    const auto* performance = data != nullptr ? data->GetPerformanceData() : nullptr;
    return performance != nullptr ? performance->GetPhysicsOutput(outputIndex) : 0.0f;
}

} // namespace

ModulationSourcePerformanceOrbikPhysics::ModulationSourcePerformanceOrbikPhysics()
    : FourOutputModulationSource("Performance Orbik Physics", {"X", "Y", "R", "Theta"})
{
}

FloatLanes ModulationSourcePerformanceOrbikPhysics::GetValue(const ModulationSourceData* data,
                                                             int32_t outputIndex)
{
    // Output indices 0 to 3 go to the physics modulator unchanged, and its scalar value is copied
    // to all four lanes.
    return IsValidOutput(outputIndex) ? AllLanes(PhysicsOutput(data, outputIndex)) : FloatLanes{};
}

ModulationSourcePerformanceOrbikPhysicsUnipolarOutputs::
    ModulationSourcePerformanceOrbikPhysicsUnipolarOutputs()
    : FourOutputModulationSource("Performance Orbik Physics", {"X+", "X-", "Y+", "Y-"})
{
}

FloatLanes ModulationSourcePerformanceOrbikPhysicsUnipolarOutputs::GetValue(const ModulationSourceData* data,
                                                                            int32_t outputIndex)
{
    // For example, with X at -0.7 output 0 gives clamp(-0.7) = 0 and output 1 gives 0.7; output 2
    // reads Y, physics output 1.
    if (!IsValidOutput(outputIndex))
        return {};
    // Outputs 0 and 1 are X and its negation, 2 and 3 Y and its negation.
    const float value = PhysicsOutput(data, outputIndex < 2 ? 0 : 1);
    return AllLanes(std::clamp(outputIndex % 2 == 0 ? value : -value, 0.0f, 1.0f));
}

ModulationSource* GetPerformanceModulationSource(int32_t id)
{
    // One instance answers all four ids of its range; the id itself is not passed on, so callers
    // choose the output separately.
    static ModulationSourcePerformanceVectorEG vectorEG;
    static ModulationSourcePerformanceOrbikPhysics physics;
    static ModulationSourcePerformanceOrbikPhysicsUnipolarOutputs physicsUnipolar;
    // Ids outside 446 to 457 give null.
    if (id >= 446 && id <= 449)
        return &vectorEG;
    if (id >= 450 && id <= 453)
        return &physics;
    if (id >= 454 && id <= 457)
        return &physicsUnipolar;
    return nullptr;
}

//==============================================================================
ModulationSource* GetGlobalModulationSource(int32_t id)
{
    // Function statics: created on first request, safely when two threads ask at once.
    switch (id)
    {
    case 0:
    {
        static ModulationSourceOff off;
        return &off;
    }
    case 1:
    {
        static ModulationSourceTempo tempo;
        return &tempo;
    }
    case 2:
    {
        static ModulationSourceNoteCount noteCount;
        return &noteCount;
    }
    case 3:
    {
        static ModulationSourceVoiceCount voiceCount;
        return &voiceCount;
    }
    case 4:
    {
        static ModulationSourceConstantMax constantMax;
        return &constantMax;
    }
    case 312:
    {
        static ModulationSourcePolyLegato polyLegato;
        return &polyLegato;
    }
    case 313:
    {
        static ModulationSourceRandom1Unipolar random1;
        return &random1;
    }
    case 314:
    {
        static ModulationSourceRandom2Unipolar random2;
        return &random2;
    }
    case 315:
    {
        static ModulationSourceRandom3Bipolar random3;
        return &random3;
    }
    case 316:
    {
        static ModulationSourceRandom4Bipolar random4;
        return &random4;
    }
    default:
        return nullptr;
    }
}

void CreateSharedModulationSources()
{
    // Asking once per id forces each function-static to be built here; 317 is not included, and
    // GetGlobalModulationSource would return null for it anyway.
    for (const int32_t id : {0, 4, 1, 2, 3})
        GetGlobalModulationSource(id);
    // One id per range is enough, because each range shares a single instance.
    for (const int32_t id : {446, 450, 454})
        GetPerformanceModulationSource(id);
    for (int32_t id = 312; id <= 316; ++id)
        GetGlobalModulationSource(id);
}

} // namespace Corvane
