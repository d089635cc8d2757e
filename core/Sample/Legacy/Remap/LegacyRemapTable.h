#pragma once

#include "Sample/Format/SampleObjectId.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace Corvane
{

/** How programs of the older instrument name a multisample: the legacy bank's table id and the
    multisample's number in it.
*/
struct LegacyMultiSampleReference
{
    std::array<uint8_t, 16> id{};
    int32_t index = 0;

    /** By the id's bytes as unsigned values, then by index. */
    bool operator<(const LegacyMultiSampleReference& other) const
    {
        return id != other.id ? id < other.id : index < other.index;
    }
};

/** Kind 0 names single multisamples and drum samples, kind 1 stereo pairs. */
LegacyMultiSampleReference MakeLegacyMultiSampleReference(int32_t legacyBankNumber, int32_t kind,
                                                          int32_t index);

/** For every legacy multisample reference, the converted multisample that replaces it and the
    channel of it that plays (0 both, 1 left, 2 right).
*/
class LegacyRemapTable
{
public:
    struct Target
    {
        SampleObjectId multiSample;
        int32_t channelSelect = 0;
    };

    /** Sets the entry of the reference, replacing what it held. */
    void Assign(int32_t legacyBankNumber, int32_t kind, int32_t index, const SampleObjectId& multiSample,
                int32_t channelSelect);

    bool Contains(int32_t legacyBankNumber, int32_t kind, int32_t index) const;

    const std::map<LegacyMultiSampleReference, Target>& GetEntries() const { return entries; }

private:
    std::map<LegacyMultiSampleReference, Target> entries;
};

/** Writes the table as one length-prefixed remapping message, creating the file's folders. False
    when the file cannot be opened or the write fails.
*/
bool WriteLegacyRemapTable(const LegacyRemapTable& table, const std::string& path);

} // namespace Corvane
