#pragma once

#include <cstdint>

namespace Corvane
{

/** The links by which a voice vector sits in one list; a vector carries one per list it can join. */
template <typename T> struct VoiceVectorLink
{
    T* previous = nullptr;
    T* next = nullptr;
    /** The list the vector sits in; several lists share one link, so the links alone cannot tell. */
    const void* list = nullptr;
};

/** A list of voice vectors threaded through their own links, so that the engine thread moves
    vectors between lists without allocating. A vector is in at most one list per link.
*/
template <typename T, VoiceVectorLink<T> T::*Link> class VoiceVectorList
{
public:
    T* GetHead() const { return head; }
    T* GetTail() const { return tail; }
    int32_t GetCount() const { return count; }
    bool IsEmpty() const { return count == 0; }

    bool Contains(const T* item) const { return (item->*Link).list == this; }

    static T* Next(const T* item) { return (item->*Link).next; }
    static T* Previous(const T* item) { return (item->*Link).previous; }

    void PushBack(T* item) { InsertBefore(nullptr, item); }

    /** Inserts item before position; a null position appends. */
    void InsertBefore(T* position, T* item)
    {
        VoiceVectorLink<T>& link = item->*Link;
        link.list = this;
        link.next = position;
        link.previous = position != nullptr ? (position->*Link).previous : tail;
        if (link.previous != nullptr)
            (link.previous->*Link).next = item;
        else
            head = item;
        if (position != nullptr)
            (position->*Link).previous = item;
        else
            tail = item;
        ++count;
    }

    void Remove(T* item)
    {
        VoiceVectorLink<T>& link = item->*Link;
        if (link.previous != nullptr)
            (link.previous->*Link).next = link.next;
        else
            head = link.next;
        if (link.next != nullptr)
            (link.next->*Link).previous = link.previous;
        else
            tail = link.previous;
        link = VoiceVectorLink<T>();
        --count;
    }

    /** Takes the head out; null when empty. */
    T* PopFront()
    {
        T* item = head;
        if (item != nullptr)
            Remove(item);
        return item;
    }

private:
    T* head = nullptr;
    T* tail = nullptr;
    int32_t count = 0;
};

} // namespace Corvane
