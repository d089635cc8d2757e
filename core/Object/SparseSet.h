#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace Corvane
{

/** A set of integers held as sorted half-open ranges, as row ids and view positions mostly come in
    runs.

    The boundaries b0 < b1 < b2 ... are read in pairs: [b0, b1), [b2, b3), ... are the members. Every
    operation keeps them strictly ascending and even in number, so no range is empty and no two touch.
    Readers walk the ranges in ascending order with GetNumRanges / GetRange; writers that produce
    ascending values use Append, which extends the last range or adds one at the end in constant time,
    and AddRange inserts anywhere.

    On the wire a set travels in a repeated integer field as (first, last) pairs, one per range.
    Reading accepts any pairs (overlapping, touching, unordered; an empty or reversed pair stands for
    nothing and a trailing odd value is ignored), so what a peer sends is always a valid set here.
*/
template <typename T> class SparseSet
{
public:
    SparseSet() = default;

    /** The set holding the single range [first, last) (nothing when last <= first). */
    SparseSet(T first, T last) { AddRange(first, last); }

    bool IsEmpty() const { return boundaries.empty(); }
    void Clear() { boundaries.clear(); }

    /** Membership: the first boundary above the value has an odd position. */
    bool Contains(T value) const
    {
        const auto it = std::upper_bound(boundaries.begin(), boundaries.end(), value);
        return ((it - boundaries.begin()) & 1) != 0;
    }

    //==============================================================================
    /** Adds the members first .. last - 1, merging with the ranges they touch or overlap; nothing
        when last <= first.
    */
    void AddRange(T first, T last)
    {
        if (!(first < last))
            return;
        RemoveRange(first, last);
        InsertBoundary(first);
        InsertBoundary(last);
        RemoveEmptyRanges();
    }

    /** Adds one value. The largest value of T has no range end and is not added. */
    void Add(T value)
    {
        if (value != std::numeric_limits<T>::max())
            AddRange(value, value + 1);
    }

    /** Adds one value, in constant time when values arrive in ascending order (as a query returns
        them). The largest value of T is not added, as by Add.
    */
    void Append(T value)
    {
        if (value == std::numeric_limits<T>::max())
            return;
        if (!boundaries.empty() && !(boundaries.back() < value))
        {
            if (boundaries.back() == value)
                boundaries.back() = value + 1;
            else
                AddRange(value, value + 1);
            return;
        }
        boundaries.push_back(value);
        boundaries.push_back(value + 1);
    }

    /** Removes the members first .. last - 1; nothing when last <= first. */
    void RemoveRange(T first, T last)
    {
        if (!(first < last) || boundaries.empty() || !(first < boundaries.back()) ||
            !(boundaries.front() < last))
            return;
        // A range reaching from below into first must now end there; one going on past the cut's end
        // must now begin there.
        const bool cutFirst = first != std::numeric_limits<T>::min() && Contains(first - 1);
        const T end = std::min(last, boundaries.back());
        const bool cutLast = Contains(end);

        const auto lower = std::lower_bound(boundaries.begin(), boundaries.end(), first);
        const auto upper = std::upper_bound(lower, boundaries.end(), end);
        boundaries.erase(lower, upper);
        if (cutFirst)
            InsertBoundary(first);
        if (cutLast)
            InsertBoundary(end);
        RemoveEmptyRanges();
    }

    //==============================================================================
    /** The number of members: the sum of the ranges' lengths, held at the largest int64 (a set may
        hold more values than that).
    */
    int64_t Count() const
    {
        constexpr auto most = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        uint64_t count = 0;
        for (size_t i = 0; i < boundaries.size(); i += 2)
        {
            const uint64_t length = RangeLength(i);
            if (length > most - count)
                return std::numeric_limits<int64_t>::max();
            count += length;
        }
        return static_cast<int64_t>(count);
    }

    size_t GetNumRanges() const { return boundaries.size() / 2; }

    /** The range at an index as (first, last); (0, 0) for an index outside the ranges. */
    std::pair<T, T> GetRange(int64_t index) const
    {
        if (index < 0 || index >= static_cast<int64_t>(GetNumRanges()))
            return {T{}, T{}};
        const auto i = static_cast<size_t>(index) * 2;
        return {boundaries.at(i), std::max(boundaries.at(i), boundaries.at(i + 1))};
    }

    T GetRangeStart(size_t range) const { return boundaries.at(2 * range); }
    T GetRangeEnd(size_t range) const { return boundaries.at(2 * range + 1); }

    /** The member at a position in ascending order, counting from 0; 0 when there is none. */
    T ValueAt(int64_t position) const
    {
        if (position < 0)
            return T{};
        auto rest = static_cast<uint64_t>(position);
        for (size_t i = 0; i < boundaries.size(); i += 2)
        {
            const uint64_t length = RangeLength(i);
            if (rest < length)
                return static_cast<T>(static_cast<int64_t>(boundaries.at(i)) + static_cast<int64_t>(rest));
            rest -= length;
        }
        return T{};
    }

    /** Calls fn(value) for every member in ascending order. */
    template <typename Fn> void ForEach(Fn&& fn) const
    {
        for (size_t i = 0; i + 1 < boundaries.size(); i += 2)
            for (T v = boundaries[i]; v < boundaries[i + 1]; ++v)
                fn(v);
    }

    //==============================================================================
    /** Replaces the set with the union of the field's (first, last) pairs. */
    template <typename RepeatedField> void ReadFromRepeatedField(const RepeatedField& field)
    {
        Clear();
        for (int i = 0; i + 1 < field.size(); i += 2)
        {
            const T first = static_cast<T>(field.Get(i));
            const T last = std::max(static_cast<T>(field.Get(i + 1)), first);
            AddRange(first, last);
        }
    }

    /** Replaces the field's values with one (first, last) pair per range, ascending. */
    template <typename RepeatedField> void WriteToRepeatedField(RepeatedField& field) const
    {
        field.Clear();
        for (size_t i = 0; i < GetNumRanges(); ++i)
        {
            const auto [first, last] = GetRange(static_cast<int64_t>(i));
            field.Add(first);
            field.Add(last);
        }
    }

    //==============================================================================
    /** Inserts one boundary before any equal ones; returns its position. Used in pairs, followed by
        RemoveEmptyRanges.
    */
    size_t InsertBoundary(T value)
    {
        const auto it =
            boundaries.insert(std::lower_bound(boundaries.begin(), boundaries.end(), value), value);
        return static_cast<size_t>(it - boundaries.begin());
    }

    /** Removes equal neighbouring boundaries two by two, walking from the end: an empty range and the
        meeting point of two touching ranges both vanish, and the count keeps its parity.
    */
    void RemoveEmptyRanges()
    {
        size_t j = boundaries.size();
        if (j == 0)
            return;
        --j; // the pair (j - 1, j)
        while (j > 0)
        {
            if (boundaries.at(j - 1) == boundaries.at(j))
            {
                boundaries.erase(boundaries.begin() + static_cast<std::ptrdiff_t>(j - 1),
                                 boundaries.begin() + static_cast<std::ptrdiff_t>(j + 1));
                if (j < 2)
                    break;
                j -= 2;
            }
            else
            {
                --j;
            }
        }
    }

    const std::vector<T>& GetBoundaries() const { return boundaries; }

    bool operator==(const SparseSet& other) const = default;

private:
    /** The length of the range that starts at boundary i; exact, as a range spans at most 2^64 - 1 values. */
    uint64_t RangeLength(size_t i) const
    {
        return static_cast<uint64_t>(static_cast<int64_t>(boundaries.at(i + 1))) -
               static_cast<uint64_t>(static_cast<int64_t>(boundaries.at(i)));
    }

    std::vector<T> boundaries;
};

} // namespace Corvane
