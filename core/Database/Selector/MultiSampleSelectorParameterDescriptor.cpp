/*
 * Defines a UUID selector fixed to the multisample data type and bound to one zone object. For
 * user multisamples the text of a value comes from the name in the database. For factory
 * multisamples it comes from the multisample that the zone's engine context has loaded, found
 * through the id's bank and index. Anything not found reads "(Missing multisample)".
 */
#include "Database/Selector/MultiSampleSelectorParameterDescriptor.h"

#include "Database/SoundDatabase.pb.h"
#include "Database/SoundDatabase/IdentifierText.h"
#include "Database/SoundDatabase/SoundDatabase.h"
#include "Engine/EngineContext.h"
#include "Object/ServerObject.h"
#include "Sample/Bank/MultiSampleBase.h"
#include "Sample/Bank/SampleBankBase.h"
#include "Sample/Format/SampleObjectId.h"
#include "Sample/SampleBankManager.h"
#include "Sample/SampleServices.h"

#include <mutex>

namespace Corvane
{

namespace
{

constexpr int32_t multiSampleDataType = 2;

} // namespace

// The type list and undo flag come from the table entry for type 2, the same entry the shared
// multisample selector uses.
MultiSampleSelectorParameterDescriptor::MultiSampleSelectorParameterDescriptor(ServerObject* owningZone)
    : DatabaseUuidSelectorParameterDescriptor("MultiSampleSelectorParameterDescriptor",
                                              GetTypeEntry(multiSampleDataType).dataTypes,
                                              GetTypeEntry(multiSampleDataType).allowUndo)
    , zone(owningZone)
{
}

std::string MultiSampleSelectorParameterDescriptor::ConvertValueToText(const Value& value) const
{
    const SampleObjectId sampleId = SampleObjectId::FromUuid(value.GetUuid());
    std::string storedName;
    // Only user ids are looked up in the database. A factory id never falls back to the database,
    // and a user id never falls back to the banks.
    if (!sampleId.IsFactory())
    {
        if (SoundDatabase* database = GetDatabase();
            database != nullptr &&
            database->SelectFirstTextWhereEquals(
                ZelmProtocolMessage::SoundDatabase::Column::COLUMN_UUID, UuidToBase64(value.GetUuid()),
                ZelmProtocolMessage::SoundDatabase::Column::COLUMN_NAME, storedName, 0))
            return storedName;
    }
    else if (EngineContext* context = zone != nullptr ? EngineContextOf(zone->GetObjectTree()) : nullptr)
    {
        if (SampleBankManager* banks = SampleBankManagerOf(context))
        {
            // The bank may go on another thread: it is used only under the manager's lock.
            std::lock_guard<std::recursive_mutex> lock(banks->GetMutex());
            SampleBankBase* bank = banks->FindBank(sampleId);
            const uint32_t index = sampleId.GetIndex();
            // The index is checked against the bank's count before GetMultiSample is called; a
            // null multisample also falls through to the missing text.
            if (bank != nullptr && index < static_cast<uint32_t>(bank->GetNumMultiSamples()))
                if (MultiSampleBase* multiSample = bank->GetMultiSample(static_cast<int>(index)))
                    return multiSample->GetName();
        }
    }
    return "(Missing multisample)";
}

} // namespace Corvane
