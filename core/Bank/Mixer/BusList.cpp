#include "Bank/Mixer/BusList.h"

namespace Corvane
{

BusList::BusList(const char* name, ServerObject* owningPerformance)
    : PerformanceSignalList(name, owningPerformance)
{
}

BusList::~BusList()
{
    // Here, with the notifications, while the list is whole: the selectors that follow the list let
    // go of the entries before they go. Its owner stops listening first.
    DeleteChild(0, GetNumChildren(), directChangeMode);
}

const char* BusList::GetChildStorageTypeName()
{
    return ZelmProtocolMessage::Performance_Bus::descriptor()->name().c_str();
}

ServerObject* BusList::CreateNewChild(int32_t index)
{
    return new Bus(GetIndexName(index), this);
}

int32_t BusList::TakeBusSlot()
{
    std::lock_guard lock(busSlotMutex);
    return busSlots.Allocate();
}

void BusList::ReturnBusSlot(int32_t slot)
{
    std::lock_guard lock(busSlotMutex);
    busSlots.Release(slot);
}

int32_t BusList::GetNumBusSlotsUsed()
{
    std::lock_guard lock(busSlotMutex);
    return busSlots.usedCount;
}

} // namespace Corvane
