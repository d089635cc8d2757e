#pragma once

namespace ZelmProtocolMessage
{
class Track;
}

namespace Corvane
{

/** A track kind as its slot stores it: the kind writes and reads its own member of the slot's
    Track message. Kinds that store nothing (the off track) do not implement it.
*/
class StoredTrackKind
{
public:
    virtual ~StoredTrackKind() = default;

    /** Sets the kind's member of the message. */
    virtual void WriteKindToMessage(ZelmProtocolMessage::Track& message) = 0;

    /** Reads the kind's member; the default instance when the message holds another kind. */
    virtual void ReadKindFromMessage(const ZelmProtocolMessage::Track& message) = 0;
};

} // namespace Corvane
