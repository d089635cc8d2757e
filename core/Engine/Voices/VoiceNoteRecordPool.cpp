/*
 * Keeps every note record alive through owning pointers in records and hands them out from a stack
 * of free pointers. Acquire pops the record released last and grows the stock by growth records
 * when the stack is empty; Release pushes a record back without clearing it.
 */
#include "Engine/Voices/VoiceNoteRecordPool.h"

#include "Parameter/Descriptors/Voice/SynthLimits.h"

#include <algorithm>

namespace Corvane
{

VoiceNoteRecordPool::VoiceNoteRecordPool(EngineContext* context)
    : VoiceNoteRecordPool(context, SynthLimits::GetMaxNumVoices())
{
}

VoiceNoteRecordPool::VoiceNoteRecordPool(EngineContext* context, int32_t maxNumVoices)
    : engineContext(context)
{
    // Two records per voice; std::max turns a negative count into zero, so such a pool starts
    // empty and its first Acquire grows it by growth.
    Grow(2 * std::max(0, maxNumVoices));
}

VoiceNoteRecordPool::~VoiceNoteRecordPool() = default;

VoiceNoteRecord& VoiceNoteRecordPool::Acquire()
{
    // Only an empty stack allocates, so Acquire never fails and the returned reference is never
    // null.
    if (freeRecords.empty())
        Grow(growth);
    VoiceNoteRecord* record = freeRecords.back();
    freeRecords.pop_back();
    return *record;
}

void VoiceNoteRecordPool::Release(VoiceNoteRecord& record)
{
    freeRecords.push_back(&record);
}

void VoiceNoteRecordPool::Grow(int32_t count)
{
    // The free stack holds every record at once at most, so pushing back never allocates.
    records.reserve(records.size() + static_cast<size_t>(count));
    freeRecords.reserve(records.capacity());
    for (int32_t i = 0; i < count; ++i)
    {
        records.push_back(std::make_unique<VoiceNoteRecord>());
        freeRecords.push_back(records.back().get());
    }
}

} // namespace Corvane
