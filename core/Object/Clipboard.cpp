/*
 * Holds at most one copied item, built aside by CopiedItem::Build or BuildFromObjects and swapped
 * in only when complete, so a failed copy leaves the previous item. Each item keeps one
 * WriteToBuffer string per object plus the storage type name that HoldsTypeOf compares against.
 * Paste sends a single target of another type to PasteInto. Otherwise it overwrites matching
 * targets and spills extra buffers onto later siblings or new children. Every write goes through
 * WriteBuffer, which first waits on the client checkpoint. CopyModulations and PasteModulations
 * attach and restore parameter snapshots on a one-object item.
 */
#include "Object/Clipboard.h"

#include "Object/DynamicSizeObjectGroup.h"
#include "Object/NotificationCheckpoint.h"
#include "Object/ServerObject.h"
#include "Object/Undo/UndoManagerBase.h"
#include "Parameter/ParameterDescriptor.h"

#include <algorithm>
#include <array>

namespace Corvane
{

namespace
{

// The two modes this file edits with: pasted objects and created children are undoable, while
// modulation snapshots are written directly.
constexpr ChangeMode undoableMode = ServerObject::undoableChangeMode;
constexpr ChangeMode directMode = ServerObject::directChangeMode;

// Indexed in step with ModulationSnapshot's fields: 0 source, 1 intensity, 2 intensity mod source.
const char* const modulationChildNames[] = {"Source", "Intensity", "Intensity Mod Source"};

std::string TextOf(const char* text)
{
    // Turns a null name into an empty string, so comparisons and concatenations never see a null
    // pointer; an object without a storage name compares as empty.
    return text != nullptr ? text : "";
}

bool IsStringParameter(Object* object)
{
    // An object without a descriptor counts as not a string parameter.
    const ParameterDescriptor* descriptor = object->GetParameterDescriptor();
    return descriptor != nullptr && descriptor->GetType() == ParameterDescriptor::String;
}

/** The three named children of a modulation; false when one is missing. */
bool FindModulationChildren(Object* modulation, std::array<Object*, 3>& children)
{
    if (modulation == nullptr)
        return false;
    // Slots are filled as they are found; on a miss the remaining slots are left as they were and
    // the caller must not read them.
    for (size_t i = 0; i < children.size(); ++i)
        if ((children[i] = modulation->FindChild(modulationChildNames[i])) == nullptr)
            return false;
    return true;
}

} // namespace

//==============================================================================
std::unique_ptr<Clipboard::CopiedItem> Clipboard::CopiedItem::Build(Object* object, const std::string& kind)
{
    if (object == nullptr)
        return nullptr;
    // An empty type name gives nothing to match a later paste against, so no item is built.
    const std::string typeName = TextOf(object->GetStorageTypeName());
    if (typeName.empty())
        return nullptr;

    std::string buffer;
    if (!object->WriteToBuffer(buffer))
        return nullptr;

    auto copied = std::make_unique<CopiedItem>();
    copied->typeName = typeName;
    copied->kind = kind;
    copied->name = TextOf(object->GetName());
    // A string "Name" child overrides the object's own name as the display name; a "Name" child of
    // another parameter type is ignored.
    if (Object* nameChild = object->FindChild("Name"); nameChild != nullptr && IsStringParameter(nameChild))
    {
        copied->name = nameChild->GetValue().GetText();
    }
    copied->buffers.push_back(std::move(buffer));
    return copied;
}

std::unique_ptr<Clipboard::CopiedItem>
Clipboard::CopiedItem::BuildFromObjects(const std::vector<ObjectRef>& objects,
                                        const std::optional<std::string>& name, const std::string& kind)
{
    if (objects.empty() || objects.front() == nullptr)
        return nullptr;

    auto copied = std::make_unique<CopiedItem>();
    copied->typeName = TextOf(objects.front()->GetStorageTypeName());
    if (copied->typeName.empty())
        return nullptr;
    // Without a given name the item is called after its type, e.g. type "Scene" gives "Scenes".
    copied->name = name.value_or(copied->typeName + "s");
    copied->kind = kind;

    // Every object must share the first one's type; one mismatch or failed write discards the
    // whole item, so the clipboard never holds a mixed list.
    for (const ObjectRef& object : objects)
    {
        std::string buffer;
        if (object == nullptr || TextOf(object->GetStorageTypeName()) != copied->typeName ||
            !object->WriteToBuffer(buffer))
            return nullptr;
        copied->buffers.push_back(std::move(buffer));
    }
    return copied;
}

//==============================================================================
Clipboard::Clipboard(NotificationCheckpoint* clientToUse)
    : client(clientToUse)
{
}

Clipboard::~Clipboard() = default;

bool Clipboard::CopyObject(ObjectRef object, const std::string& kind)
{
    auto copied = CopiedItem::Build(object.get(), kind);
    if (copied == nullptr)
        return false;
    // The old item is replaced only after the new one is complete.
    item = std::move(copied);
    return true;
}

bool Clipboard::CopyObjects(std::vector<ObjectRef> objects, const std::optional<std::string>& name,
                            const std::string& kind)
{
    auto copied = CopiedItem::BuildFromObjects(objects, name, kind);
    if (copied == nullptr)
        return false;
    item = std::move(copied);
    return true;
}

bool Clipboard::CanPasteTo(ObjectRef object, const std::string& kind)
{
    // The kind text must match exactly; an object of the held type can always be overwritten,
    // otherwise it must accept the type and be able to create a child.
    if (item == nullptr || object == nullptr || kind != item->kind)
        return false;
    if (HoldsTypeOf(object.get()))
        return true;
    return object->CanCreateType(item->typeName.c_str()) && object->CanCreateChild();
}

bool Clipboard::Paste(std::vector<ObjectRef> targets, bool beginTransaction,
                      const std::optional<std::string>& description, int32_t maxChildren)
{
    if (targets.empty() || targets.front() == nullptr || item == nullptr)
        return false;
    Object* first = targets.front().get();

    // A single target not of the held type is treated as a container; a single matching target is
    // overwritten like a list of one.
    if (targets.size() == 1 && !HoldsTypeOf(first))
        return PasteInto(targets.front(), beginTransaction, description, maxChildren);

    const size_t bufferCount = item->buffers.size();
    // Only targets of the held type take buffers; the other targets in the list are skipped below.
    const auto matching = static_cast<size_t>(std::count_if(targets.begin(), targets.end(),
                                                            [this](const ObjectRef& target)
                                                            { return HoldsTypeOf(target.get()); }));

    // Buffers left over go to the siblings after the last target: the parent they are pasted into
    // must be the targets' and accept the type, which is checked before anything changes.
    Object* parent = nullptr;
    int32_t sibling = 0;
    // Worked case: three buffers and one matching target leave two buffers, so the parent and the
    // position after the last target must be known before any edit.
    if (bufferCount > matching)
    {
        parent = first->GetParent();
        if (parent == nullptr || !parent->CanCreateType(item->typeName.c_str()))
            return false;
        const int32_t lastIndex = parent->IndexOfChild(targets.back().get());
        if (lastIndex < 0)
            return false;
        // Leftovers start at the child after the last listed target, whether or not that target is
        // of the held type.
        sibling = lastIndex + 1;
    }

    if (beginTransaction)
        BeginTransaction(first, description);

    // The index wraps, so five targets and two buffers receive buffers 0, 1, 0, 1, 0; with fewer
    // matching targets than buffers it ends equal to matching, the first leftover.
    size_t buffer = 0;
    for (const ObjectRef& target : targets)
    {
        if (!HoldsTypeOf(target.get()))
            continue;
        WriteBuffer(*target, buffer);
        buffer = (buffer + 1) % bufferCount;
    }

    if (matching < bufferCount)
    {
        // Taken once, so children created below are not examined again as siblings.
        const int32_t existing = parent->GetNumChildren();
        int32_t childCount = existing;
        for (; buffer < bufferCount; ++buffer)
        {
            // A null child (limit reached or creation failed) stops pasting; the buffers after it
            // are dropped and the result is still true.
            Object* child = NextSiblingToPaste(*parent, sibling, existing, childCount, maxChildren);
            if (child == nullptr)
                break;
            WriteBuffer(*child, buffer);
        }
    }
    return true;
}

Object* Clipboard::NextSiblingToPaste(Object& parent, int32_t& index, int32_t existing, int32_t& childCount,
                                      int32_t maxChildren)
{
    for (;;)
    {
        // The limit counts all the parent's children, the existing ones included: maxChildren 8
        // with 6 existing allows two more.
        if (maxChildren != 0 && childCount >= maxChildren)
            return nullptr;

        // Past the original children each further buffer gets a newly created child; index still
        // advances so later calls keep creating.
        if (index >= existing)
        {
            Object* created = parent.CreateChildAt(undoableMode);
            if (created != nullptr)
                ++childCount;
            ++index;
            return created;
        }

        // Only siblings of the held type are overwritten; others are passed over.
        Object* child = parent.GetChild(index++);
        if (HoldsTypeOf(child))
            return child;
    }
}

bool Clipboard::PasteInto(ObjectRef target, bool beginTransaction,
                          const std::optional<std::string>& description, int32_t maxChildren)
{
    if (target == nullptr || item == nullptr || !target->CanCreateType(item->typeName.c_str()))
        return false;

    if (beginTransaction)
        BeginTransaction(target.get(), description);

    // Clipped so the target ends with at most maxChildren children: with a limit of 8, 6 existing
    // and 3 buffers, only buffers 0 and 1 are pasted; at or above the limit count is not positive
    // and nothing is pasted.
    auto count = static_cast<int32_t>(item->buffers.size());
    const int32_t existing = target->GetNumChildren();
    if (maxChildren != 0 && existing + count > maxChildren)
        count = maxChildren - existing;

    for (int32_t i = 0; i < count; ++i)
    {
        Object* child = target->CreateChildAt(undoableMode);
        // Stops at the first failed creation; children written before it keep their pasted
        // content.
        if (child == nullptr)
            return false;
        WriteBuffer(*child, static_cast<size_t>(i));
    }
    return true;
}

void Clipboard::WriteBuffer(Object& target, size_t bufferIndex)
{
    // A remote client's mirror must hold a newly created child before it is written.
    if (client != nullptr)
        client->Checkpoint(checkpointTimeoutMs);
    // Reads through the undoable path, so each overwrite and fill lands in the current undo
    // transaction.
    target.ReadFromBufferUndoable(item->buffers[bufferIndex]);
}

std::string Clipboard::MakePasteDescription(Object* target) const
{
    const std::string typeName = item != nullptr ? item->typeName : std::string();
    const std::string name = item != nullptr ? item->name : std::string();
    const std::string targetName = target != nullptr ? TextOf(target->GetName()) : std::string();
    // Example: type "Patch", item "Lead" and target "Slot 3" give "Paste Patch 'Lead' to 'Slot
    // 3'"; with no item the type and name are empty.
    return "Paste " + typeName + " '" + name + "' to '" + targetName + "'";
}

std::string Clipboard::GetHeldTypeName() const
{
    return item != nullptr ? item->typeName : std::string();
}

//==============================================================================
bool Clipboard::CopyModulations(std::vector<ObjectRef> parameters)
{
    // Snapshots belong to a single copied object; an item of several objects, or no item, is
    // refused.
    if (item == nullptr || item->buffers.size() != 1)
        return false;

    // Built aside and kept only when complete.
    std::vector<ParameterSnapshot> snapshots(parameters.size());
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        Object* parameter = parameters[i].get();
        if (parameter == nullptr)
            return false;

        ParameterSnapshot& snapshot = snapshots[i];
        snapshot.value = parameter->GetValue();
        // Every child of the parameter is taken as a modulation; a negative child count is treated
        // as none.
        snapshot.modulations.resize(static_cast<size_t>(std::max(0, parameter->GetNumChildren())));
        for (size_t j = 0; j < snapshot.modulations.size(); ++j)
        {
            std::array<Object*, 3> children;
            // A child lacking any of the three named children fails the whole copy before anything
            // is stored.
            if (!FindModulationChildren(parameter->GetChild(static_cast<int32_t>(j)), children))
                return false;
            snapshot.modulations[j] = {children[0]->GetValue(), children[1]->GetValue(),
                                       children[2]->GetValue()};
        }
    }

    // Earlier snapshots are replaced only after every parameter succeeded.
    item->parameterSnapshots = std::move(snapshots);
    return true;
}

bool Clipboard::PasteModulations(std::vector<ObjectRef> parameters)
{
    // Parameters are matched to snapshots by position, so the list must have the same length and
    // order as when copied.
    if (item == nullptr || item->buffers.size() != 1 || item->parameterSnapshots.size() != parameters.size())
        return false;

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        // Only resizable groups are accepted, because their modulation count is set to the
        // snapshot's.
        auto* parameter = dynamic_cast<DynamicSizeObjectGroupBase*>(parameters[i].get());
        if (parameter == nullptr)
            return false;

        const ParameterSnapshot& snapshot = item->parameterSnapshots[i];
        // The value first, then the child count, so that the modulation children exist before they
        // are looked up; a later failure leaves the parameters already written changed.
        parameter->SetValue(snapshot.value, directMode);
        parameter->SetNumChildren(static_cast<int32_t>(snapshot.modulations.size()));
        for (size_t j = 0; j < snapshot.modulations.size(); ++j)
        {
            std::array<Object*, 3> children;
            if (!FindModulationChildren(parameter->GetChild(static_cast<int32_t>(j)), children))
                return false;
            const ModulationSnapshot& modulation = snapshot.modulations[j];
            children[0]->SetValue(modulation.source, directMode);
            children[1]->SetValue(modulation.intensity, directMode);
            children[2]->SetValue(modulation.intensityModSource, directMode);
        }
    }
    return true;
}

Clipboard::ObjectRef Clipboard::GetStorableAncestorRef(Object* object)
{
    // Wrapping in ObjectRef takes a counted reference to the ancestor found.
    return object != nullptr ? ObjectRef(object->FindStorableAncestor()) : nullptr;
}

//==============================================================================
bool Clipboard::HoldsTypeOf(Object* object) const
{
    // Matching is by storage type name text only, not by the object's C++ type.
    return object != nullptr && item != nullptr && TextOf(object->GetStorageTypeName()) == item->typeName;
}

void Clipboard::BeginTransaction(Object* target, const std::optional<std::string>& description)
{
    // A target without an undo manager gets no new transaction.
    if (UndoManagerBase* manager = target->GetUndoManager())
        manager->BeginNewTransaction(description.value_or(MakePasteDescription(target)));
}

} // namespace Corvane
