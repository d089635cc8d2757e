#include "Database/SoundList/SoundListItemParameterDescriptor.h"

#include <atomic>
#include <mutex>

namespace Corvane
{

namespace
{

constexpr int32_t itemTypes[] = {4, 5, 0}; // programs and performances

std::atomic<SoundListItemParameterDescriptor*> instance{nullptr};
std::mutex instanceMutex;

} // namespace

SoundListItemParameterDescriptor::SoundListItemParameterDescriptor()
    : DatabaseSelectorParameterDescriptor("Sound List Item", itemTypes, true)
{
}

SoundListItemParameterDescriptor::~SoundListItemParameterDescriptor()
{
    SoundListItemParameterDescriptor* self = this;
    instance.compare_exchange_strong(self, nullptr);
}

SoundListItemParameterDescriptor* SoundListItemParameterDescriptor::GetInstance()
{
    if (SoundListItemParameterDescriptor* existing = instance.load())
        return existing;
    std::lock_guard<std::mutex> lock(instanceMutex);
    if (instance.load() == nullptr)
        instance.store(new SoundListItemParameterDescriptor());
    return instance.load();
}

} // namespace Corvane
