#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace Corvane
{

/** An element's place in one list: its neighbours and the list it is in (null for none). An element
    carries one link for every group of lists it can join, so that the audio thread moves it between
    lists without allocating.
*/
template <typename T> struct ListLink
{
    T* next = nullptr;
    T* previous = nullptr;
    void* list = nullptr;
};

/** A doubly linked list threaded through the elements' own links. The head is the element that has
    been in the list longest. Removing an element that is not in the list does nothing.
*/
template <typename T, ListLink<T> T::*Link> class LinkedList
{
public:
    LinkedList() = default;
    LinkedList(const LinkedList&) = delete;
    LinkedList& operator=(const LinkedList&) = delete;

    T* GetHead() const { return head; }
    T* GetTail() const { return tail; }
    int32_t GetCount() const { return count; }
    bool IsEmpty() const { return count == 0; }
    bool Contains(const T& item) const { return (item.*Link).list == this; }

    static T* Next(const T& item) { return (item.*Link).next; }
    static T* Previous(const T& item) { return (item.*Link).previous; }

    /** Appends the item, taking it out of the list it was in. */
    void PushBack(T& item)
    {
        Unlink(item);
        ListLink<T>& link = item.*Link;
        link.previous = tail;
        link.list = this;
        if (tail != nullptr)
            (tail->*Link).next = &item;
        else
            head = &item;
        tail = &item;
        ++count;
    }

    void Remove(T& item)
    {
        if (!Contains(item))
            return;
        ListLink<T>& link = item.*Link;
        if (link.previous != nullptr)
            (link.previous->*Link).next = link.next;
        else
            head = link.next;
        if (link.next != nullptr)
            (link.next->*Link).previous = link.previous;
        else
            tail = link.previous;
        link = ListLink<T>();
        --count;
    }

    /** Visits every item from the head; the visit may take the item out of the list. */
    template <typename Visit> void ForEach(Visit visit)
    {
        for (T* item = head; item != nullptr;)
        {
            T* next = (item->*Link).next;
            visit(*item);
            item = next;
        }
    }

    /** Takes the item out of whichever list of this link it is in. */
    static void Unlink(T& item)
    {
        if (auto* list = static_cast<LinkedList*>((item.*Link).list))
            list->Remove(item);
    }

private:
    T* head = nullptr;
    T* tail = nullptr;
    int32_t count = 0;
};

/** N lists that share one link, indexed by E (an enumeration or a number): an element is in at most
    one of them, and moving it to list k takes it out of the one it was in and appends it to k.
*/
template <typename T, size_t N, ListLink<T> T::*Link, typename E = size_t> class LinkedListGroup
{
public:
    using List = LinkedList<T, Link>;

    List& operator[](E k) { return lists[Index(k)]; }
    const List& operator[](E k) const { return lists[Index(k)]; }
    static constexpr size_t size() { return N; }

    void MoveTo(T& item, E k) { lists[Index(k)].PushBack(item); }

    T* GetHead(E k) const { return lists[Index(k)].GetHead(); }
    int32_t GetCount(E k) const { return lists[Index(k)].GetCount(); }
    bool Contains(const T& item, E k) const { return lists[Index(k)].Contains(item); }

    /** The list of the group that holds the item; -1 for none. */
    int32_t IndexOf(const T& item) const
    {
        const auto* list = static_cast<const List*>((item.*Link).list);
        const std::less<const List*> before;
        if (list == nullptr || before(list, lists.data()) || !before(list, lists.data() + N))
            return -1;
        return static_cast<int32_t>(list - lists.data());
    }

private:
    static size_t Index(E k) { return static_cast<size_t>(k); }

    std::array<List, N> lists;
};

} // namespace Corvane
