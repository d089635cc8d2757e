#include "Bank/Scales/Scale.h"

#include "Engine/EngineContext.h"

#include <utility>

namespace Corvane
{

Scale::Scale(EngineContext* engineContext, const char* name)
    : StorableServerObject(name)
    , context(engineContext)
{
}

Scale::~Scale() = default;

ObjectTree* Scale::GetObjectTree()
{
    return context;
}

const int32_t* Scale::GetDatabaseTypes()
{
    static const int32_t types[] = {dataType, 0};
    return types;
}

PoolObject::LoadStatus Scale::Load(const std::atomic<bool>&, int32_t)
{
    return LoadFromDatabase(GetDatabaseRow(), true) ? Loaded : Failed;
}

void Scale::WriteToMessage(ZelmProtocolMessage::Scale& message)
{
    if (implementation != nullptr)
        implementation->WriteToScaleMessage(message);
}

void Scale::ReadFromMessage(const ZelmProtocolMessage::Scale& message)
{
    std::unique_ptr<ScaleImplementationBase> read;
    switch (message.scale_type_case())
    {
    case ZelmProtocolMessage::Scale::kOctave:
        read = std::make_unique<OctaveScale>();
        break;
    case ZelmProtocolMessage::Scale::kOctaveWithKeyOffsets:
        read = std::make_unique<OctaveScaleWithKeyOffsets>();
        break;
    case ZelmProtocolMessage::Scale::kArbitrary:
        read = std::make_unique<ArbitraryScale>();
        break;
    default:
        return;
    }
    read->ReadFromScaleMessage(message);

    // The voices of every entry that names the scale read its table on the engine's threads: while
    // blocks run, the table changes between two of them, and the previous one goes only afterwards.
    std::unique_ptr<ScaleImplementationBase> previous;
    const auto swap = [&] { previous = std::exchange(implementation, std::move(read)); };
    if (context != nullptr && context->IsAudioLive())
        CallOnEngineThread(swap);
    else
        swap();
}

} // namespace Corvane
