#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Corvane
{

template <typename T> struct LinkedList;

/** An element's place in one list: the neighbours, the element itself and the list it is in (null
    when in none). An element embeds one link per group of lists it can join.
*/
template <typename T> struct ListLink
{
    T* next = nullptr;
    T* previous = nullptr;
    T* owner = nullptr;
    LinkedList<T>* list = nullptr;
};

/** A doubly linked list threaded through its elements' own links, so that the audio thread moves
    elements between lists without allocating. The head has been in the list longest.
*/
template <typename T> struct LinkedList
{
    using Accessor = ListLink<T>& (*)(T&);

    T* head = nullptr;
    T* tail = nullptr;
    int32_t count = 0;

    bool IsEmpty() const { return count == 0; }

    /** Appends item, unlinking it first from whatever list its link is in. */
    void PushBack(T& item, Accessor linkOf)
    {
        ListLink<T>& link = linkOf(item);
        if (link.list != nullptr)
            link.list->Remove(item, linkOf);
        link.owner = &item;
        link.list = this;
        link.next = nullptr;
        link.previous = tail;
        if (tail != nullptr)
            linkOf(*tail).next = &item;
        else
            head = &item;
        tail = &item;
        ++count;
    }

    /** Takes item out; nothing when it is not in this list. */
    void Remove(T& item, Accessor linkOf)
    {
        ListLink<T>& link = linkOf(item);
        if (link.list != this)
            return;
        if (link.previous != nullptr)
            linkOf(*link.previous).next = link.next;
        else
            head = link.next;
        if (link.next != nullptr)
            linkOf(*link.next).previous = link.previous;
        else
            tail = link.previous;
        link.next = link.previous = nullptr;
        link.list = nullptr;
        --count;
    }
};

/** N lists indexed by the enumeration E, between which an element moves through one link. Moving an
    element to a list unlinks it from whatever list of the group it is in and appends it at the tail;
    lists are walked from the head. The accessor gives an element's link for this group.
*/
template <typename T, int32_t N, typename E> class LinkedListGroup
{
public:
    using Accessor = typename LinkedList<T>::Accessor;

    explicit LinkedListGroup(Accessor accessor)
        : linkOf(accessor)
    {
    }

    void MoveTo(T& item, E list) { lists[Index(list)].PushBack(item, linkOf); }

    /** Unlinks item from its list of the group; nothing when it is in none. */
    void Remove(T& item)
    {
        if (LinkedList<T>* list = linkOf(item).list)
            list->Remove(item, linkOf);
    }

    /** The list of the group item is in; -1 for none. */
    int32_t ListOf(T& item)
    {
        const LinkedList<T>* list = linkOf(item).list;
        for (size_t i = 0; i < lists.size(); ++i)
            if (&lists[i] == list)
                return static_cast<int32_t>(i);
        return -1;
    }

    bool Contains(T& item, E list) { return linkOf(item).list == &lists[Index(list)]; }

    T* GetHead(E list) const { return lists[Index(list)].head; }
    int32_t GetCount(E list) const { return lists[Index(list)].count; }
    T* Next(T& item) const { return linkOf(item).next; }

    /** Takes the head of the list out; null when it is empty. */
    T* PopFront(E list)
    {
        T* item = GetHead(list);
        if (item != nullptr)
            Remove(*item);
        return item;
    }

private:
    static size_t Index(E list) { return static_cast<size_t>(list); }

    Accessor linkOf;
    std::array<LinkedList<T>, static_cast<size_t>(N)> lists{};
};

} // namespace Corvane
