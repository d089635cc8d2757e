/*
 * Keeps the one process-wide "Sound List Item" selector descriptor, which accepts rows of data
 * types 4 and 5. GetInstance creates it on first use, and the destructor clears the shared pointer
 * that GetInstance reads.
 */
#include "Database/SoundList/SoundListItemParameterDescriptor.h"

#include <atomic>
#include <mutex>

namespace Corvane
{

namespace
{

constexpr int32_t itemTypes[] = {4, 5, 0}; // programs and performances

std::atomic<SoundListItemParameterDescriptor*> soundListItemDescriptor{nullptr};
std::mutex instanceMutex;

} // namespace

SoundListItemParameterDescriptor::SoundListItemParameterDescriptor()
    : DatabaseSelectorParameterDescriptor("Sound List Item", itemTypes, true)
{
}

SoundListItemParameterDescriptor::~SoundListItemParameterDescriptor()
{
    SoundListItemParameterDescriptor* self = this;
    // Clears the pointer only while it still names this object, so a later GetInstance makes a new
    // descriptor instead of returning a deleted one.
    soundListItemDescriptor.compare_exchange_strong(self, nullptr);
}

SoundListItemParameterDescriptor* SoundListItemParameterDescriptor::GetInstance()
{
    // Reads without the mutex once a descriptor exists. The second check under the lock stops two
    // threads that both saw null from each making one.
    if (SoundListItemParameterDescriptor* existing = soundListItemDescriptor.load())
        return existing;
    std::lock_guard<std::mutex> lock(instanceMutex);
    if (soundListItemDescriptor.load() == nullptr)
        soundListItemDescriptor.store(new SoundListItemParameterDescriptor());
    return soundListItemDescriptor.load();
}

} // namespace Corvane
