/*
 * TestObject implements Corvane::Object as an in-memory tree node that owns its children through
 * unique_ptr and writes each child hook it receives into hookLog. It sends all notification
 * bookkeeping (depth, publisher, listener mutex, deferred cleanup) to the TestTree it was built
 * with, so every node of one tree shares that state. Nodes hold the tree by reference, so the
 * TestTree must outlive all of them. TestDescriptor is a minimal descriptor whose unit text and
 * modulation flag are fixed at construction.
 */
#pragma once

// A small in-memory object tree for the object tests: named nodes that own their children and hold
// a value, sharing one tree's notification state.

#include "Object/Object.h"
#include "Parameter/ParameterDescriptor.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ObjectTesting
{

/** What the objects of one tree share. */
struct TestTree
{
    // Shared by the listener lists of every node in the tree; GetListenerSlotCount locks it too.
    std::mutex listenerMutex;
    // Moved by AdjustNotificationDepth on any node, so nested notifications across the whole tree
    // add up here.
    int32_t notificationDepth = 0;
    Corvane::Object::DeferredListenerCleanup deferredCleanup;
    // Stays null until a test sets it; GetNotificationPublisher hands it out unchanged.
    Corvane::Object::Listener* publisher = nullptr;
};

class TestDescriptor : public Corvane::ParameterDescriptor
{
public:
    explicit TestDescriptor(std::string unitText, bool modulatable = false)
        : unit(std::move(unitText))
        , canModulate(modulatable)
    {
    }

    // Reports an integer type, although both conversions below pass text through a Value
    // unchanged.
    ValueType GetType() const override { return NumericInt; }
    Corvane::Value ConvertTextToValue(const std::string& text) const override { return Corvane::Value(text); }
    std::string ConvertValueToText(const Corvane::Value& shown) const override { return shown.ToText(); }
    bool CanModulate() const override { return canModulate; }
    std::string GetUnitText() const override { return unit; }

private:
    std::string unit;
    bool canModulate;
};

class TestObject : public Corvane::Object
{
public:
    // The tree is kept by reference, not copied, which is how all nodes share one notification
    // state.
    TestObject(TestTree& objectTree, std::string objectName)
        : tree(objectTree)
        , name(std::move(objectName))
    {
    }

    ~TestObject() override
    {
        // NotifyDeleted runs while the children still exist; they are destroyed only on the next
        // line, each running its own destructor in turn while this node's members are intact.
        NotifyDeleted();
        children.clear();
    }

    TestObject& AddChild(const std::string& childName)
    {
        // A new child joins the same tree as its parent.
        children.push_back(std::make_unique<TestObject>(tree, childName));
        // parent, a base member, is set right after insertion, so IsAttached is true for every
        // child and false only for a node built directly.
        children.back()->parent = this;
        // The reference stays valid after later AddChild calls, because the unique_ptr keeps the
        // node at a fixed address even when the vector reallocates.
        return *children.back();
    }

    void SetId(int64_t objectId) { id = objectId; }
    void SetDescriptor(Corvane::ParameterDescriptor* newDescriptor) { descriptor = newDescriptor; }
    void SetStorable(bool isStorable) { storable = isStorable; }
    void StoreText(const std::string& text) { value = Corvane::Value(text); }

    // Storable.
    bool IsStorable() const override { return storable; }

    // Tree.
    bool IsAttached() override { return parent != nullptr; }
    // A null name becomes the empty string, so GetName never returns null.
    void SetName(const char* newName) override { name = newName != nullptr ? newName : ""; }
    const char* GetName() override { return name.c_str(); }
    std::string GetFullPath() override { return BuildFullPath(); }
    std::string GetDisplayPath(Object* upTo) override { return BuildDisplayPath(upTo); }
    const int32_t* GetDatabaseTypes() override { return nullptr; }
    Poco::UUID GetDatabaseUuid() override { return databaseUuid; }
    // There is no database: writing reports 0 and copying reports failure.
    int64_t WriteToDatabase(int64_t, const Poco::UUID*) override { return 0; }
    bool CopyFromDatabase(int64_t, Corvane::ChangeMode) override { return false; }

    int32_t GetNumChildren() override { return static_cast<int32_t>(children.size()); }
    Object* GetChild(int32_t index) override { return GetChildAt(index); }
    bool HasDynamicChildren() override { return false; }
    const char* GetChildStorageTypeName() override { return ""; }
    bool CanCreateType(const char*) override { return false; }
    int32_t CreateChild(int32_t, int32_t, Corvane::ChangeMode) override { return 0; }
    bool DeleteChild(int32_t index, int32_t count, Corvane::ChangeMode) override
    {
        // Deletion always goes through the base's RemoveChildren with deleting set to true.
        return RemoveChildren(index, count, true);
    }
    void RearrangeChild(const std::vector<int32_t>&, Corvane::ChangeMode) override {}

    // Value.
    Corvane::ParameterDescriptor* GetParameterDescriptor() override { return descriptor; }
    // A value is reported only once a descriptor is set, although value is stored whether or not
    // one is.
    bool HasValue() override { return descriptor != nullptr; }
    Corvane::Value GetValue() override { return value; }
    void SetValue(const Corvane::Value& newValue, Corvane::ChangeMode changeMode) override
    {
        // BeginValueChange gets the new value while the old one is still stored; EndValueChange
        // follows StoreValue, so whatever it notifies sees the new value.
        BeginValueChange(newValue);
        StoreValue(newValue);
        EndValueChange(changeMode);
    }
    void SetValueByRelativeSteps(int32_t, bool, Corvane::ChangeMode) override {}
    void SuggestValue(const Corvane::Value&) override {}
    bool IsValueEditable() override { return true; }
    bool ReadFromBufferUndoable(const std::string&) override { return false; }
    bool RecallDefaultSettingsUndoable() override { return false; }
    void CollectModulationTargets(std::vector<boost::intrusive_ptr<Object>>&) override {}
    std::string GetValueAsText(const Corvane::Value& shown) override { return shown.ToText(); }
    Corvane::UndoManagerBase* GetUndoManager() override { return nullptr; }
    void SetValueDirect(const Corvane::Value& newValue, Corvane::ChangeMode changeMode) override
    {
        // The direct path is the same as SetValue, notifications included.
        SetValue(newValue, changeMode);
    }

    void ChildValueAboutToChange(Object* child, const Corvane::Value&) override
    {
        hookLog.push_back(std::string("about to change ") + child->GetName());
    }
    void ChildValueChanged(Object* child, Corvane::ChangeMode) override
    {
        hookLog.push_back(std::string("changed ") + child->GetName());
    }
    void ChildrenAboutToBeRemoved(int32_t first, int32_t count) override
    {
        // For first 1 and count 2 the entry reads "about to remove 1+2".
        hookLog.push_back("about to remove " + std::to_string(first) + "+" + std::to_string(count));
    }
    void ChildrenRemoved(int32_t first, int32_t count) override
    {
        hookLog.push_back("removed " + std::to_string(first) + "+" + std::to_string(count));
    }

    // A plain assignment with no notification; SetValue wraps it in the change calls.
    void StoreValue(const Corvane::Value& newValue) override { value = newValue; }
    Object* GetChildAt(int32_t index) override
    {
        // Any index outside 0 to GetNumChildren()-1, such as -1, yields null.
        return index >= 0 && index < GetNumChildren() ? children[static_cast<size_t>(index)].get() : nullptr;
    }
    void DetachChildren(int32_t index, int32_t count, bool deleteChildren) override
    {
        // index is not checked, so it must lie between 0 and GetNumChildren().
        const auto first = children.begin() + index;
        // count is clamped to what remains: with 5 children, index 3 and count 10, two are
        // removed.
        const auto last = first + std::min<int32_t>(count, GetNumChildren() - index);
        // Kept children are moved into detached, so they live until this node is destroyed; erase
        // then removes only the emptied pointers. Otherwise erase destroys them.
        if (!deleteChildren)
            for (auto it = first; it != last; ++it)
                detached.push_back(std::move(*it));
        children.erase(first, last);
    }

    // Shared notification state.
    void AdjustNotificationDepth(int32_t delta) override { tree.notificationDepth += delta; }
    int32_t GetNotificationDepth() override { return tree.notificationDepth; }
    Listener* GetNotificationPublisher() override { return tree.publisher; }
    std::mutex& GetListenerMutex() override { return tree.listenerMutex; }
    DeferredListenerCleanup& GetDeferredListenerCleanup() override { return tree.deferredCleanup; }

    /** The number of entries in the listener list, removed ones included. */
    size_t GetListenerSlotCount()
    {
        // Locked so the size is read consistently with listener changes made on other threads;
        // listeners is a base member and counts 0 while it is unset.
        std::lock_guard lock(tree.listenerMutex);
        return listeners != nullptr ? listeners->size() : 0;
    }

    // Public so tests can compare the hook order directly.
    std::vector<std::string> hookLog;
    Poco::UUID databaseUuid;

private:
    TestTree& tree;
    std::string name;
    std::vector<std::unique_ptr<TestObject>> children;
    // Children removed without deleting; owned here until this node is destroyed.
    std::vector<std::unique_ptr<TestObject>> detached;
    // Not owned; the test keeps the descriptor alive.
    Corvane::ParameterDescriptor* descriptor = nullptr;
    Corvane::Value value;
    bool storable = false;
};

} // namespace ObjectTesting
