/*
 * Builds the entries of a scale list and turns a selector value into a note offset. Both lookups
 * read the selector, one modulated for a voice and one as stored, and pass the index to
 * GetNoteOffsetAt. That method gives 0 for an index outside the list or for a child that is not a
 * ScaleAndKey.
 */
#include "Bank/Scales/ScaleAndKeyList.h"

#include "Object/IndexNames.h"
#include "Parameter/Objects/IntParameter.h"

namespace Corvane
{

ScaleAndKeyList::ScaleAndKeyList(bool persistGloballyFlag, const char* name)
    : DynamicSizeObjectGroup(name)
    , persistGlobally(persistGloballyFlag)
{
}

ServerObject* ScaleAndKeyList::CreateNewChild(int32_t index)
{
    return new ScaleAndKey(GetIndexName(index), persistGlobally);
}

const char* ScaleAndKeyList::GetChildStorageTypeName()
{
    return ZelmProtocolMessage::ScaleAndKey::descriptor()->name().c_str();
}

float ScaleAndKeyList::GetModulatedNoteOffset(IntParameter& selector, const ModulationSourceData* voiceVector,
                                              uint8_t note)
{
    return GetNoteOffsetAt(selector.GetModulatedValues(voiceVector)[0], note);
}

float ScaleAndKeyList::GetNoteOffset(IntParameter& selector, uint8_t note)
{
    return GetNoteOffsetAt(selector.GetValue().GetInt(), note);
}

float ScaleAndKeyList::GetNoteOffsetAt(int32_t index, uint8_t note)
{
    // Negative indices and an index equal to the child count both fall outside the list and give
    // 0.
    if (index < 0 || index >= GetNumChildren())
        return 0.0f;
    auto* entry = dynamic_cast<ScaleAndKey*>(GetChild(index));
    return entry != nullptr ? entry->GetPitchOffset(note) : 0.0f;
}

} // namespace Corvane
