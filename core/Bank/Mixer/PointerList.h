#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Corvane
{

/** An ordered list of pointers it does not own, each held once. */
template <typename T> class PointerList
{
public:
    /** Appends the pointer unless it is already there. */
    void Add(T* item)
    {
        if (!Contains(item))
            items.push_back(item);
    }

    /** Removes the first occurrence, keeping the order of the rest. */
    void Remove(T* item)
    {
        const auto found = std::find(items.begin(), items.end(), item);
        if (found != items.end())
            items.erase(found);
    }

    bool Contains(T* item) const { return std::find(items.begin(), items.end(), item) != items.end(); }

    size_t Size() const { return items.size(); }
    bool IsEmpty() const { return items.empty(); }
    void Clear() { items.clear(); }

    typename std::vector<T*>::const_iterator begin() const { return items.begin(); }
    typename std::vector<T*>::const_iterator end() const { return items.end(); }

private:
    std::vector<T*> items;
};

} // namespace Corvane
