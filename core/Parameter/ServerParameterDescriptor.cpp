#include "Parameter/ServerParameterDescriptor.h"

#include <atomic>

namespace Corvane
{

namespace
{

// Cleared when the map goes at exit, so that descriptors destroyed after it skip unregistering.
std::atomic<ParameterDescriptorMap*> liveMap{nullptr};

} // namespace

ServerParameterDescriptor::ServerParameterDescriptor(const char* descriptorName)
    : ParameterDescriptor(descriptorName)
{
    if (ParameterDescriptorMap* map = ParameterDescriptorMap::GetInstance())
        id = map->Register(this);
}

ServerParameterDescriptor::~ServerParameterDescriptor()
{
    if (ParameterDescriptorMap* map = liveMap.load())
        map->Erase(id);
}

//==============================================================================
ParameterDescriptorMap::ParameterDescriptorMap()
{
    liveMap.store(this);
}

ParameterDescriptorMap::~ParameterDescriptorMap()
{
    ParameterDescriptorMap* self = this;
    liveMap.compare_exchange_strong(self, nullptr);
}

ParameterDescriptorMap* ParameterDescriptorMap::GetInstance()
{
    static ParameterDescriptorMap instance;
    return liveMap.load();
}

} // namespace Corvane
