#pragma once

#include "Bank/Scale.pb.h"
#include "Bank/Scales/ScaleImplementationBase.h"
#include "Object/DatabaseObject.h"
#include "Object/Loading/PoolObject.h"
#include "Object/ServerObject.h"
#include "Object/Storable/StorableServerObject.h"

#include <memory>

namespace Corvane
{

class EngineContext;

/** An alternative tuning: a stored sound-library object of data type 8 that maps a note to a pitch
    offset in semitones. Scales live in the engine's scale pool, which loads them from the sound
    database on demand and shares them between every list entry that names them.

    Stored as the message Scale, whose case chooses the implementation; its name is that of its
    stored object.
*/
class Scale : public StorableServerObject<ZelmProtocolMessage::Scale, DatabaseObject<ServerObject>, false>,
              public PoolObject
{
public:
    static constexpr int32_t dataType = ZelmProtocolMessage::SoundDatabase::DATA_TYPE_SCALE;

    /** Without an implementation until its first read. The context may be null. */
    explicit Scale(EngineContext* context, const char* name = "");
    ~Scale() override;

    ObjectTree* GetObjectTree() override;

    /** {8}: scales only. */
    const int32_t* GetDatabaseTypes() override;

    /** Loads the row as itself: Loaded, or Failed when it cannot be read. */
    LoadStatus Load(const std::atomic<bool>& cancel, int32_t loadType) override;

    /** The implementation's case and values; nothing for a scale that was never read. */
    void WriteToMessage(ZelmProtocolMessage::Scale& message) override;

    /** A message with a case makes a new implementation of that case from its values; one without
        leaves the scale as it is. The deprecated name and the parts lists are not read. While the
        engine's blocks run, the new implementation takes the old one's place on the engine thread.
    */
    void ReadFromMessage(const ZelmProtocolMessage::Scale& message) override;

    /** Null until the scale has been read. */
    const ScaleImplementationBase* GetImplementation() const { return implementation.get(); }

private:
    EngineContext* context;
    std::unique_ptr<ScaleImplementationBase> implementation;
};

} // namespace Corvane
