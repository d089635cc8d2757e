#pragma once

#include "Object/ServerObject.h"
#include "Parameter/Signal/ModulationSourceData.h"

#include <cstddef>
#include <cstdint>

namespace google::protobuf
{
class Message;
} // namespace google::protobuf

namespace Corvane
{

class ModulationContext;
class ModulationSourceSelector;

/** The per-voice state of one process of a modulation processor's chain, built in place in a room
    of the processor's block. This header holds nothing but its type; processes that remember values
    per lane extend it and copy their lane words in CopyLane.
*/
struct ModulationProcessBaseSubRateParams
{
    virtual ~ModulationProcessBaseSubRateParams() = default;

    /** Takes one lane of another state of the same type; nothing here. */
    virtual void CopyLane(int32_t destinationLane, int32_t sourceLane,
                          const ModulationProcessBaseSubRateParams& source);

    /** The room each process slot of the processor's block reserves for a state, and its alignment. */
    static constexpr size_t roomSize = 48;
    static constexpr size_t roomAlignment = 8;
};

//==============================================================================
/** One stage of a modulation processor's chain: it turns four lane values into four lane values.

    The process object holds only settings; its running state lives in the processor's block
    (ConstructSubRateParams), so one object serves every voice. A process slot creates the process
    of its kind and stores it inside the slot's message, in the member its kind selects.
*/
class ModulationProcessBase : public ServerObject
{
public:
    explicit ModulationProcessBase(const char* objectName);

    /** Builds the process's state in the room (roomSize bytes) and returns it; the header here. */
    virtual ModulationProcessBaseSubRateParams* ConstructSubRateParams(void* room);

    /** The lanes of the mask start afresh from the input; nothing here. */
    virtual void Start(const FloatLanes& input, const ModulationSourceData* data,
                       ModulationProcessBaseSubRateParams* state, const IntLanes& laneMask);

    /** Computes the four output lanes from the four input lanes. */
    virtual void Process(FloatLanes& output, const FloatLanes& input, const ModulationSourceData* data,
                         ModulationProcessBaseSubRateParams* state, const IntLanes& laneMask) = 0;

    /** Whether the process reads a source whose value differs from voice to voice; false here. */
    virtual bool UsesVoiceSources();

    /** Writes the process into its own message: the member of the slot's message that its kind
        selects.
    */
    virtual void WriteToMessage(google::protobuf::Message& message) = 0;

    /** Reads the process from its own message (its type's default instance when absent). */
    virtual void ReadFromMessage(const google::protobuf::Message& message) = 0;

    /** The four lanes of the output that a selector's id selects, of the source it resolves to (the
        cached one, else through its context); zeros when nothing resolves. Allocates nothing.
    */
    static FloatLanes ReadSource(ModulationSourceSelector& selector, const ModulationSourceData* data);

protected:
    /** The modulation scope of a process slot (null without a slot). */
    static ModulationContext* ScopeOf(ServerObject* slot);

    /** Adds a source selector, initially "Off", and lists it in its context's modulation matrix. */
    void AddSourceSelector(ModulationSourceSelector& selector, const char* selectorName);

    // The scalar fields of the process messages hold the parameters' stored values: a float field
    // takes a real one, an integer, bool or enum field an integer one; another kind counts as 0.
    static float GetStoredFloat(ServerObject& parameter);
    static int32_t GetStoredInt(ServerObject& parameter);
    static void SetFromStoredFloat(ServerObject& parameter, float stored);
    static void SetFromStoredInt(ServerObject& parameter, int32_t stored);
};

static_assert(sizeof(ModulationProcessBaseSubRateParams) <= ModulationProcessBaseSubRateParams::roomSize);
static_assert(alignof(ModulationProcessBaseSubRateParams) <=
              ModulationProcessBaseSubRateParams::roomAlignment);

} // namespace Corvane
