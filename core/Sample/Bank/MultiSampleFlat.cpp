/*
 * Exposes a flat bank's multisamples and their key zones by reading fields in place from the
 * bank's generated SampleBankFormat tables. MultiSampleFlat::Initialise must run before any other
 * call. It stores the table, owning bank and index, builds one key-zone wrapper per zone table
 * with a pointer to the bank's sample, and copies the labels into strings. The key-zone getters
 * convert stored values: tune is scaled by ten, levels by 0.01, and parameters are rounded and
 * saturated to int. Object ids come from the table's 16-byte uuid, or are derived from the bank's
 * origin and number plus the multisample's index.
 */
#include "Sample/Bank/MultiSampleFlat.h"

#include "Sample/Bank/SampleBankBase.h"
#include "Sample/Bank/SampleDataSourceBase.h"
#include "Sample/Format/SampleBank_generated.h"

#include <cmath>

namespace Corvane
{

SampleObjectId MultiSampleBase::GetObjectId() const
{
    // The derived id combines the bank's origin and bank number with this multisample's position;
    // MultiSampleFlat falls back on it when the table has no usable uuid.
    const SampleObjectId& bankId = bank->GetBankObjectId();
    return SampleObjectId::MakeMultiSampleId(bankId.GetOrigin(), bankId.GetBankNumber(),
                                             static_cast<uint32_t>(index));
}

//==============================================================================
int MultiSampleKeyZoneFlat::GetTune() const
{
    // The stored tune is scaled by ten and rounded half away from zero, so 1.25 gives 12.5 and
    // then 13. Values out of int range, or NaN, saturate.
    return SaturateToInt32(std::round(static_cast<double>(table->tune()) * 10.0));
}

int MultiSampleKeyZoneFlat::GetRootKey() const
{
    return table->root_key();
}

int MultiSampleKeyZoneFlat::GetBottomKey() const
{
    return table->bottom_key();
}

int MultiSampleKeyZoneFlat::GetTopKey() const
{
    return table->top_key();
}

bool MultiSampleKeyZoneFlat::GetFlag() const
{
    return table->zone_flag();
}

std::pair<float, float> MultiSampleKeyZoneFlat::GetLevelPair() const
{
    const auto* levels = table->level_pair();
    // A missing or short level vector yields 0 for each absent entry. Both values are then scaled
    // by 0.01, so a stored 75 becomes 0.75.
    const float first = levels != nullptr && levels->size() > 0 ? levels->Get(0) : 0.0f;
    const float second = levels != nullptr && levels->size() > 1 ? levels->Get(1) : 0.0f;
    return {first * 0.01f, second * 0.01f};
}

int MultiSampleKeyZoneFlat::GetParameter(int index) const
{
    const auto* parameters = table->parameters();
    if (parameters == nullptr)
        return 0;
    // The seven fields are gathered so the index can select one: index 0 is parameter_1 and index
    // 6 is parameter_7. The index must lie in 0 to 6.
    const float values[] = {parameters->parameter_1(), parameters->parameter_2(), parameters->parameter_3(),
                            parameters->parameter_4(), parameters->parameter_5(), parameters->parameter_6(),
                            parameters->parameter_7()};
    // Rounds half away from zero, so 2.5 gives 3 and -2.5 gives -3, then saturates to int.
    return SaturateToInt32(std::round(static_cast<double>(values[index])));
}

int MultiSampleKeyZoneFlat::GetChannelSelect() const
{
    const int select = table->sample()->channel_select();
    // Any value above 2 falls back to 0, so a stored 3 reads as 0.
    return select <= 2 ? select : 0;
}

bool MultiSampleKeyZoneFlat::HasParameters() const
{
    return table->parameters() != nullptr;
}

//==============================================================================
void MultiSampleFlat::Initialise(const SampleBankFormat::MultiSampleTable* multiSampleTable,
                                 SampleBankBase* owner, int position)
{
    table = multiSampleTable;
    bank = owner;
    index = position;
    const auto* zones = table->key_zones();
    keyZones.clear();
    // Reserving keeps emplace_back from reallocating. The vector is only changed here, so the
    // pointers that GetKeyZone returns stay fixed after Initialise.
    keyZones.reserve(zones->size());
    for (const auto* zone : *zones)
    {
        keyZones.emplace_back(zone);
        // The bank's sample vector is already sized when multisamples initialise. This pointer
        // therefore names a fixed element, even though that sample is initialised later.
        keyZones.back().sample = bank->GetSample(zone->sample()->sample_index());
    }
    // Clearing first keeps a repeated Initialise from appending duplicates. A table without labels
    // leaves the list empty.
    labels.clear();
    if (const auto* texts = table->labels())
        for (const auto* text : *texts)
            labels.emplace_back(text->str());
}

std::string MultiSampleFlat::GetName() const
{
    return table->name() != nullptr ? table->name()->str() : std::string();
}

std::string MultiSampleFlat::GetOriginName() const
{
    // A table without an origin string reports a fixed default name.
    return table->origin() != nullptr ? table->origin()->str() : std::string("Zelm");
}

MultiSampleKeyZoneBase* MultiSampleFlat::GetKeyZone(int zoneIndex)
{
    // An index outside 0 to the zone count minus one returns nullptr.
    if (zoneIndex < 0 || zoneIndex >= GetNumKeyZones())
        return nullptr;
    return &keyZones[static_cast<size_t>(zoneIndex)];
}

SampleObjectId MultiSampleFlat::GetObjectId() const
{
    const auto* uuid = table->uuid();
    // A uuid vector needs at least 16 bytes to be used; only the first 16 are copied, and a
    // shorter or missing one falls back to the derived id.
    if (uuid == nullptr || uuid->size() < 16)
        return MultiSampleBase::GetObjectId();
    SampleObjectId id;
    for (uint32_t i = 0; i < 16; ++i)
        id.bytes[i] = uuid->Get(i);
    return id;
}

int MultiSampleFlat::GetAttribute() const
{
    return table->attribute();
}

} // namespace Corvane
