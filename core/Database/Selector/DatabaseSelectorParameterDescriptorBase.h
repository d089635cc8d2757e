#pragma once

#include "Database/SoundLibrary/SoundLibraryBase.h"
#include "Parameter/ServerParameterDescriptor.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace Corvane
{

class SoundDatabase;

/** A descriptor whose value space is the sound database: the rows of some data types.

    It listens to the sound library and tells its own listeners DescriptorChanged whenever rows are
    added, removed or changed, so that clients fetch the texts of their values again. Every answer
    is read from the database at the time of the call; before the library has opened its database
    the descriptor answers as for an empty one. A descriptor made before the library exists starts
    no library: the library, once made, takes every descriptor that exists as a listener.
*/
class DatabaseSelectorParameterDescriptorBase : public ServerParameterDescriptor,
                                                public SoundLibraryBase::Listener
{
public:
    /** The name and the zero-terminated type list are not copied: pass texts that outlive it. */
    DatabaseSelectorParameterDescriptorBase(const char* name, const int32_t* dataTypes, bool allowUndo);
    ~DatabaseSelectorParameterDescriptorBase() override;

    /** Registers every live descriptor with the library; the library calls it once it exists. */
    static void ListenToLibrary(SoundLibraryBase& library);

    bool AllowUndo() const override { return allowUndo; }
    const int32_t* GetAssociatedDatabaseTypes() const override { return dataTypes; }

    void SoundsAdded(SoundLibraryBase*, const SoundLibraryBase::RowIdSet&) override { NotifyChanged(); }
    void SoundsRemoved(SoundLibraryBase*, const SoundLibraryBase::RowIdSet&) override { NotifyChanged(); }
    void SoundsChanged(SoundLibraryBase*, const SoundLibraryBase::RowIdSet&) override { NotifyChanged(); }

    /** The number of data types with a selector of each kind. */
    static constexpr int32_t numDataTypes = 20;

    /** The name of the selector of a data type, its one-entry type list and its undo flag. */
    struct TypeEntry
    {
        const char* name;
        int32_t dataTypes[2];
        bool allowUndo;
    };
    static const TypeEntry& GetTypeEntry(int32_t dataType);

protected:
    /** The library's open database, or null. */
    static SoundDatabase* GetDatabase();

    static Value MakeInt64Value(int64_t number);
    static Value MakeUuidValue(const Poco::UUID& uuid);

    /** The process-wide selector of class T for a data type, made from its table entry on first use
        and kept until exit; null outside 0..19.
    */
    template <typename T> static T* GetOrCreate(int32_t dataType)
    {
        if (static_cast<uint32_t>(dataType) >= static_cast<uint32_t>(numDataTypes))
            return nullptr;
        static std::mutex mutex;
        static std::map<int32_t, std::unique_ptr<T>> registry;
        std::lock_guard<std::mutex> lock(mutex);
        std::unique_ptr<T>& entry = registry[dataType];
        if (entry == nullptr)
        {
            const TypeEntry& type = GetTypeEntry(dataType);
            entry = std::make_unique<T>(type.name, type.dataTypes, type.allowUndo);
        }
        return entry.get();
    }

private:
    void NotifyChanged();

    const int32_t* dataTypes;
    bool allowUndo;
};

} // namespace Corvane
