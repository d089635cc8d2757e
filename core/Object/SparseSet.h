#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace Corvane
{

/** A set of integers held as sorted half-open ranges, as row ids and view positions mostly come in
    runs.

    The boundaries b0 <= b1 <= b2 ... are read in pairs: [b0, b1), [b2, b3), ... are the members.
    Readers walk the ranges in ascending order with GetNumRanges / GetRangeStart / GetRangeEnd;
    writers that produce ascending values append ranges at the end or extend the last one, which costs
    constant time, and AddRange inserts anywhere.
*/
template <typename T> class SparseSet
{
public:
    SparseSet() = default;

    /** The set holding the single range [first, last) (nothing when last <= first). */
    SparseSet(T first, T last)
    {
        if (first < last)
            AppendRange(first, last);
    }

    bool IsEmpty() const { return boundaries.empty(); }
    void Clear() { boundaries.clear(); }

    size_t GetNumRanges() const { return boundaries.size() / 2; }
    T GetRangeStart(size_t range) const { return boundaries[2 * range]; }
    T GetRangeEnd(size_t range) const { return boundaries[2 * range + 1]; }

    /** The number of members: the sum of the ranges' lengths. */
    size_t GetNumValues() const
    {
        size_t count = 0;
        for (size_t i = 0; i + 1 < boundaries.size(); i += 2)
            count += static_cast<size_t>(boundaries[i + 1] - boundaries[i]);
        return count;
    }

    bool Contains(T value) const
    {
        // The first boundary above the value; an odd position means the value lies inside a range.
        const auto it = std::upper_bound(boundaries.begin(), boundaries.end(), value);
        return ((it - boundaries.begin()) & 1) != 0;
    }

    /** Calls fn(value) for every member in ascending order. */
    template <typename Fn> void ForEach(Fn&& fn) const
    {
        for (size_t i = 0; i + 1 < boundaries.size(); i += 2)
            for (T v = boundaries[i]; v < boundaries[i + 1]; ++v)
                fn(v);
    }

    /** Appends [first, last) after the last range; the caller keeps the ascending order. */
    void AppendRange(T first, T last)
    {
        boundaries.push_back(first);
        boundaries.push_back(last);
    }

    /** The end of the last range; only for a set that is not empty. */
    T GetLastBoundary() const { return boundaries.back(); }

    /** Moves the end of the last range, extending it. */
    void SetLastBoundary(T value) { boundaries.back() = value; }

    /** Adds the members first .. last - 1, merging with the ranges they touch or overlap. */
    void AddRange(T first, T last)
    {
        if (!(first < last))
            return;
        if (boundaries.empty() || boundaries.back() < first)
        {
            AppendRange(first, last);
            return;
        }
        if (boundaries.back() == first)
        {
            boundaries.back() = last;
            return;
        }
        RemoveRange(first, last);
        InsertBoundary(first);
        InsertBoundary(last);
        RemoveEmptyRanges();
    }

    /** Inserts one boundary at the first position whose boundary is not below it. Used in pairs. */
    void InsertBoundary(T value)
    {
        boundaries.insert(std::lower_bound(boundaries.begin(), boundaries.end(), value), value);
    }

    /** Removes the members first .. last - 1. */
    void RemoveRange(T first, T last)
    {
        if (!(first < last) || boundaries.empty() || !(first < boundaries.back()) ||
            !(boundaries.front() < last))
            return;
        const auto lowerIt = std::lower_bound(boundaries.begin(), boundaries.end(), first);
        const auto upperIt = std::upper_bound(boundaries.begin(), boundaries.end(), last);
        const auto lower = lowerIt - boundaries.begin();
        const auto upper = upperIt - boundaries.begin();
        // Boundaries in [lower, upper) lie inside [first, last]; where the cut goes through a range
        // (odd position) the cut's own end becomes a boundary.
        std::vector<T> replacement;
        if (lower & 1)
            replacement.push_back(first);
        if (upper & 1)
            replacement.push_back(last);
        boundaries.erase(lowerIt, upperIt);
        boundaries.insert(boundaries.begin() + lower, replacement.begin(), replacement.end());
        RemoveEmptyRanges();
    }

    /** Removes every pair of equal adjacent boundaries, so that no empty range remains. */
    void RemoveEmptyRanges()
    {
        size_t i = boundaries.size();
        while (i >= 2)
        {
            if (boundaries[i - 2] == boundaries[i - 1])
            {
                boundaries.erase(boundaries.begin() + static_cast<std::ptrdiff_t>(i - 2),
                                 boundaries.begin() + static_cast<std::ptrdiff_t>(i));
                // The boundary now at i - 2 may equal the one before it.
                i = std::min(i - 1, boundaries.size());
            }
            else
            {
                --i;
            }
        }
    }

    const std::vector<T>& GetBoundaries() const { return boundaries; }

    bool operator==(const SparseSet& other) const = default;

private:
    std::vector<T> boundaries;
};

} // namespace Corvane
