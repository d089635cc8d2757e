#include "Bank/Track/StoredFormTrack.h"

#include "Bank/Track/DynamicTrack.h"

#include <string>
#include <utility>

namespace Corvane
{

namespace
{

/** The kind's member of the message, created. */
template <typename Function>
void WithKindMember(ZelmProtocolMessage::Track& message, int32_t kind, Function function)
{
    switch (kind)
    {
    case DynamicTrack::instrumentType:
        function(*message.mutable_instrument_track());
        break;
    case DynamicTrack::audioType:
        function(*message.mutable_audio_track());
        break;
    case DynamicTrack::auxType:
        function(*message.mutable_aux_track());
        break;
    default:
        break;
    }
}

} // namespace

StoredFormTrack::StoredFormTrack(DynamicTrack* slot, int32_t type)
    : OffTrack(slot)
    , kind(type)
{
    InitialiseParameters(type != DynamicTrack::auxType);
}

void StoredFormTrack::WriteKindToMessage(ZelmProtocolMessage::Track& message)
{
    // The kept member with today's common settings; the name is the slot's.
    std::string name = message.name();
    // Assigning the kept message replaces every field, the name included, so the slot's name is
    // saved first and set again afterwards.
    message = kept;
    message.set_name(std::move(name));
    WithKindMember(message, kind, [this](auto& member) { WriteCommonToMessage(*member.mutable_common()); });
}

void StoredFormTrack::ReadKindFromMessage(const ZelmProtocolMessage::Track& message)
{
    kept.Clear();
    // A message of another kind leaves kept empty, so the created member's common() is its default
    // instance and the common settings read as defaults.
    if (DynamicTrack::TypeOfStored(message) == kind)
        kept = message;
    kept.clear_name();
    WithKindMember(kept, kind, [this](auto& member) { ReadCommonFromMessage(member.common()); });
}

} // namespace Corvane
