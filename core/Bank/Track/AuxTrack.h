#pragma once

#include "Bank/AuxTrack.pb.h"
#include "Bank/Track/AudioTrackBase.h"
#include "Bank/Track/StoredTrackKind.h"
#include "Object/Storable/StorableServerObject.h"

namespace Corvane
{

/** A track that other tracks' outputs and sends feed (they select it through the performance's
    track list). It has no "Solo": another track's solo does not mute it, only its own "Mute" does,
    and a stored solo value is ignored.
*/
class AuxTrack : public StorableServerObject<ZelmProtocolMessage::AuxTrack, AudioTrackBase, false>,
                 public StoredTrackKind
{
public:
    explicit AuxTrack(DynamicTrack* slot);
    ~AuxTrack() override;

    /** Common settings, modulators, rack and mixer MIDI control. */
    void WriteToMessage(ZelmProtocolMessage::AuxTrack& message) override;

    /** Tolerant: absent fields read as their defaults. */
    void ReadFromMessage(const ZelmProtocolMessage::AuxTrack& message) override;

    void WriteKindToMessage(ZelmProtocolMessage::Track& message) override;
    void ReadKindFromMessage(const ZelmProtocolMessage::Track& message) override;
};

} // namespace Corvane
