/*
 * Deletes a run of children of the parent found by its path. Before deleting, it saves each
 * child's serialised form, or the nearest storable ancestor's whole state when that fails. Undo
 * either recreates the children from those buffers or reads the ancestor back. A successful undo
 * empties the buffers, so the next perform saves them again.
 */
#include "Object/Undo/ChildDeleteAction.h"

#include "Object/ServerObject.h"

#include <algorithm>

namespace Corvane
{

ChildDeleteAction::ChildDeleteAction(ServerObject* parent, int32_t firstIndex, int32_t numChildren)
    : ChildActionBase(parent, firstIndex, numChildren)
{
}

boost::intrusive_ptr<Object> ChildDeleteAction::FindParent()
{
    return FindObject(context, parentPath);
}

bool ChildDeleteAction::SaveChildren(ServerObject* parent)
{
    // What this perform saves decides what undo restores. A run reaching beyond the end deletes
    // the children that exist, so those are the ones to keep and to bring back.
    ancestorPath.clear();
    // A run past the end shrinks to the children that exist: index 5 and count 3 under 6 children
    // give count 1.
    count = std::min(count, parent->GetNumChildren() - index);
    bool ok = true;
    for (int32_t i = index; ok && i < index + count; ++i)
    {
        ServerObject* child = parent->GetChild(i);
        if (child == nullptr)
            return false;
        buffers.emplace_back();
        std::string& buffer = buffers.back();
        // Each child is written through CallLocked on the tree; the first failed write stops the
        // loop.
        CallLocked(context, [&] { ok = child->WriteToBuffer(buffer); });
    }
    return ok;
}

bool ChildDeleteAction::SaveAncestor(ServerObject* parent)
{
    // Buffers partly filled by a failed SaveChildren are dropped, so the ancestor's state is the
    // only buffer.
    buffers.clear();
    auto* ancestor = static_cast<ServerObject*>(parent->FindStorableAncestor());
    if (ancestor == nullptr)
        return false;
    ancestorPath = ancestor->GetFullPath();
    buffers.emplace_back();
    bool written = false;
    CallLocked(context, [&] { written = ancestor->WriteToBuffer(buffers.front()); });
    return written;
}

bool ChildDeleteAction::Perform()
{
    if (count == 0)
        return true;
    ServerObject* parent = FindObject(context, parentPath);
    if (parent == nullptr)
        return false;

    // Non-empty buffers come from an earlier perform and are kept as they are.
    bool saved = !buffers.empty();
    if (!saved)
        saved = SaveChildren(parent) || SaveAncestor(parent);
    if (!saved)
    {
        // Without a way back the children stay where they are.
        buffers.clear();
        ancestorPath.clear();
        return false;
    }

    if (DeleteChildren(*parent, index))
        return true;
    // A failed deletion drops the buffers, so undo does not recreate children that were never
    // removed.
    buffers.clear();
    return false;
}

bool ChildDeleteAction::Undo()
{
    if (count == 0)
        return true;
    if (buffers.empty())
        return false;

    const bool result =
        EditObject(context, parentPath,
                   [&](ServerObject& parent)
                   {
                       // When the ancestor was saved, undo reads its whole state back and creates
                       // no child itself.
                       if (!ancestorPath.empty())
                       {
                           ServerObject* ancestor = FindObject(context, ancestorPath);
                           return ancestor != nullptr && ancestor->ReadFromBuffer(buffers.front());
                       }

                       for (int32_t i = 0; i < count; ++i)
                       {
                           int32_t position = index + i;
                           const int32_t numChildren = parent.GetNumChildren();
                           // A position outside 0 to numChildren is replaced by the end, so that
                           // child is appended.
                           if (position < 0 || position > numChildren)
                               position = numChildren;
                           if (parent.CreateChild(position, 1, ServerObject::automationChangeMode) != 1)
                               return false;
                           ServerObject* child = parent.GetChild(position);
                           if (child == nullptr || static_cast<size_t>(i) >= buffers.size() ||
                               !child->ReadFromBuffer(buffers[static_cast<size_t>(i)]))
                               return false;
                       }
                       return true;
                   });

    if (result)
        buffers.clear();
    return result;
}

} // namespace Corvane
