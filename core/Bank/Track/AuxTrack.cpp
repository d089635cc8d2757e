/*
 * Stores an aux track as the four fields it shares with audio tracks and nothing more. Reading it
 * back also puts the modulators in stored order for products that keep ids.
 */
#include "Bank/Track/AuxTrack.h"

#include "Bank/Track.pb.h"

namespace Corvane
{

AuxTrack::AuxTrack(DynamicTrack* slot)
    : StorableServerObject(slot, false)
{
}

AuxTrack::~AuxTrack() = default;

void AuxTrack::WriteToMessage(ZelmProtocolMessage::AuxTrack& message)
{
    WriteSharedToMessage(message);
}

void AuxTrack::ReadFromMessage(const ZelmProtocolMessage::AuxTrack& message)
{
    ReadSharedFromMessage(message);
    // This runs after the shared read, so it reorders the modulators that were just read.
    ApplyStoredModulatorOrder();
}

void AuxTrack::WriteKindToMessage(ZelmProtocolMessage::Track& message)
{
    WriteToMessage(*message.mutable_aux_track());
}

void AuxTrack::ReadKindFromMessage(const ZelmProtocolMessage::Track& message)
{
    // A Track message of another kind has no aux member, so the track resets to the defaults.
    ReadFromMessage(message.has_aux_track() ? message.aux_track()
                                            : ZelmProtocolMessage::AuxTrack::default_instance());
}

} // namespace Corvane
