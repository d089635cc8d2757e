#pragma once

#include "Bank/Track.pb.h"
#include "Bank/Track/OffTrack.h"
#include "Bank/Track/StoredTrackKind.h"

#include <cstdint>

namespace Corvane
{

/** The track a slot holds for a kind whose model is not built here: instrument, audio and aux
    tracks until their own classes replace it in DynamicTrack::CreateObjectForType.

    It has the common settings (an aux track without "Solo"), cannot play, as an off track, and
    keeps the rest of its kind's stored member as it was read, so that reading and writing a
    performance loses nothing that the kind's own class will read later.
*/
class StoredFormTrack : public OffTrack, public StoredTrackKind
{
public:
    /** type: the slot's type, 1 instrument, 2 audio or 3 aux. */
    StoredFormTrack(DynamicTrack* slot, int32_t type);

    int32_t GetKind() const { return kind; }

    //==============================================================================
    /** The kept member with the common settings as they are now. */
    void WriteKindToMessage(ZelmProtocolMessage::Track& message) override;

    /** Keeps the kind's member whole and reads the common settings from it. */
    void ReadKindFromMessage(const ZelmProtocolMessage::Track& message) override;

private:
    int32_t kind;
    ZelmProtocolMessage::Track kept;
};

} // namespace Corvane
