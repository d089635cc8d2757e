#pragma once

// What the tests of the modulation processes and the processor share: a source whose four lanes the
// test sets, an owner that is the modulation context of its children and serves such sources, and a
// process with its state built in a room as the processor's block keeps it.

#include "Object/ServerObject.h"
#include "ObjectValueTesting.h"
#include "Parameter/Signal/ModulationSourceIds.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessBase.h"
#include "SubRate/Modulation/ModulationSource.pb.h"
#include "SubRate/Modulation/Routing/ModulationContext.h"
#include "SubRate/Modulation/Routing/ModulationMatrix.h"
#include "SubRate/Modulation/Routing/ModulationSource.h"
#include "SubRate/Modulation/Routing/ModulationSourceSelector.h"

#include <map>

namespace ProcessTesting
{

using namespace Corvane;
using ObjectTesting::Set;

constexpr IntLanes allLanes{-1, -1, -1, -1};

/** A source with the lane values the test sets; it remembers the output it was last asked for. */
class LaneSource : public ModulationSource
{
public:
    LaneSource()
        : ModulationSource("Lanes")
    {
    }

    FloatLanes GetValue(const ModulationSourceData*, int32_t outputIndex) override
    {
        lastOutput = outputIndex;
        return values;
    }
    bool HasValue(const ModulationSourceData*) override { return hasValue; }
    bool IsValidOutput(int32_t) override { return true; }

    FloatLanes values{};
    bool hasValue = true;
    int32_t lastOutput = -1;
};

/** Stands in for the owner of a modulator slot: the modulation scope of everything below it,
    serving the sources the test lists.
*/
class SourceOwner : public ServerObject, public ModulationContext
{
public:
    SourceOwner()
        : ServerObject("Owner")
        , ModulationContext(nullptr, nullptr, "Modulation Source Test Owner", "Modulation Target Test Owner")
    {
    }
    ~SourceOwner() override { ClearModulationMatrix(); }

    ModulationContext* GetModulationScope() override { return this; }
    ModulationSource* FindModulationSource(int32_t sourceId) override
    {
        const auto entry = served.find(sourceId);
        return entry != served.end() ? entry->second : nullptr;
    }

    std::map<int32_t, ModulationSource*> served;
};

/** Stands in for a modulator or process slot: its modulation scope is the owner's from the start,
    parented or not, as the processes and the processor look it up when they are built.
*/
class ScopedSlot : public ServerObject
{
public:
    explicit ScopedSlot(SourceOwner& slotOwner)
        : ServerObject("0")
        , owner(slotOwner)
    {
    }

    ModulationContext* GetModulationScope() override { return &owner; }

private:
    SourceOwner& owner;
};

/** A process's state, built in a room as the processor builds it. */
class ProcessState
{
public:
    explicit ProcessState(ModulationProcessBase& process)
        : state(process.ConstructSubRateParams(room))
    {
    }
    ~ProcessState() { state->~ModulationProcessBaseSubRateParams(); }

    template <typename T> T& As() { return *static_cast<T*>(state); }

    alignas(ModulationProcessBaseSubRateParams::roomAlignment) unsigned char room
        [ModulationProcessBaseSubRateParams::roomSize];
    ModulationProcessBaseSubRateParams* state;
};

/** One update of a process for four lane inputs, all lanes on. */
inline FloatLanes RunProcess(ModulationProcessBase& process, ProcessState& state, const FloatLanes& input,
                             const ModulationSourceData* data = nullptr, const IntLanes& mask = allLanes)
{
    FloatLanes output{};
    process.Process(output, input, data, state.state, mask);
    return output;
}

/** Selects an id as a stored one is read: kept whether or not it resolves. */
inline void SelectStored(ModulationSourceSelector& selector, int32_t id)
{
    ZelmProtocolMessage::ModulationSource stored;
    stored.set_type(ModulationSourceToStorage(id));
    stored.set_output_index(ModulationSourceIds::GetOutputIndex(id));
    selector.ReadFromMessage(stored, 0);
}

} // namespace ProcessTesting
