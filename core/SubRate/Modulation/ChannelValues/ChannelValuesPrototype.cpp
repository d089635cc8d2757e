#include "SubRate/Modulation/ChannelValues/ChannelValuesPrototype.h"

#include "Object/Threads/ShutdownSingleton.h"

namespace Corvane
{

namespace
{

ShutdownSingleton<ChannelValuesPrototype> channelValuesPrototypeSingleton;

} // namespace

ChannelValuesPrototype* ChannelValuesPrototype::GetInstance()
{
    return channelValuesPrototypeSingleton.Get([] { return new ChannelValuesPrototype(); });
}

// The base constructor has set the defaults and both filter flags.
ChannelValuesPrototype::ChannelValuesPrototype() = default;

ChannelValuesPrototype::~ChannelValuesPrototype()
{
    channelValuesPrototypeSingleton.Forget(this);
}

} // namespace Corvane
