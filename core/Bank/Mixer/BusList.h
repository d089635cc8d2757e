#pragma once

#include "Bank/Mixer/Bus.h"
#include "Bank/Performance/PerformanceSignalList.h"
#include "Engine/Slots/SlotAllocator.h"

#include <mutex>

namespace Corvane
{

/** The buses of a performance ("Buses"): at most four, each mixed by one of the engine's four
    buses, which the list hands out.
*/
class BusList : public PerformanceSignalList<Bus>
{
public:
    static constexpr int32_t maxBuses = 4;

    BusList(const char* name, ServerObject* owningPerformance);

    /** Deletes the buses, telling the listeners, while their engine buses can still be given back. */
    ~BusList() override;

    /** The bus message's storage type name. */
    const char* GetChildStorageTypeName() override;

    int32_t GetMaxNumChildren() override { return maxBuses; }

    /** A bus named by its position, taking an engine bus from this list. */
    ServerObject* CreateNewChild(int32_t index) override;

    /** The lowest free engine bus, taken; -1 when all are taken. */
    int32_t TakeBusSlot();

    /** Gives a taken engine bus back; anything else changes nothing. */
    void ReturnBusSlot(int32_t slot);

    int32_t GetNumBusSlotsUsed();

private:
    std::mutex busSlotMutex;
    SlotAllocator<maxBuses, -1> busSlots;
};

} // namespace Corvane
