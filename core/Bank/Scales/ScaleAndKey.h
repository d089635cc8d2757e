#pragma once

#include "Bank/ScaleAndKey.pb.h"
#include "Object/ServerObject.h"
#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "Parameter/Objects/StringParameter.h"

#include <atomic>
#include <cstdint>

namespace Corvane
{

class Scale;

/** One entry of a scale list: a scale, named by its database UUID, and the base key it is played in.

    Whenever "Scale Id" changes, the entry resolves the UUID through the sound database to a row and
    takes that row's scale from the engine's scale pool, holding a reference to it as long as it points
    at it. A UUID that the database does not hold leaves the entry without a scale; its offset is then 0
    for every note. The entries of the system preferences' list persist globally: each change of theirs
    asks the engine to write the preferences.
*/
class ScaleAndKey : public StorableServerObject<ZelmProtocolMessage::ScaleAndKey, ServerObject, false>
{
public:
    explicit ScaleAndKey(const char* name, bool persistGlobally = false);

    /** Lets go of the resolved scale. */
    ~ScaleAndKey() override;

    /** The UUID in 16 bytes (the nil UUID for none) and the base key. */
    void WriteToMessage(ZelmProtocolMessage::ScaleAndKey& message) override;

    /** "Scale Id" directly (a UUID field that is not 16 bytes is the nil UUID), then "Base Key". */
    void ReadFromMessage(const ZelmProtocolMessage::ScaleAndKey& message) override;

    void ChildValueChanged(Object* child, ChangeMode changeMode) override;

    /** The offset in semitones of the note in the entry's scale and key; 0 without a scale. */
    float GetPitchOffset(uint8_t note);

    UuidParameter& GetScaleIdParameter() { return scaleId; }
    IntParameter& GetBaseKeyParameter() { return baseKey; }

    /** The scale "Scale Id" resolved to, or null; the scale pool owns it. */
    Scale* GetResolvedScale() const { return resolvedScale.load(); }

    bool IsPersistedGlobally() const { return persistGlobally; }

private:
    void ResolveScale();

    UuidParameter scaleId;
    IntParameter baseKey;
    std::atomic<Scale*> resolvedScale{nullptr};
    const bool persistGlobally;
};

} // namespace Corvane
