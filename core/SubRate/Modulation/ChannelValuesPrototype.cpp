#include "SubRate/Modulation/ChannelValuesPrototype.h"

#include "Object/Threads/ShutdownSingleton.h"

namespace Corvane
{

namespace
{

ShutdownSingleton<ChannelValuesPrototype> singleton;

} // namespace

ChannelValuesPrototype* ChannelValuesPrototype::GetInstance()
{
    return singleton.Get([] { return new ChannelValuesPrototype(); });
}

// The base constructor has set the defaults and both filter flags.
ChannelValuesPrototype::ChannelValuesPrototype() = default;

ChannelValuesPrototype::~ChannelValuesPrototype()
{
    singleton.Forget(this);
}

} // namespace Corvane
