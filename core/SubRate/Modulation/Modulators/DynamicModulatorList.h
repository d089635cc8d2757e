#pragma once

#include "Object/DynamicSizeObjectGroup.h"
#include "Object/IndexNames.h"
#include "SubRate/Components/Modulator/Modulator.pb.h"

#include <google/protobuf/repeated_ptr_field.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Corvane
{

class DynamicModulator;

/** What every list of modulator slots shares: up to 32 slots named by their position, four source
    ids per slot from the list's first id on, and the bookkeeping that keeps the selectors of the
    slots pointing at the right slot and output when slots are added, removed or moved.

    A list is read from and written to the repeated modulator field of its owner's message. Older
    data may carry one-based slot positions in the modulators' deprecated id; products that use them
    read the list in that order (ApplyStoredIdOrder once the whole owner has been read).
*/
class DynamicModulatorListBase : public DynamicSizeObjectGroupBase
{
public:
    using StoredModulators = google::protobuf::RepeatedPtrField<ZelmProtocolMessage::Modulator>;

    /** numSourceIds: the ids the owner serves through the list (128); namePrefix: the start of the
        slots' default names ("Performance", "Program", "Patch", "Track", "Voice"); the text is not
        copied.
    */
    DynamicModulatorListBase(const char* name, int32_t numSourceIds, const char* namePrefix,
                             int32_t firstSourceId);
    ~DynamicModulatorListBase() override;

    int32_t GetMaxNumChildren() override;

    /** The request, limited to the free slots and to the source ids that are left, never below 0. */
    int32_t ClampCreateCount(int32_t requestedCount) override;

    /** "Modulator". */
    const char* GetChildStorageTypeName() override;

    /** A deletion whose undo gives the deleted slots' selectors their ids back. */
    std::unique_ptr<UndoableAction> CreateChildDeleteAction(int32_t index, int32_t count) override;

    void ChildrenAdded(int32_t firstIndex, int32_t count) override;
    void ChildrenAboutToBeRemoved(int32_t firstIndex, int32_t count) override;
    void ChildrenRemoved(int32_t firstIndex, int32_t count) override;
    void ChildrenRearranged(const std::vector<int32_t>& newPositions) override;

    //==============================================================================
    /** One slot per stored modulator, in stored order; or, when the product uses stored ids and the
        ids are usable, each modulator in the slot its id names, leaving the order to
        ApplyStoredIdOrder. Ids are usable when every one is within 1 to 32 and none repeats;
        otherwise the stored order holds. Modulators beyond 32 are ignored.
    */
    void ReadFromMessage(const StoredModulators& modulators);

    /** One modulator per slot, in list order; the deprecated id is not written. */
    void WriteToMessage(StoredModulators& modulators);

    /** Moves the slots read by stored id into stored order and deletes the slots that no stored
        modulator filled.
    */
    void ApplyStoredIdOrder();

    //==============================================================================
    DynamicModulator* GetModulator(int32_t index);
    int32_t GetNumSourceIds() const { return numSourceIds; }
    const char* GetNamePrefix() const { return namePrefix; }
    int32_t GetUpdateInterval() const { return updateInterval; }

    /** Blocks per tick of the slots made from now on (the owner's voice-modulator setting); at least
        1.
    */
    void SetUpdateInterval(int32_t interval) { updateInterval = interval > 1 ? interval : 1; }
    int32_t GetFirstSourceId() const { return firstSourceId; }
    const std::vector<int32_t>& GetStoredIdMap() const { return storedIdMap; }

    static constexpr int32_t maxModulators = 32;
    static constexpr int32_t idsPerSlot = 4;

protected:
    /** Stops the engine-side work of slots that are about to go; nothing here. */
    virtual void DeactivateSlots(int32_t firstIndex, int32_t count);

    /** Points the selectors of the slots from the index on at their current places. */
    void RenumberFrom(int32_t firstIndex);

private:
    int32_t numSourceIds;
    const char* namePrefix;
    int32_t updateInterval = 1;
    int32_t firstSourceId;
    std::vector<int32_t> storedIdMap;
};

//==============================================================================
/** A list of modulator slots of kind T. */
template <typename T> class DynamicModulatorList : public DynamicModulatorListBase
{
public:
    using DynamicModulatorListBase::DynamicModulatorListBase;

    /** A new slot named after its position, serving the owner's modulation context. */
    virtual T* CreateModulator(int32_t index) = 0;

    ServerObject* CreateNewChild(int32_t index) override { return CreateModulator(index); }

    T* GetSlot(int32_t index) { return static_cast<T*>(GetModulator(index)); }
};

} // namespace Corvane
