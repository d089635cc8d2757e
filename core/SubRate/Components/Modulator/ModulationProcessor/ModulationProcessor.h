#pragma once

#include "Object/DynamicSizeObjectGroup.h"
#include "Object/Storable/StorableServerObject.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/DynamicModulationProcess.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcessor.pb.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcessorSubRateParams.h"
#include "SubRate/Modulation/Modulators/ModulatorBase.h"
#include "SubRate/Modulation/Routing/ModulationSourceSelector.h"

namespace Corvane
{

/** "Modulation Processor": reads one modulation source and passes its four lane values through a
    chain of up to five processes (gate, offset, scale, shape, smooth, sum, quantize), each in a
    process slot of "Processors". The end of the chain is output 0.

    A bypassed slot passes its input on; a slot whose edit pauses it is left alone the same way. The
    state of each position lives in the block and starts afresh when the type there changes.
*/
class ModulationProcessor
    : public StorableServerObject<ZelmProtocolMessage::ModulationProcessor, ModulatorBase, false>
{
public:
    /** "Processors": at most five process slots, named by position. */
    class ProcessList : public DynamicSizeObjectGroup<DynamicModulationProcess,
                                                      ModulationProcessorSubRateParams::maxProcesses>
    {
    public:
        ProcessList(const char* listName, int32_t updateInterval);

        /** A slot named after its position, whose smoothing counts the processor's updates. */
        ServerObject* CreateNewChild(int32_t index) override;

        /** "ModulationProcess". */
        const char* GetChildStorageTypeName() override;

        DynamicModulationProcess* GetProcessSlot(int32_t index);

    private:
        int32_t updateInterval;
    };

    /** owningSlot: the modulator slot, whose modulation scope serves "Source" (which gets a row of
        that scope's matrix) and the processes' sources.
    */
    explicit ModulationProcessor(ServerObject* owningSlot, int32_t updateInterval = 1);

    ModulatorBaseSubRateParams* ConstructSubRateParams(void* buffer) override;
    std::string GetTypeName() override;
    std::string GetDefaultNameStem() override;
    int32_t GetFixedCost() override;

    /** Marks the lane active and runs the chain for it alone, as a start. */
    void ResetLane(const ModulationSourceData* data, ModulatorBaseSubRateParams* params,
                   int32_t lane) override;

    /** Runs the chain for the lanes of the mask. */
    void Process(const ModulationSourceData* data, ModulatorBaseSubRateParams* params,
                 const IntLanes& laneMask) override;

    /** Whether the source has a value for the data; false when it does not resolve. */
    bool HasValue(const ModulationSourceData* data) override;
    using ServerObject::HasValue;

    /** Whether the source, or a source of a process in the chain, differs from voice to voice: such
        processors cannot start before the voice's other modulators.
    */
    bool DependsOnVoiceSources();

    void WriteToMessage(ZelmProtocolMessage::ModulationProcessor& message) override;

    /** The source, then as many slots as the message has processes (at most five), each read from its
        item.
    */
    void ReadFromMessage(const ZelmProtocolMessage::ModulationProcessor& message) override;

    ModulationSourceSelector& GetSource() { return source; }
    ProcessList& GetProcessors() { return processors; }

private:
    void RunChain(const ModulationSourceData* data, ModulationProcessorSubRateParams& block,
                  const IntLanes& laneMask, bool start);

    ModulationSourceSelector source;
    ProcessList processors;
};

} // namespace Corvane
