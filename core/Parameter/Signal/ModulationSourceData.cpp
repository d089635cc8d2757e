/*
 * Default answers of ModulationSourceData and PerformanceData for data that has none of what is
 * asked: null pointers, zero counts and amounts, zero-filled lanes, and false from the
 * out-parameter queries. Voice vectors and channel values override the ones they can answer.
 */
#include "Parameter/Signal/ModulationSourceData.h"

namespace Corvane
{

ModulationSourceData::PerformanceData::~PerformanceData() = default;

int32_t ModulationSourceData::PerformanceData::GetClockIndex() const
{
    // Index 0 selects the slot's first tempo clock record.
    return 0;
}

int64_t ModulationSourceData::PerformanceData::GetClockAdvance(int32_t) const
{
    // An advance of 0 means the clock does not move between blocks.
    return 0;
}

ModulationSourceData::~ModulationSourceData() = default;

const ModulationSourceData::LaneBlock* ModulationSourceData::GetLaneBlock() const
{
    // A null lane block is what separates channel values from voice vectors.
    return nullptr;
}

const ChannelValues* ModulationSourceData::GetChannelValues() const
{
    return nullptr;
}

int32_t ModulationSourceData::GetTrackSoundingNoteCount() const
{
    return 0;
}

int32_t ModulationSourceData::GetPatchVoiceCount() const
{
    return 0;
}

const ModulationSourceData::PerformanceData* ModulationSourceData::GetPerformanceData() const
{
    return nullptr;
}

float ModulationSourceData::GetLfoVariationAmount() const
{
    return 0.0f;
}

float ModulationSourceData::GetLfoFrequencyMacroShift() const
{
    return 0.0f;
}

ModulatorBaseSubRateParams* ModulationSourceData::FindContinuedLane(int32_t, const ModulatorBase&,
                                                                    int32_t&) const
{
    // sourceLane is left unwritten, so callers may read it only after a non-null result.
    return nullptr;
}

FloatLanes ModulationSourceData::GetKeyValues() const
{
    // The empty braces zero every lane, so keys, note numbers, velocities and pressures all read
    // as 0.
    return {};
}

IntLanes ModulationSourceData::GetNoteNumbers() const
{
    return {};
}

IntLanes ModulationSourceData::GetVelocities() const
{
    return {};
}

IntLanes ModulationSourceData::GetReleaseVelocities() const
{
    return {};
}

FloatLanes ModulationSourceData::GetPolyPressures() const
{
    return {};
}

bool ModulationSourceData::UsesAlternateValues() const
{
    return false;
}

float ModulationSourceData::GetEnvelopeVariationAmount() const
{
    return 0.0f;
}

float ModulationSourceData::GetTuneOffset() const
{
    return 0.0f;
}

float ModulationSourceData::GetPitchVariationProduct() const
{
    return 0.0f;
}

bool ModulationSourceData::GetUnisonSpread(int32_t&, float&) const
{
    // Out-parameters stay unwritten when false is returned, as in the LFO macro query below.
    return false;
}

bool ModulationSourceData::GetLfoMacroValues(float&, float&) const
{
    return false;
}

} // namespace Corvane
