#include "Bank/Scales/Scale.h"

namespace Corvane
{

Scale::Scale(EngineContext* engineContext, const char* name)
    : StorableServerObject(name)
    , context(engineContext)
{
}

Scale::~Scale() = default;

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
    implementation = std::move(read);
}

} // namespace Corvane
