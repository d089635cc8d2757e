#pragma once

#include "Sample/Bank/MultiSampleBase.h"

namespace Corvane
{

namespace SampleBankFormat
{
struct KeyZoneTable;
struct MultiSampleTable;
} // namespace SampleBankFormat

/** A flat bank's key zone, read in place from its KeyZoneTable. */
class MultiSampleKeyZoneFlat : public MultiSampleKeyZoneBase
{
public:
    explicit MultiSampleKeyZoneFlat(const SampleBankFormat::KeyZoneTable* zoneTable = nullptr)
        : table(zoneTable)
    {
    }

    int GetTune() const override;
    int GetRootKey() const override;
    int GetBottomKey() const override;
    int GetTopKey() const override;
    bool GetFlag() const override;
    std::pair<float, float> GetLevelPair() const override;
    int GetChannelSelect() const override;
    bool HasParameters() const override;

private:
    int GetParameter(int index) const override;

    const SampleBankFormat::KeyZoneTable* table;
};

/** A flat bank's multisample, read in place from its MultiSampleTable. */
class MultiSampleFlat : public MultiSampleBase
{
public:
    MultiSampleFlat() = default;

    /** Stores the table, sizes the key zones and points each at the bank's sample it names. */
    void Initialise(const SampleBankFormat::MultiSampleTable* table, SampleBankBase* bank, int index);

    std::string GetName() const override;
    std::string GetOriginName() const override;
    int GetNumKeyZones() const override { return static_cast<int>(keyZones.size()); }
    MultiSampleKeyZoneBase* GetKeyZone(int index) override;
    SampleObjectId GetObjectId() const override;
    int GetAttribute() const override;

private:
    const SampleBankFormat::MultiSampleTable* table = nullptr;
    std::vector<MultiSampleKeyZoneFlat> keyZones;
};

} // namespace Corvane
