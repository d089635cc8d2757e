/*
 * Holds the per-data-type table of selector names, one-entry type lists and undo flags. It also
 * keeps a process-wide set of live descriptors, so each descriptor can be attached to the sound
 * library whichever of the two is made first. A descriptor registers itself and, if the library
 * already exists, starts listening at once; a library made later calls ListenToLibrary to attach
 * the rest. Every library change callback ends in NotifyChanged, which forwards DescriptorChanged
 * to the descriptor's own listeners.
 */
#include "Database/Selector/DatabaseSelectorParameterDescriptorBase.h"

#include "Database/SoundLibrary/SoundLibrary.h"

#include <array>
#include <mutex>
#include <set>

namespace Corvane
{

namespace
{

using Entry = DatabaseSelectorParameterDescriptorBase::TypeEntry;

// By data type; type 0 lists no type.
const std::array<Entry, DatabaseSelectorParameterDescriptorBase::numDataTypes> typeEntries = {{
    {"Unknown Selector (Invalid)", {0, 0}, true},
    {"Sample Selector", {1, 0}, true},
    {"Multisample Selector", {2, 0}, true},
    {"Multisample Set Selector", {3, 0}, true},
    {"Program Selector", {4, 0}, true},
    {"Performance Selector", {5, 0}, false},
    {"Arpeggio Pattern Selector", {6, 0}, true},
    {"Piano Type Selector", {7, 0}, true},
    {"Scale Selector", {8, 0}, true},
    {"Wave Sequence Selector", {9, 0}, true},
    {"Step Sequence Selector", {10, 0}, true},
    {"Classic Vector EG Selector", {11, 0}, true},
    {"Effect Selector", {12, 0}, true},
    {"RSG Master Control Selector", {13, 0}, true},
    {"RSG Timing Lane Selector", {14, 0}, true},
    {"RSG Value Lane Selector", {15, 0}, true},
    {"Sound List Selector", {16, 0}, true},
    {"Multi Lane Step Sequence Selector", {17, 0}, true},
    {"Orbik Physics", {18, 0}, true},
    {"Wave Table", {19, 0}, true},
}};

/** Every descriptor alive, so that a library made after them still tells them of its changes. Never
    destroyed: the registries of the static descriptors, made before it, go after it at exit.
*/
struct LiveDescriptors
{
    std::mutex mutex;
    std::set<DatabaseSelectorParameterDescriptorBase*> descriptors;
};

LiveDescriptors& GetLiveDescriptors()
{
    // The set is allocated once and never deleted, so it outlives descriptors destroyed at exit in
    // any order. The function-local static makes its first construction thread-safe.
    static LiveDescriptors* const live = new LiveDescriptors;
    return *live;
}

} // namespace

void DatabaseSelectorParameterDescriptorBase::ListenToLibrary(SoundLibraryBase& library)
{
    LiveDescriptors& live = GetLiveDescriptors();
    // The lock stops a descriptor made or destroyed on another thread from changing the set while
    // it is walked.
    const std::lock_guard lock(live.mutex);
    for (DatabaseSelectorParameterDescriptorBase* descriptor : live.descriptors)
        library.AddListener(descriptor);
}

const DatabaseSelectorParameterDescriptorBase::TypeEntry&
DatabaseSelectorParameterDescriptorBase::GetTypeEntry(int32_t dataType)
{
    // at throws std::out_of_range for a type outside 0..19; GetOrCreate checks the range before it
    // calls this.
    return typeEntries.at(static_cast<size_t>(dataType));
}

DatabaseSelectorParameterDescriptorBase::DatabaseSelectorParameterDescriptorBase(const char* descriptorName,
                                                                                 const int32_t* types,
                                                                                 bool undo)
    : ServerParameterDescriptor(descriptorName)
    , dataTypes(types)
    , allowUndo(undo)
{
    LiveDescriptors& live = GetLiveDescriptors();
    const std::lock_guard lock(live.mutex);
    live.descriptors.insert(this);
    // A descriptor made after the library missed ListenToLibrary, so it attaches itself here.
    if (SoundLibrary* library = SoundLibrary::GetExistingInstance())
        library->AddListener(this);
}

DatabaseSelectorParameterDescriptorBase::~DatabaseSelectorParameterDescriptorBase()
{
    {
        LiveDescriptors& live = GetLiveDescriptors();
        const std::lock_guard lock(live.mutex);
        // Leaving the set first stops a later ListenToLibrary from attaching a descriptor that is
        // being destroyed.
        live.descriptors.erase(this);
    }
    if (SoundLibrary* library = SoundLibrary::GetExistingInstance())
        library->RemoveListener(this);
}

SoundDatabase* DatabaseSelectorParameterDescriptorBase::GetDatabase()
{
    SoundLibrary* library = SoundLibrary::GetExistingInstance();
    return library != nullptr ? library->GetDatabase() : nullptr;
}

Value DatabaseSelectorParameterDescriptorBase::MakeInt64Value(int64_t number)
{
    Value value;
    value.SetInt64(number);
    return value;
}

Value DatabaseSelectorParameterDescriptorBase::MakeUuidValue(const Poco::UUID& uuid)
{
    Value value;
    value.SetUuid(uuid);
    return value;
}

void DatabaseSelectorParameterDescriptorBase::NotifyChanged()
{
    NotifyListeners([](ParameterDescriptor::Listener& listener, ParameterDescriptor& descriptor)
                    { listener.DescriptorChanged(&descriptor); });
}

} // namespace Corvane
