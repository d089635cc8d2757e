/*
 * Reads one modulation source and passes its four lanes through the process slots in position
 * order, up to five, writing the end of the chain to output 0. Each position of the block keeps
 * its process's state in a room tagged with the process type. RunChain builds and starts that
 * state when the tag differs and otherwise only runs Process, while ResetLane makes RunChain
 * restart the existing states for one lane. The source and the slots are stored in a
 * ModulationProcessor message, and at most five slots are read back.
 */
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcessor.h"

#include "Object/IndexNames.h"
#include "Parameter/Signal/ModulationSourceIds.h"
#include "SubRate/Modulation/Routing/ModulationContext.h"
#include "SubRate/Modulation/Routing/ModulationMatrix.h"
#include "SubRate/Modulation/Routing/ModulationSource.h"

#include <algorithm>
#include <new>

namespace Corvane
{

// The interval is kept so that every slot created later counts the same updates as the processor.
ModulationProcessor::ProcessList::ProcessList(const char* listName, int32_t interval)
    : DynamicSizeObjectGroup(listName)
    , updateInterval(interval)
{
}

ServerObject* ModulationProcessor::ProcessList::CreateNewChild(int32_t index)
{
    // Each new slot is named after its position and gets the processor's update interval.
    return new DynamicModulationProcess(GetIndexName(index), updateInterval);
}

const char* ModulationProcessor::ProcessList::GetChildStorageTypeName()
{
    // The storage type name is taken from the message descriptor, so it follows the message
    // definition.
    return ZelmProtocolMessage::ModulationProcess::descriptor()->name().c_str();
}

DynamicModulationProcess* ModulationProcessor::ProcessList::GetProcessSlot(int32_t index)
{
    // The list creates nothing but process slots.
    return static_cast<DynamicModulationProcess*>(GetChild(index));
}

//==============================================================================
ModulationProcessor::ModulationProcessor(ServerObject* owningSlot, int32_t updateInterval)
    : StorableServerObject("Modulation Processor", updateInterval)
    , source(owningSlot != nullptr ? owningSlot->GetModulationScope() : nullptr)
    , processors("Processors", updateInterval)
{
    // Source starts at id 0 and uses the selector's own descriptor.
    AddParameter(source, "Source", source.GetSourceDescriptor(), Value(0));
    AddChild(&processors);
    // Only a selector whose scope has a context gets a matrix row; with a null owning slot the
    // scope is null and no row is added.
    if (ModulationContext* context = source.GetContext())
        context->GetModulationMatrix().AddRowSource(&source, context);
}

ModulatorBaseSubRateParams* ModulationProcessor::ConstructSubRateParams(void* buffer)
{
    // Placement new into the modulator slot's buffer; the static_assert in the header keeps the
    // block within bufferSize.
    return new (buffer) ModulationProcessorSubRateParams();
}

std::string ModulationProcessor::GetTypeName()
{
    return "Modulation Processor";
}

std::string ModulationProcessor::GetDefaultNameStem()
{
    return "Mod Processor";
}

int32_t ModulationProcessor::GetFixedCost()
{
    return standardFixedCost;
}

//==============================================================================
void ModulationProcessor::RunChain(const ModulationSourceData* data, ModulationProcessorSubRateParams& block,
                                   const IntLanes& laneMask, bool start)
{
    // The chain's input is the source's four lanes; each process then feeds the next.
    FloatLanes value = ModulationProcessBase::ReadSource(source, data);

    // Capped at five because the block has only that many rooms; slots beyond them do not run.
    const int32_t count =
        std::min(processors.GetNumChildren(), ModulationProcessorSubRateParams::maxProcesses);
    for (int32_t i = 0; i < count; ++i)
    {
        DynamicModulationProcess* slot = processors.GetProcessSlot(i);
        // A skipped position leaves value unchanged and keeps its room as it was, so its state
        // survives a bypass or pause.
        if (slot == nullptr || slot->IsBypassed() || slot->GetPauseCount() != 0)
            continue;
        ModulationProcessBase* process = slot->GetTypedObject();
        if (process == nullptr)
            continue;

        // Rooms are indexed by position, not by running count, so skipping a slot does not shift
        // the states of the later ones.
        ModulationProcessorSubRateParams::ProcessSlot& room = block.processes[static_cast<size_t>(i)];
        const auto type = static_cast<int32_t>(slot->GetType());
        // A new type at this position, or a room never built, gets a fresh state in its room.
        // Start seeds it from the current input so the first Process does not glide from zero.
        if (type != room.type || room.state == nullptr)
        {
            room.state = process->ConstructSubRateParams(room.room);
            room.type = type;
            process->Start(value, data, room.state, laneMask);
        }
        else if (start)
            process->Start(value, data, room.state, laneMask);

        // Zeroed, so any lane a process leaves unwritten comes out as 0.
        FloatLanes output{};
        process->Process(output, value, data, room.state, laneMask);
        // This output becomes the next position's input.
        value = output;
    }

    // Only output 0 carries the result; its auxiliary values are cleared.
    ModulatorBaseSubRateParams::Output& result = block.outputs[0];
    result.values = value;
    result.auxiliary = {};
}

void ModulationProcessor::ResetLane(const ModulationSourceData* data, ModulatorBaseSubRateParams* params,
                                    int32_t lane)
{
    // The base part runs first, before the chain sees the lane.
    ModulatorBase::ResetLane(data, params, lane);
    IntLanes mask{};
    // A mask with all bits set in one lane only, e.g. lane 2 gives {0, 0, -1, 0}.
    mask[LaneIndex(lane)] = -1;
    RunChain(data, *static_cast<ModulationProcessorSubRateParams*>(params), mask, true);
}

void ModulationProcessor::Process(const ModulationSourceData* data, ModulatorBaseSubRateParams* params,
                                  const IntLanes& laneMask)
{
    // Regular updates never restart existing states; only a type change does.
    RunChain(data, *static_cast<ModulationProcessorSubRateParams*>(params), laneMask, false);
}

bool ModulationProcessor::HasValue(const ModulationSourceData* data)
{
    ModulationSource* resolved = source.ResolveSource();
    // False when the source does not resolve.
    return resolved != nullptr && resolved->HasValue(data);
}

bool ModulationProcessor::DependsOnVoiceSources()
{
    if (ModulationSourceIds::IsVoiceSource(source.GetSourceId()))
        return true;
    // Every slot counts, bypassed or not and beyond the fifth, since a process's source may matter
    // once it runs.
    for (int32_t i = 0; i < processors.GetNumChildren(); ++i)
        if (DynamicModulationProcess* slot = processors.GetProcessSlot(i))
            if (ModulationProcessBase* process = slot->GetTypedObject();
                process != nullptr && process->UsesVoiceSources())
                return true;
    return false;
}

//==============================================================================
void ModulationProcessor::WriteToMessage(ZelmProtocolMessage::ModulationProcessor& message)
{
    source.WriteToMessage(*message.mutable_source());
    // Slots are appended in position order, so reading them back restores the same positions.
    for (int32_t i = 0; i < processors.GetNumChildren(); ++i)
        if (DynamicModulationProcess* slot = processors.GetProcessSlot(i))
            slot->WriteToMessage(*message.add_process());
}

void ModulationProcessor::ReadFromMessage(const ZelmProtocolMessage::ModulationProcessor& message)
{
    // The source is read first, before the slots are resized.
    source.ReadFromMessage(message.source(), 0);
    // A message with seven processes yields five slots; the extra items are dropped.
    const int32_t count = std::min(message.process_size(), ModulationProcessorSubRateParams::maxProcesses);
    processors.SetNumChildren(count);
    // The second bound guards against a group that holds fewer slots than requested.
    for (int32_t i = 0; i < count && i < processors.GetNumChildren(); ++i)
        if (DynamicModulationProcess* slot = processors.GetProcessSlot(i))
            slot->ReadFromMessage(message.process(i));
}

} // namespace Corvane
