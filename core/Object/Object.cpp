/*
 * Supplies the default behaviour of the Object base: finding children by name or by a
 * '|'-separated path, registering listeners and broadcasting change notices to them, renaming,
 * value text, and building full and display paths. Broadcast holds the listener mutex only between
 * callbacks and raises the notification depth for the walk, so a removal during a walk only nulls
 * the entry and records the object in the deferred cleanup set. The outermost broadcast compacts
 * every recorded object. NotifyDeleted drops the listeners and takes the object out of that set,
 * so no later compaction touches it. The path builders walk up through the parents: BuildFullPath
 * joins names with '|', while BuildDisplayPath skips hidden names and shows numbered names
 * one-based with a label.
 */
#include "Object/Object.h"

#include "Parameter/ParameterDescriptor.h"

#include <algorithm>
#include <cstring>

namespace Corvane
{

namespace
{

// Two null names count as equal; a null name never equals a non-null one.
bool NamesEqual(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return std::strcmp(a, b) == 0;
}

bool IsDecimalNumber(const std::string& name)
{
    // An empty name passes as well, because all_of is true over no characters, so BuildDisplayPath
    // shows an empty name as "1".
    return std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The decimal number plus one, for names of any length ("" counts as 0, "007" as 7).
std::string AddOne(const std::string& digits)
{
    // Leading zeros are stripped first: "007" becomes "7", and an empty or all-zero name becomes
    // "0".
    const size_t firstSignificant = digits.find_first_not_of('0');
    std::string number = firstSignificant == std::string::npos ? "0" : digits.substr(firstSignificant);

    // Adds one from the last digit, turning each trailing 9 into 0 and carrying left: "129" gives
    // "130".
    for (size_t i = number.size(); i-- > 0;)
    {
        if (number[i] != '9')
        {
            ++number[i];
            return number;
        }
        number[i] = '0';
    }
    // Reached only when every digit carried: "99" has become "00" and gets a leading 1, giving
    // "100".
    return "1" + number;
}

// The label a numbered object shows beside its number: its "Name" text, else its "Type" value.
std::string GetIndexLabel(Object& object)
{
    // A Name child whose text is empty falls through to the Type child's value, without unit.
    if (Object* nameChild = object.FindChild("Name"))
    {
        const Value name = nameChild->GetValue();
        if (name.HoldsText() && name.GetText()[0] != '\0')
            return name.GetText();
    }
    if (Object* typeChild = object.FindChild("Type"))
        return typeChild->GetValueAsString(false);
    return {};
}

} // namespace

//==============================================================================
Object::Listener::~Listener() = default;
void Object::Listener::ObjectDeleted(Object*) {}
void Object::Listener::ObjectEnablementChanged(Object*) {}
void Object::Listener::ObjectRenamed(Object*) {}
void Object::Listener::ObjectValueAboutToChange(Object*) {}
void Object::Listener::ObjectValueChanged(Object*, ChangeMode) {}
void Object::Listener::ObjectValueDescriptorReassigned(Object*) {}
void Object::Listener::ObjectInfoChanged(Object*) {}
void Object::Listener::ObjectDatabaseIdChanged(Object*, bool) {}
void Object::Listener::ObjectRecallStarted(Object*) {}
void Object::Listener::ObjectRecallCompleted(Object*) {}
void Object::Listener::ObjectChildAboutToChange(Object*, int32_t, Object*) {}
void Object::Listener::ObjectChildChanged(Object*, int32_t, Object*) {}
void Object::Listener::ObjectChildAdded(Object*, int32_t, int32_t) {}
void Object::Listener::ObjectChildRemoved(Object*, int32_t, int32_t) {}
void Object::Listener::ObjectChildRearranged(Object*, const std::vector<int32_t>&) {}

//==============================================================================
Object::Object() = default;

Object::~Object() = default;

int64_t Object::GetID()
{
    return id;
}

Object* Object::GetParent()
{
    return parent;
}

// The base has no database row; GetEffectiveDatabaseUuid treats 0 as having no row.
int64_t Object::GetDatabaseRowId()
{
    return 0;
}

Poco::UUID Object::GetCopiedFromDatabaseUuid()
{
    return Poco::UUID::null();
}

int64_t Object::GetCopiedFromDatabaseRowId()
{
    return 0;
}

void Object::SetCopiedFromDatabaseUuid(const Poco::UUID&) {}

// The base object resolves to itself: the reference passed in is overwritten with this object and
// also returned.
boost::intrusive_ptr<Object> Object::GetResolvedObject(boost::intrusive_ptr<Object>& reference)
{
    reference = this;
    return reference;
}

Object* Object::FindChild(const char* name)
{
    if (name == nullptr)
        return nullptr;
    const int32_t count = GetNumChildren();
    for (int32_t i = 0; i < count; ++i)
    {
        // Null children are skipped, and the first child with the name wins when names repeat.
        Object* child = GetChild(i);
        if (child != nullptr && NamesEqual(child->GetName(), name))
            return child;
    }
    return nullptr;
}

Object* Object::FindObjectByPath(const std::string& path)
{
    // Names compare as C strings, so a NUL would cut a name short and find another object.
    if (path.find('\0') != std::string::npos)
        return nullptr;
    Object* current = this;
    size_t start = 0;
    // Empty components, as from a leading, doubled or trailing '|', are skipped, so "|A|B" and
    // "A|B" resolve alike; ".." steps to the parent, so "..|Mix" finds the parent's child "Mix". A
    // failed step leaves null, which ends the walk and is returned.
    while (current != nullptr && start <= path.size())
    {
        size_t end = path.find('|', start);
        if (end == std::string::npos)
            end = path.size();

        if (end > start)
        {
            const std::string component = path.substr(start, end - start);
            current = component == ".." ? current->GetParent() : current->FindChild(component.c_str());
        }
        start = end + 1;
    }
    return current;
}

int32_t Object::IndexOfChildNamed(const char* name)
{
    if (name == nullptr)
        return -1;
    const int32_t count = GetNumChildren();
    for (int32_t i = 0; i < count; ++i)
    {
        Object* child = GetChild(i);
        if (child != nullptr && NamesEqual(child->GetName(), name))
            return i;
    }
    return -1;
}

int32_t Object::IndexOfChild(Object* child)
{
    const int32_t count = GetNumChildren();
    for (int32_t i = 0; i < count; ++i)
        if (GetChild(i) == child)
            return i;
    return -1;
}

bool Object::CanCreateChild()
{
    return false;
}

Object* Object::CreateChildAt(ChangeMode changeMode)
{
    // The child goes at the end; max guards against a negative count, and it is returned only when
    // CreateChild reports exactly one child made.
    const int32_t index = std::max(0, GetNumChildren());
    return CreateChild(index, 1, changeMode) == 1 ? GetChild(index) : nullptr;
}

// The base keeps no reference count; RetainReference and ReleaseReference do nothing and
// GetReferenceCount reports 0.
void Object::RetainReference() {}

void Object::ReleaseReference() {}

int32_t Object::GetReferenceCount()
{
    return 0;
}

// The child and rearrangement hooks are empty in the base; RemoveChildren calls them around
// DetachChildren.
void Object::ChildValueAboutToChange(Object*, const Value&) {}

void Object::ChildValueChanged(Object*, ChangeMode) {}

void Object::ChildrenAdded(int32_t, int32_t) {}

void Object::ChildrenAboutToBeRemoved(int32_t, int32_t) {}

void Object::ChildrenRemoved(int32_t, int32_t) {}

void Object::ChildrenRearranged(const std::vector<int32_t>&) {}

//==============================================================================
void Object::AddListener(Listener* listener)
{
    // A null listener is ignored, the list is created on first use, and a listener already present
    // is not added twice.
    if (listener == nullptr)
        return;

    std::lock_guard lock(GetListenerMutex());
    if (listeners == nullptr)
        listeners = std::make_unique<std::vector<Listener*>>();
    if (std::find(listeners->begin(), listeners->end(), listener) == listeners->end())
        listeners->push_back(listener);
}

void Object::RemoveListener(Listener* listener)
{
    if (listener == nullptr)
        return;

    std::lock_guard lock(GetListenerMutex());
    if (listeners == nullptr)
        return;

    const auto entry = std::find(listeners->begin(), listeners->end(), listener);
    if (entry == listeners->end())
        return;

    // Outside any broadcast the entry is erased at once; inside one, erasing would shift the
    // indices a walk is using.
    if (GetNotificationDepth() < 1)
    {
        listeners->erase(entry);
    }
    else
    {
        // A broadcast walks the list: only mark the entry, it goes when the broadcasts end.
        *entry = nullptr;
        GetDeferredListenerCleanup().insert(this);
    }
}

void Object::RemoveAllListeners()
{
    DropListeners();
}

// The same rule as RemoveListener, applied to every entry at once.
void Object::DropListeners()
{
    std::lock_guard lock(GetListenerMutex());
    if (listeners == nullptr)
        return;

    if (GetNotificationDepth() < 1)
    {
        listeners->clear();
    }
    else
    {
        std::fill(listeners->begin(), listeners->end(), nullptr);
        GetDeferredListenerCleanup().insert(this);
    }
}

// Removes the null entries of each recorded object and then empties the set; objects whose list
// was never created are skipped.
void Object::CompactDeferredListeners(DeferredListenerCleanup& cleanup)
{
    for (Object* object : cleanup)
    {
        if (object->listeners != nullptr)
        {
            auto& list = *object->listeners;
            list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
        }
    }
    cleanup.clear();
}

template <typename Callback> bool Object::Broadcast(Callback callback, bool toPublisher)
{
    // Callbacks run with the mutex released, so a listener may add or remove listeners, or start a
    // nested broadcast, from inside its callback.
    std::unique_lock lock(GetListenerMutex());
    AdjustNotificationDepth(1);

    // Listeners added by a callback of this broadcast wait for the next one.
    const size_t count = listeners != nullptr ? listeners->size() : 0;
    for (size_t i = 0; i < count; ++i)
    {
        // Read afresh: an append may have moved the list; removals only null entries meanwhile.
        Listener* listener = (*listeners)[i];
        if (listener == nullptr)
            continue;
        lock.unlock();
        callback(*listener);
        lock.lock();
    }

    bool publisherTold = false;
    // The publisher is told after all listeners, only for a published object and only when asked;
    // the result says whether it was told.
    if (toPublisher && IsPublished())
    {
        if (Listener* publisher = GetNotificationPublisher())
        {
            lock.unlock();
            callback(*publisher);
            lock.lock();
            publisherTold = true;
        }
    }

    // Only the outermost broadcast, when the depth is back to 0, compacts the lists that nested
    // removals left with nulls.
    AdjustNotificationDepth(-1);
    if (GetNotificationDepth() == 0)
        CompactDeferredListeners(GetDeferredListenerCleanup());
    return publisherTold;
}

void Object::NotifyEnablementChanged()
{
    Broadcast([this](Listener& l) { l.ObjectEnablementChanged(this); });
}

void Object::NotifyRenamed()
{
    Broadcast([this](Listener& l) { l.ObjectRenamed(this); });
}

void Object::NotifyValueAboutToChange()
{
    Broadcast([this](Listener& l) { l.ObjectValueAboutToChange(this); });
}

void Object::NotifyValueChanged(ChangeMode changeMode)
{
    Broadcast([this, changeMode](Listener& l) { l.ObjectValueChanged(this, changeMode); });
}

void Object::NotifyValueDescriptorReassigned()
{
    Broadcast([this](Listener& l) { l.ObjectValueDescriptorReassigned(this); });
}

void Object::NotifyInfoChanged()
{
    Broadcast([this](Listener& l) { l.ObjectInfoChanged(this); });
}

void Object::NotifyDatabaseIdChanged(bool changedDuringWrite)
{
    Broadcast([this, changedDuringWrite](Listener& l)
              { l.ObjectDatabaseIdChanged(this, changedDuringWrite); });
}

void Object::NotifyRecallStarted()
{
    Broadcast([this](Listener& l) { l.ObjectRecallStarted(this); });
}

void Object::NotifyRecallCompleted()
{
    Broadcast([this](Listener& l) { l.ObjectRecallCompleted(this); });
}

void Object::NotifyChildAboutToChange(int32_t index, Object* currentChild)
{
    Broadcast([=, this](Listener& l) { l.ObjectChildAboutToChange(this, index, currentChild); });
}

void Object::NotifyChildChanged(int32_t index, Object* replacedChild)
{
    Broadcast([=, this](Listener& l) { l.ObjectChildChanged(this, index, replacedChild); });
}

void Object::NotifyChildAdded(int32_t firstIndex, int32_t count)
{
    Broadcast([=, this](Listener& l) { l.ObjectChildAdded(this, firstIndex, count); });
}

void Object::NotifyChildRemoved(int32_t firstIndex, int32_t count)
{
    Broadcast([=, this](Listener& l) { l.ObjectChildRemoved(this, firstIndex, count); });
}

void Object::NotifyChildRearranged(const std::vector<int32_t>& newPositions)
{
    // A copy of its own: the caller's vector may change while listeners run.
    const std::vector<int32_t> positions = newPositions;
    // Capturing the copy by reference is enough, since Broadcast has returned before positions
    // goes out of scope.
    Broadcast([this, &positions](Listener& l) { l.ObjectChildRearranged(this, positions); });
}

void Object::NotifyDeleted()
{
    // A class may tell of its deletion before its base does (a parameter before its server object),
    // each notice finding the tree its way: the publisher hears the first that reaches it, no other.
    if (Broadcast([this](Listener& l) { l.ObjectDeleted(this); }, !deletionPublished))
        deletionPublished = true;
    DropListeners();

    // No later compaction may touch the object once it is gone.
    std::lock_guard lock(GetListenerMutex());
    GetDeferredListenerCleanup().erase(this);
}

void Object::NotifyDeletedDeferred()
{
    // Unlike NotifyDeleted, this neither consults nor sets deletionPublished, and the object stays
    // in the deferred cleanup set.
    Broadcast([this](Listener& l) { l.ObjectDeleted(this); });
    DropListeners();
}

//==============================================================================
bool Object::IsValidName(const char* name)
{
    // '|' separates path components, so names containing it or a newline are rejected, as is a
    // null name.
    return name != nullptr && std::strpbrk(name, "|\n") == nullptr;
}

void Object::SetNameIfChanged(const char* name)
{
    // The name is set and listeners are told only when it really changes; a null name compares
    // equal only to a null one.
    if (NamesEqual(GetName(), name))
        return;
    SetName(name);
    NotifyRenamed();
}

Object* Object::FindStorableAncestor()
{
    // The search starts with this object itself, so a storable object returns itself.
    for (Object* object = this; object != nullptr; object = object->GetParent())
        if (object->IsStorable())
            return object;
    return nullptr;
}

bool Object::IsDescendantOf(Object* other)
{
    if (other == nullptr)
        return false;
    // The walk starts at the parent, so an object is never its own descendant.
    for (Object* ancestor = GetParent(); ancestor != nullptr; ancestor = ancestor->GetParent())
        if (ancestor == other)
            return true;
    return false;
}

bool Object::HasDatabaseUuid()
{
    return !GetDatabaseUuid().isNull();
}

Poco::UUID Object::GetEffectiveDatabaseUuid()
{
    // An object with no row of its own falls back to the UUID it was copied from.
    return GetDatabaseRowId() != 0 ? GetDatabaseUuid() : GetCopiedFromDatabaseUuid();
}

bool Object::IsModulatable()
{
    const ParameterDescriptor* descriptor = GetParameterDescriptor();
    return descriptor != nullptr && descriptor->CanModulate();
}

std::string Object::GetValueAsString(bool withUnit)
{
    const Value value = GetValue();
    return withUnit ? GetValueTextWithUnit(value) : GetValueAsText(value);
}

std::string Object::GetValueTextWithUnit(const Value& value)
{
    const std::string text = GetValueAsText(value);
    const ParameterDescriptor* descriptor = GetParameterDescriptor();
    const std::string unit = descriptor != nullptr ? descriptor->GetUnitText() : std::string();

    // An empty unit leaves the text alone, "%" is appended directly ("50%"), and any other unit
    // follows a space ("3 dB").
    if (unit.empty())
        return text;
    if (unit == "%")
        return text + unit;
    return text + " " + unit;
}

void Object::MarkPublished()
{
    // Marks this object and every ancestor up to the root; returns at once if this object is
    // already marked.
    if (IsPublished())
        return;
    for (Object* object = this; object != nullptr; object = object->GetParent())
        object->published.store(true, std::memory_order_relaxed);
}

void Object::BeginValueChange(const Value& newValue)
{
    // The parent's hook runs before the listeners hear the change; EndValueChange keeps the same
    // order after it.
    if (Object* parentObject = GetParent())
        parentObject->ChildValueAboutToChange(this, newValue);
    NotifyValueAboutToChange();
}

void Object::EndValueChange(ChangeMode changeMode)
{
    if (Object* parentObject = GetParent())
        parentObject->ChildValueChanged(this, changeMode);
    NotifyValueChanged(changeMode);
}

bool Object::RemoveChildren(int32_t index, int32_t count, bool deleteChildren)
{
    const int32_t numChildren = GetNumChildren();
    // An empty or negative count, or an index outside the children, changes nothing and returns
    // false.
    if (count < 1 || index < 0 || index >= numChildren)
        return false;

    // Hooks and listeners hear of the children that are really removed, never more.
    count = std::min(count, numChildren - index);
    // With 5 children, index 3 and count 10, every step here sees count 2; the hooks bracket the
    // detach and listeners hear last.
    ChildrenAboutToBeRemoved(index, count);
    DetachChildren(index, count, deleteChildren);
    ChildrenRemoved(index, count);
    NotifyChildRemoved(index, count);
    return true;
}

bool Object::IsHiddenPathComponent(const char* name)
{
    return name != nullptr && (std::strcmp(name, "Object") == 0 || std::strcmp(name, "Filter Matrix") == 0);
}

const std::string& Object::GetDisplayPathSeparator()
{
    static const std::string separator = ": ";
    return separator;
}

std::string Object::BuildFullPath()
{
    const char* rawName = GetName();
    const std::string name = rawName != nullptr ? rawName : "";
    // A child's path is its parent's full path, '|' and its own name: root "A" with child "B"
    // gives "|A|B". An unnamed root gives an empty path.
    if (Object* parentObject = GetParent())
        return parentObject->GetFullPath() + "|" + name;
    return name.empty() ? std::string() : "|" + name;
}

std::string Object::BuildDisplayPath(Object* upTo)
{
    const std::string& separator = GetDisplayPathSeparator();
    std::string result;

    // Walks from this object up to, but not including, upTo (up to the root when it is null),
    // skipping hidden names.
    for (Object* current = this; current != nullptr && current != upTo; current = current->GetParent())
    {
        const char* rawName = current->GetName();
        const std::string name = rawName != nullptr ? rawName : "";
        if (IsHiddenPathComponent(name.c_str()))
            continue;

        std::string component = name;
        // Numbered names show one-based with a label: "0" with Name text "Kick" becomes "1: Kick".
        if (IsDecimalNumber(name))
        {
            component = AddOne(name);
            const std::string label = GetIndexLabel(*current);
            if (!label.empty())
                component += separator + label;
        }
        // Each component is prepended, so the result reads root first, with a separator after
        // every component.
        result = component + separator + result;
    }

    // Drops the trailing separator: "Kit: 1: Kick: " becomes "Kit: 1: Kick"; an empty result stays
    // empty.
    if (result.size() >= separator.size())
        result.resize(result.size() - separator.size());
    return result;
}

} // namespace Corvane
