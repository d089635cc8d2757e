#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace Corvane
{

class ObjectTree;

/** One queued edit: a closure that runs later under the engine root's edit lock, skipped when the
    object it concerns no longer exists.
*/
class EditTransaction
{
public:
    EditTransaction() = default;
    EditTransaction(ObjectTree* context, int64_t objectId, std::function<void()> closure);

    /** Runs the edit under the edit lock; an edit for an object id that is no longer in the
        current-object map is skipped. An id of 0 concerns no object and always runs.
    */
    void Execute();

    ObjectTree* context = nullptr;
    int64_t objectId = 0;
    std::function<void()> closure;
};

//==============================================================================
/** A bounded single-producer, single-consumer ring of edits: 256 slots, at most 255 edits.

    The producer fills a slot before it publishes it by advancing the write index; the consumer
    empties a slot before it frees it by advancing the read index. Nothing is allocated after
    construction, so the audio thread may push.
*/
class EditTransactionFifo
{
public:
    explicit EditTransactionFifo(std::string name);

    /** Moves the edit into the ring; false (the edit untouched) when the ring is full. */
    bool Push(EditTransaction& transaction);

    /** Moves the oldest edit out; false when the ring is empty. */
    bool Pop(EditTransaction& transaction);

    int GetNumPending() const;

    /** Edits dropped because the ring was full. */
    uint64_t GetNumDropped() const { return dropped.load(); }
    void CountDrop() { dropped.fetch_add(1); }

    const std::string& GetName() const { return name; }

    static constexpr int numSlots = 256;
    static constexpr int capacity = numSlots - 1;

private:
    std::array<EditTransaction, numSlots> slots;
    const std::string name;
    std::atomic<int32_t> readIndex{0};
    std::atomic<int32_t> writeIndex{0};
    std::atomic<uint64_t> dropped{0};
};

} // namespace Corvane
