#pragma once

#include "Object/IndexNames.h"
#include "Object/ServerObject.h"

namespace Corvane
{

/** A server object whose children are all of one kind, created on demand, owned by the group,
    limited in number (or unlimited) and named by their position: "0", "1", "2" and so on.

    Every change of the child list ends with the names matching the positions; the renamed children
    broadcast ObjectRenamed before the group's own child notification.
*/
class DynamicSizeObjectGroupBase : public ServerObject
{
public:
    using ServerObject::ServerObject;

    /** Deletes all children. */
    ~DynamicSizeObjectGroupBase() override;

    /** How many of the requested children may be created: all without a limit, else as many as fit. */
    virtual int32_t ClampCreateCount(int32_t requestedCount);

    /** The most children the group holds; 0 for no limit. */
    virtual int32_t GetMaxNumChildren();

    /** A new child named after the position it will take. */
    virtual ServerObject* CreateNewChild(int32_t index) = 0;

    bool HasDynamicChildren() override;
    bool CanCreateChild() override;
    int32_t CreateChildrenDirect(int32_t index, int32_t count) override;
    void ChildrenAdded(int32_t firstIndex, int32_t count) override;
    void ChildrenRemoved(int32_t firstIndex, int32_t count) override;
    void ChildrenRearranged(const std::vector<int32_t>& newPositions) override;

    /** Takes the source's number of children, then copies child by child. */
    void CopyValuesFrom(ServerObject* source) override;

    /** Creates children at the end or deletes them from the end, without undo. */
    void SetNumChildren(int32_t count);

    /** Names every child from the index on after its position. */
    void RenameChildrenByIndex(int32_t fromIndex);
};

//==============================================================================
/** A group of children of class T, at most MaxChildren of them (0: no limit). T is constructed with
    its index name.
*/
template <typename T, int32_t MaxChildren> class DynamicSizeObjectGroup : public DynamicSizeObjectGroupBase
{
public:
    using DynamicSizeObjectGroupBase::DynamicSizeObjectGroupBase;

    int32_t GetMaxNumChildren() override { return MaxChildren; }

    ServerObject* CreateNewChild(int32_t index) override { return new T(GetIndexName(index)); }
};

} // namespace Corvane
