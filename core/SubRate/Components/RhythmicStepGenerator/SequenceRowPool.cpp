/*
 * Keeps a fixed set of shuffled step-order rows together with a stack of free row indices. Acquire
 * pops a free index and fills that row with a shuffle of a step range. Lookup maps a position
 * through a row, CopyRow duplicates a row into a given or newly taken one, and Release pushes the
 * index back. Only the free list sits behind the spin lock; a row's contents are read and written
 * without it, by whoever holds the index.
 */
#include "SubRate/Components/RhythmicStepGenerator/SequenceRowPool.h"

#include "Parameter/Descriptors/Voice/SynthLimits.h"
#include "Parameter/Signal/RandomSeed.h"

#include <algorithm>
#include <utility>

namespace Corvane
{

namespace
{

// The default pool size is the engine's maximum voice count, halved with integer division, times
// this. For example, 64 voices give 32 * 8 = 256 rows, and 5 voices give 2 * 8 = 16.
constexpr int32_t rowsPerVoicePair = 8;

} // namespace

// A scoped spin lock over the pool's atomic flag. It exists only for as long as one free-list
// operation takes, and it cannot be copied, so each lock clears the flag exactly once.
class SequenceRowPool::FreeListLock
{
public:
    explicit FreeListLock(std::atomic_flag& flag)
        : busy(flag)
    {
        // test_and_set returns the previous value, so true means another thread holds the lock.
        // wait(true) sleeps until the flag is seen to change from true, and then the loop tries
        // again.
        while (busy.test_and_set(std::memory_order_acquire))
            busy.wait(true, std::memory_order_relaxed);
    }
    ~FreeListLock()
    {
        // The release store pairs with the acquire in the constructor, so the next holder sees
        // this holder's changes to the free list. notify_one then wakes one sleeping waiter.
        busy.clear(std::memory_order_release);
        busy.notify_one();
    }
    FreeListLock(const FreeListLock&) = delete;
    FreeListLock& operator=(const FreeListLock&) = delete;

private:
    std::atomic_flag& busy;
};

SequenceRowPool::SequenceRowPool()
    : SequenceRowPool(SynthLimits::GetMaxNumVoices() / 2 * rowsPerVoicePair)
{
}

// A count of zero or below gives an empty pool, in which every Acquire and CopyRow that needs a
// free row returns -1.
SequenceRowPool::SequenceRowPool(int32_t numRows)
    : rows(static_cast<size_t>(numRows > 0 ? numRows : 0))
{
    freeRows.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        rows[i].index = static_cast<int32_t>(i);
        // Reserving room for 64 steps means that refilling a row within that length does not
        // allocate.
        rows[i].order.reserve(stepsPerRow);
        // Indices are pushed in ascending order, so the first row taken is the one with the
        // highest index.
        freeRows.push_back(static_cast<int32_t>(i));
    }
}

int32_t SequenceRowPool::TakeFreeRow()
{
    FreeListLock lock(freeRowsBusy);
    if (freeRows.empty())
        return -1;
    const int32_t rowIndex = freeRows.back();
    freeRows.pop_back();
    return rowIndex;
}

int32_t SequenceRowPool::GetNumFreeRows() const
{
    FreeListLock lock(freeRowsBusy);
    return static_cast<int32_t>(freeRows.size());
}

int32_t SequenceRowPool::Acquire(RandomState& random, int32_t firstStep, int32_t lastStep)
{
    const int32_t rowIndex = TakeFreeRow();
    if (rowIndex >= 0)
        FillRow(random, rowIndex, firstStep, lastStep);
    return rowIndex;
}

void SequenceRowPool::FillRow(RandomState& random, int32_t rowIndex, int32_t firstStep, int32_t lastStep)
{
    if (!IsRow(rowIndex))
        return;
    Row& row = rows[static_cast<size_t>(rowIndex)];
    row.first = firstStep;
    row.last = lastStep;
    row.order.clear();
    // A reversed range has no steps; its size would wrap to a huge count.
    const int64_t count = static_cast<int64_t>(lastStep) - firstStep + 1;
    if (count <= 0)
        return;

    row.order.resize(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
        row.order[static_cast<size_t>(i)] = static_cast<int32_t>(firstStep + i);

    // Each position swaps with one drawn from the whole row; the factor 0.49 keeps the draw below
    // count, as the bipolar value stays below 1.
    for (int64_t i = 0; i < count; ++i)
    {
        random[0] = RandomSeed::Advance(random[0]);
        // With a count of 4, the bipolar value plus 1 lies in [0, 2), so the draw lies in [0,
        // 3.92) and truncates to 0 to 3. The min on the next line caps any float rounding at count
        // - 1.
        const auto draw = static_cast<int64_t>((RandomSeed::ToBipolar(random[0]) + 1.0f) *
                                               static_cast<float>(count) * 0.49f);
        const int64_t j = std::min(draw, count - 1);
        std::swap(row.order[static_cast<size_t>(i)], row.order[static_cast<size_t>(j)]);
    }
}

int32_t SequenceRowPool::Lookup(int32_t rowIndex, int32_t index) const
{
    if (!IsRow(rowIndex))
        return index;
    const Row& row = rows[static_cast<size_t>(rowIndex)];
    // For example, a row with first 3 and order {5, 3, 6, 4} maps index 4 (offset 1) to 3. Index
    // 10 lies outside the row and comes back unchanged, as does every index of an empty row.
    const int64_t offset = static_cast<int64_t>(index) - row.first;
    if (offset < 0 || offset >= static_cast<int64_t>(row.order.size()))
        return index;
    return row.order[static_cast<size_t>(offset)];
}

int32_t SequenceRowPool::CopyRow(int32_t fromRow, int32_t toRow)
{
    if (!IsRow(fromRow))
        return toRow;
    if (!IsRow(toRow))
    {
        toRow = TakeFreeRow();
        if (toRow < 0)
            return -1;
    }
    if (toRow == fromRow)
        return toRow;
    // Only first, last and the order are copied; the target keeps its own index field.
    Row& target = rows[static_cast<size_t>(toRow)];
    const Row& source = rows[static_cast<size_t>(fromRow)];
    target.first = source.first;
    target.last = source.last;
    target.order.assign(source.order.begin(), source.order.end()); // within the reserved room
    return toRow;
}

void SequenceRowPool::Release(int32_t rowIndex)
{
    if (!IsRow(rowIndex))
        return;
    FreeListLock lock(freeRowsBusy);
    // No check is made for an index that is already free. The row keeps its old order until it is
    // filled again.
    freeRows.push_back(rowIndex);
}

} // namespace Corvane
