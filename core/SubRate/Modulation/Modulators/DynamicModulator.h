#pragma once

#include "Object/DynamicTypedObject.h"
#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Components/Modulator/Modulator.pb.h"
#include "SubRate/Modulation/Modulators/DynamicModulatorTypeChangeAction.h"
#include "SubRate/Modulation/Modulators/ModulatorBase.h"
#include "SubRate/Modulation/Modulators/ModulatorTrigger.h"
#include "SubRate/Modulation/Routing/ModulationSource.h"
#include "SubRate/Modulation/Routing/ModulationSourceSelectorList.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace google::protobuf
{
class FieldDescriptor;
}

namespace Corvane
{

class DynamicModulatorListBase;
class ModulationContext;

/** The kinds of modulator a slot holds, in the order of the slot's "Type" list. */
enum class ModulatorType : int32_t
{
    Off = 0,
    LFO = 1,
    EG = 2,
    ADSR = 3,
    AnalogADSR = 4,
    KeyTrack = 5,
    NoteTable = 6,
    StepSequencer = 7,
    NumberGenerator = 8,
    ModulationProcessor = 9,
    VectorEG = 10
};

/** A modulator slot: what a user adds to a modulator list. It has a "Name", an "Enable" switch and a
    "Type", and holds the modulator of that type as its child "Object", replaced whenever the type
    changes. It is itself the modulation source that selectors point at, whatever its type: its
    ids are those of its place in the list, four per slot, one per output.

    The engine side never reads the typed child directly: it works with a modulator pointer that
    changes on the engine thread, between blocks, before the old modulator goes.

    DynamicCommonModulator (one instance on the owner's channel) and DynamicVoiceModulator (one per
    sounding voice vector) are the two kinds.
*/
class DynamicModulator
    : public StorableServerObject<
          ZelmProtocolMessage::Modulator,
          NamedDynamicTypedObject<ModulatorBase, ModulatorType, DynamicModulatorTypeChangeAction>, true>,
      public ModulationSource
{
public:
    /** context: the owner's modulation context, which the modulators' sources resolve in.
        updateInterval: the list's, handed to the modulators. voiceSlot: built for a voice list.
    */
    DynamicModulator(const char* name, ModulationContext* context, int32_t updateInterval, bool voiceSlot);

    /** Points the selectors that still refer to the slot at "Off" first. */
    ~DynamicModulator() override;

    //==============================================================================
    /** A new, nameless modulator of the kind: "Off" for a type that names none. */
    ModulatorBase* CreateObjectForType(ModulatorType type) override;

    /** "Off" for the type "Off"; otherwise the list's prefix, the kind's name stem and how many
        slots of the list hold this kind, this one included.
    */
    std::string GetDefaultName() override;

    void ChildValueChanged(Object* child, ChangeMode changeMode) override;

    /** The modulator moves with its slot. */
    void PlacedInTree() override;

    /** Name, enable, and the modulator in the member of the one-of that its kind selects. */
    void WriteToMessage(ZelmProtocolMessage::Modulator& message) override;

    /** The kind from the one-of (an unknown member reads as "Off"), name (the default one only when
        absent: a stored "" reads as an empty name), enable (on when absent), then the modulator from
        its member, or from that member's defaults when the message holds another one.
    */
    void ReadFromMessage(const ZelmProtocolMessage::Modulator& message) override;

    /** The block that serves the data, or null. */
    virtual ModulatorBaseSubRateParams* GetSubRateParams(const ModulationSourceData* data) = 0;

    //==============================================================================
    // The slot as a modulation source.
    FloatLanes GetValue(const ModulationSourceData* data, int32_t outputIndex) override;
    std::array<FloatLanes, 2> GetValueBlock(const ModulationSourceData* data, int32_t outputIndex) override;
    bool HasValue(const ModulationSourceData* data) override;
    bool IsValidOutput(int32_t outputIndex) override;

    /** The slot's name and the name of the output the id selects. */
    std::string GetSourceName(int32_t sourceId) override;
    int32_t GetCategory() override;
    ServerObject* GetSourceObject() override;
    void AddSelector(ModulationSourceSelector* selector) override;
    void RemoveSelector(ModulationSourceSelector* selector) override;
    void AddSourceUser();
    void RemoveSourceUser();

    // Both bases name these: the object tree's forms stay reachable.
    using ServerObject::GetValue;
    using ServerObject::HasValue;
    const char* GetName() override { return ServerObject::GetName(); }

    //==============================================================================
    /** Points the slot's selectors at "Off", holding the edit lock. */
    void ClearSelectors();

    /** Points the slot's selectors at its ids for the index, each keeping its output. */
    void RenumberSelectors(int32_t firstSourceId, int32_t index);

    ModulatorType GetType() { return static_cast<ModulatorType>(typeParameter.GetValue().GetInt()); }
    bool IsEnabled() { return enable.GetValue().GetInt() != 0; }
    BoolParameter& GetEnableParameter() { return enable; }
    ModulationSourceSelectorList& GetSelectorList() { return selectors; }
    ModulationContext* GetModulationContext() const { return modulationContext; }

    /** The list the slot is in, or null. */
    DynamicModulatorListBase* GetList();

    /** The slot's index in its list; -1 outside one. */
    int32_t GetIndexInList();

    /** The modulator the engine side works with, and its type; changed on the engine thread. */
    ModulatorBase* GetEngineModulator() const { return engineModulator.load(); }
    int32_t GetEngineType() const { return engineType.load(); }

    /** Runs the closure on the engine thread of the object's engine (inline there, or without an
        engine) and waits.
    */
    static void RunOnEngineThread(ServerObject& object, const std::function<void()>& closure);

    /** The trigger descriptors of the slots' modulators that have a trigger. */
    static const ModulatorTrigger::Descriptors& SlotTriggerDescriptors();

    static constexpr int32_t numOutputs = 4;

protected:
    /** The new modulator takes over on the engine thread, before the old one goes. */
    void TypedObjectChanged(ModulatorBase* newModulator) override;

    /** Runs on the engine thread when the engine modulator changes, before the new one is set. */
    virtual void EngineModulatorReplacing() {}

    /** "Enable" changed. */
    virtual void EnableChanged() {}

    /** Runs the closure on the slot's engine thread and waits. */
    void RunOnEngineThread(const std::function<void()>& closure);

    /** The one-of member that stores the current type; null for "Off". */
    const google::protobuf::FieldDescriptor* GetTypedMember();

    /** The output of a block, zeros without one. */
    static std::array<FloatLanes, 2> OutputOf(const ModulatorBaseSubRateParams* block, int32_t outputIndex);

    /** Copies lane 0 of every value and auxiliary row of the four outputs to lanes 1 to 3. */
    static void SpreadLaneZero(ModulatorBaseSubRateParams& block);

    /** Zeroes the four outputs' rows. */
    static void ZeroOutputs(ModulatorBaseSubRateParams& block);

    ModulationContext* modulationContext;
    BoolParameter enable;
    ModulationSourceSelectorList selectors;
    int32_t updateInterval;
    bool voiceSlot;

private:
    std::atomic<ModulatorBase*> engineModulator{nullptr};
    std::atomic<int32_t> engineType{-1};
};

} // namespace Corvane
