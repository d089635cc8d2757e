/*
 * Implements the group's child limit, bulk creation of children, and renaming of children after
 * their positions whenever the child list changes.
 */
#include "Object/DynamicSizeObjectGroup.h"

#include <algorithm>
#include <vector>

namespace Corvane
{

DynamicSizeObjectGroupBase::~DynamicSizeObjectGroupBase()
{
    // Removes every child without undo before the base class is destroyed.
    DeleteChild(0, GetNumChildren(), directChangeMode);
}

int32_t DynamicSizeObjectGroupBase::ClampCreateCount(int32_t requestedCount)
{
    const int32_t maximum = GetMaxNumChildren();
    // A maximum below 1 means no limit. Otherwise, with maximum 8, 6 children and 5 requested, the
    // result is min(5, 2) = 2; a full group gives 0, never a negative count.
    if (maximum < 1)
        return requestedCount;
    return std::max(0, std::min(requestedCount, maximum - GetNumChildren()));
}

int32_t DynamicSizeObjectGroupBase::GetMaxNumChildren()
{
    return 0;
}

bool DynamicSizeObjectGroupBase::HasDynamicChildren()
{
    return true;
}

bool DynamicSizeObjectGroupBase::CanCreateChild()
{
    return ClampCreateCount(1) > 0;
}

int32_t DynamicSizeObjectGroupBase::CreateChildrenDirect(int32_t index, int32_t count)
{
    count = ClampCreateCount(count);
    if (count <= 0)
        return 0;

    std::vector<ServerObject*> created;
    created.reserve(static_cast<size_t>(count));
    // Creates every child first, then inserts them all in one call.
    for (int32_t i = 0; i < count; ++i)
        created.push_back(CreateNewChild(index + i));
    InsertChildren(created.data(), count, index);
    return count;
}

void DynamicSizeObjectGroupBase::ChildrenAdded(int32_t firstIndex, int32_t count)
{
    // Only the children after the inserted block moved; the new ones were named for their
    // positions when created.
    RenameChildrenByIndex(firstIndex + count);
}

void DynamicSizeObjectGroupBase::ChildrenRemoved(int32_t firstIndex, int32_t)
{
    RenameChildrenByIndex(firstIndex);
}

void DynamicSizeObjectGroupBase::ChildrenRearranged(const std::vector<int32_t>&)
{
    // A rearrangement may move any child, so all of them are renamed.
    RenameChildrenByIndex(0);
}

void DynamicSizeObjectGroupBase::CopyValuesFrom(ServerObject* source)
{
    if (source == nullptr)
        return;
    // Matches the source's child count before the values are copied.
    SetNumChildren(source->GetNumChildren());
    ServerObject::CopyValuesFrom(source);
}

void DynamicSizeObjectGroupBase::SetNumChildren(int32_t count)
{
    const int32_t current = GetNumChildren();
    // A negative count deletes every child.
    if (current < count)
        CreateChild(-1, count - current, directChangeMode);
    else if (count < current)
        DeleteChild(std::max(count, 0), current - std::max(count, 0), directChangeMode);
}

void DynamicSizeObjectGroupBase::RenameChildrenByIndex(int32_t fromIndex)
{
    const int32_t count = GetNumChildren();
    for (int32_t i = std::max(fromIndex, 0); i < count; ++i)
        if (ServerObject* child = GetChild(i))
            child->SetNameIfChanged(GetIndexName(i));
}

} // namespace Corvane
