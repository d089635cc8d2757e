#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Corvane
{

/** The shuffled step orders of the randomised sequences, one row per voice and sequence that plays
    in random order.

    The engine keeps one pool. Every row exists from the start, so that no voice allocates while it
    plays: a sequence takes a row when a voice first needs a shuffled order (Acquire), refills it
    when its range changes (FillRow) and gives it back when the voice's state is reset (Release).
    Only the engine's sub-rate processing uses the pool, but on every synthesis thread at once: the
    free list is taken and given back under a spin lock held for a few instructions; a row itself
    belongs to the one voice that holds it.
*/
class SequenceRowPool
{
public:
    /** One shuffled order of the steps first to last. */
    struct Row
    {
        int32_t index = 0;
        int32_t first = 0;
        int32_t last = 0;
        std::vector<int32_t> order;
    };

    /** The four lanes of a voice vector's random generator; the pool advances only the first. */
    using RandomState = std::array<uint32_t, 4>;

    /** Room for a lane's 64 steps in each row; longer ranges grow their row. */
    static constexpr int32_t stepsPerRow = 64;

    /** Eight rows for every two voices the engine may play (SynthLimits). */
    SequenceRowPool();

    /** A pool of the given number of rows. */
    explicit SequenceRowPool(int32_t numRows);

    /** Takes the free row with the highest index, fills it and returns its index; -1 when every
        row is taken.
    */
    int32_t Acquire(RandomState& random, int32_t firstStep, int32_t lastStep);

    /** Puts the steps first to last into the row in a random order. A range whose last step is below
        its first leaves the row empty. -1, or any index that names no row, does nothing.
    */
    void FillRow(RandomState& random, int32_t rowIndex, int32_t firstStep, int32_t lastStep);

    /** Copies a row's order into another row: toRow, or a free row when toRow is -1. Returns the
        row that holds the copy: -1 when no row is free, toRow itself when fromRow names no row.
    */
    int32_t CopyRow(int32_t fromRow, int32_t toRow);

    /** Gives a row back. A row must be released once; an index that names no row is ignored. */
    void Release(int32_t rowIndex);

    /** The shuffled step at the index of a row: the row's entry index - first when the row exists
        and holds it, else the index itself.
    */
    int32_t Lookup(int32_t rowIndex, int32_t index) const;

    /** The row of an index that Acquire returned. */
    const Row& GetRow(int32_t rowIndex) const { return rows[static_cast<std::size_t>(rowIndex)]; }

    int32_t GetNumRows() const { return static_cast<int32_t>(rows.size()); }
    int32_t GetNumFreeRows() const;

private:
    bool IsRow(int32_t rowIndex) const { return rowIndex >= 0 && rowIndex < GetNumRows(); }

    /** The row on top of the free list, taken off it; -1 when none is free. */
    int32_t TakeFreeRow();

    class FreeListLock;

    std::vector<Row> rows;
    std::vector<int32_t> freeRows; // a stack: the last pushed row goes first
    mutable std::atomic_flag freeRowsBusy;
};

} // namespace Corvane
