/*
 * Runs a queued edit under the object tree's edit lock, and moves edits through a fixed
 * single-producer, single-consumer ring whose read and write indices wrap at numSlots.
 */
#include "Object/Threads/EditTransaction.h"

#include "Object/CurrentObjectMap.h"
#include "Object/ObjectTree.h"

namespace Corvane
{

EditTransaction::EditTransaction(ObjectTree* objectTree, int64_t id, std::function<void()> edit)
    : context(objectTree)
    , objectId(id)
    , closure(std::move(edit))
{
}

void EditTransaction::Execute()
{
    // The edit lock is taken before the current-object map's lock, so every edit takes the two
    // locks in the same order.
    ObjectTree::EditLock editLock(*context);
    if (objectId == 0)
    {
        closure();
        return;
    }

    // Held while the edit runs, so that the object cannot go meanwhile.
    CurrentObjectMap& map = *CurrentObjectMap::GetInstance();
    const auto mapLock = map.Lock();
    if (map.FindObject(objectId) != nullptr)
        closure();
}

//==============================================================================
EditTransactionFifo::EditTransactionFifo(std::string fifoName)
    : name(std::move(fifoName))
{
}

bool EditTransactionFifo::Push(EditTransaction& transaction)
{
    const int32_t write = writeIndex.load(std::memory_order_relaxed);
    const int32_t next = write == numSlots - 1 ? 0 : write + 1;
    // One slot always stays empty so that a full ring can be told from an empty one: with write at
    // 255 and read at 0, next wraps to 0 and the push fails.
    if (next == readIndex.load(std::memory_order_acquire))
        return false;

    slots[static_cast<size_t>(write)] = std::move(transaction);
    writeIndex.store(next, std::memory_order_release);
    return true;
}

bool EditTransactionFifo::Pop(EditTransaction& transaction)
{
    const int32_t read = readIndex.load(std::memory_order_relaxed);
    if (read == writeIndex.load(std::memory_order_acquire))
        return false;

    auto& slot = slots[static_cast<size_t>(read)];
    transaction = std::move(slot);
    slot.closure = nullptr; // what the closure captured goes with the moved edit
    readIndex.store(read == numSlots - 1 ? 0 : read + 1, std::memory_order_release);
    return true;
}

int EditTransactionFifo::GetNumPending() const
{
    const int32_t pending = writeIndex.load() - readIndex.load();
    // Write 3 and read 250 give -247; adding 256 gives 9 pending.
    return pending < 0 ? pending + numSlots : pending;
}

} // namespace Corvane
