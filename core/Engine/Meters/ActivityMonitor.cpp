/*
 * Builds the activity monitor's tree and refreshes it from the shared timer thread. The
 * constructor adds Enable, Update Interval, three ThreadCounts groups and three groups of
 * assignment parameters sized from SynthLimits. ChildValueChanged turns Enable and Update Interval
 * into StartTimer or StopTimer calls. Each TimerCallback reads the patch slot records and the
 * voice vector assignments, writes every assignment parameter, then shows the three sets of
 * per-thread counts. The destructor stops the timer before it empties the assignment groups that
 * the refresh walks.
 */
#include "Engine/Meters/ActivityMonitor.h"

#include "Engine/EngineContext.h"
#include "Engine/Slots/PatchSlotManager.h"
#include "Engine/Voices/VoicePoolControls.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"
#include "Parameter/Static/MeterDescriptors.h"
#include "Parameter/Static/SharedDescriptors.h"

namespace Corvane
{

namespace
{

// One child name per synthesis thread; ThreadCounts indexes this by thread, so it needs
// numSynthesisThreads entries.
const char* const monitorThreadNames[ActivityMonitor::numSynthesisThreads] = {"0", "1", "2"};

// The thread bytes of a patch slot record hold 255 for none.
int32_t ThreadOfByte(uint8_t thread)
{
    // PatchSlotRecord::none maps to -1, which count skips and AssignmentValue turns into 0.
    return thread == PatchSlotRecord::none ? -1 : static_cast<int32_t>(thread);
}

} // namespace

ActivityMonitor::CpuAssignmentParameter::CpuAssignmentParameter(const char* parameterName)
{
    Initialise(parameterName, &MeterDescriptors::Get().cpuAssignment, Value(-1), 1);
}

ActivityMonitor::CpuAssignmentParameter::~CpuAssignmentParameter()
{
    PrepareForDestruction();
}

ActivityMonitor::ThreadCounts::ThreadCounts(const char* groupName, ParameterDescriptor* descriptor)
    : ServerObject(groupName)
{
    // counts and monitorThreadNames both have numSynthesisThreads entries, so each thread gets one
    // parameter named by its index from 0.
    for (size_t thread = 0; thread < counts.size(); ++thread)
        AddParameter(counts[thread], monitorThreadNames[thread], descriptor, Value(0));
}

ActivityMonitor::ThreadCounts::~ThreadCounts()
{
    PrepareForDestruction();
}

void ActivityMonitor::ThreadCounts::Show(const std::array<int32_t, numSynthesisThreads>& values)
{
    for (size_t thread = 0; thread < counts.size(); ++thread)
        ActivityMonitor::Show(counts[thread], values[thread]);
}

//==============================================================================
ActivityMonitor::ActivityMonitor(EngineContext* context)
    : ServerObject("Activity Monitor")
    , engineContext(context)
    , patchesBeforeVoices("# Patches Before Voices", &MeterDescriptors::Get().numPatchSlots)
    , patchesAfterVoices("# Patches After Voices", &MeterDescriptors::Get().numPatchSlots)
    , voiceVectors("# Voice Vectors", &MeterDescriptors::Get().numVoiceVectors)
{
    AddParameter(enable, "Enable", &SharedDescriptors::Get().boolFixed, Value(0));
    AddParameter(updateInterval, "Update Interval", &MeterDescriptors::Get().activityMonitorUpdateInterval,
                 Value(1000));
    AddChild(&patchesBeforeVoices);
    AddChild(&patchesAfterVoices);
    AddChild(&voiceVectors);
    // Two slots per patch: a limit of 16 patches, for example, gives 32 parameters in each of the
    // before and after groups.
    const int32_t patchSlots = 2 * SynthLimits::GetMaxNumPatchesPerPerformance();
    patchBeforeVoicesCpu.SetNumChildren(patchSlots);
    patchAfterVoicesCpu.SetNumChildren(patchSlots);
    // One parameter per voice vector, sized as the voice limit divided by four; 128 voices, for
    // example, give 32.
    voiceVectorCpu.SetNumChildren(SynthLimits::GetMaxNumVoices() / 4);
    AddChild(&patchBeforeVoicesCpu);
    AddChild(&patchAfterVoicesCpu);
    AddChild(&voiceVectorCpu);
}

ActivityMonitor::~ActivityMonitor()
{
    // The timer stops first, so no refresh walks the groups while they shrink to zero children.
    StopTimer(engineContext, true);
    patchBeforeVoicesCpu.SetNumChildren(0);
    patchAfterVoicesCpu.SetNumChildren(0);
    voiceVectorCpu.SetNumChildren(0);
    PrepareForDestruction();
}

ObjectTree* ActivityMonitor::GetObjectTree()
{
    return engineContext;
}

void ActivityMonitor::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    // The base handling runs for every child; only Enable and Update Interval go on to start or
    // stop the timer.
    ServerObject::ChildValueChanged(child, changeMode);
    if (child != &enable && child != &updateInterval)
        return;
    // Starting again with the current interval also applies a changed interval while the monitor
    // stays enabled.
    if (enable.GetIntValue() != 0)
        StartTimer(engineContext, updateInterval.GetIntValue());
    else
        StopTimer(engineContext, true);
}

void ActivityMonitor::TimerCallback()
{
    // Per-thread totals for this refresh, zeroed each time; count ignores -1 and any index past
    // the last thread.
    std::array<int32_t, numSynthesisThreads> before{};
    std::array<int32_t, numSynthesisThreads> after{};
    std::array<int32_t, numSynthesisThreads> vectors{};
    const auto count = [](std::array<int32_t, numSynthesisThreads>& counts, int32_t thread)
    {
        if (thread >= 0 && thread < numSynthesisThreads)
            ++counts[static_cast<size_t>(thread)];
    };

    PatchSlotManager* slots = engineContext != nullptr ? engineContext->GetPatchSlotManager() : nullptr;
    // The loop walks the parameter group rather than the records, so slots past GetNumRecords, or
    // every slot when there is no manager, show 0: inactive with no thread.
    const int32_t patchSlots = patchBeforeVoicesCpu.GetNumChildren();
    for (int32_t slot = 0; slot < patchSlots; ++slot)
    {
        int32_t threadBefore = -1;
        int32_t threadAfter = -1;
        bool active = false;
        if (slots != nullptr && slot < slots->GetNumRecords())
        {
            const PatchSlotRecord& record = slots->GetRecord(slot);
            threadBefore = ThreadOfByte(record.threadIndices[0]);
            threadAfter = ThreadOfByte(record.threadIndices[1]);
            // Activity comes from the processor record and the threads from the slot record; an
            // inactive slot still shows its threads, negated, but adds nothing to the counts.
            active = slots->GetProcessorRecord(slot).active;
        }
        if (active)
        {
            count(before, threadBefore);
            count(after, threadAfter);
        }
        Show(*patchBeforeVoicesCpu.GetChildAt(slot), AssignmentValue(threadBefore, active));
        Show(*patchAfterVoicesCpu.GetChildAt(slot), AssignmentValue(threadAfter, active));
    }

    const VoicePoolControls* pool =
        engineContext != nullptr ? engineContext->GetVoicePoolControls() : nullptr;
    const int32_t numVectors = voiceVectorCpu.GetNumChildren();
    for (int32_t vector = 0; vector < numVectors; ++vector)
    {
        int32_t thread = -1;
        // GetVoiceVectorAssignment both reports activity and fills thread; without a pool every
        // vector reads inactive with thread -1, so it shows 0.
        const bool active = pool != nullptr && pool->GetVoiceVectorAssignment(vector, thread);
        if (active)
            count(vectors, thread);
        Show(*voiceVectorCpu.GetChildAt(vector), AssignmentValue(thread, active));
    }

    // The totals are shown after every assignment is written, so both come from the same pass.
    patchesBeforeVoices.Show(before);
    patchesAfterVoices.Show(after);
    voiceVectors.Show(vectors);
}

// Worked cases: active on thread 2 gives 3; inactive with thread 2 gives -3; inactive with thread
// -1 gives 0; active with thread -1 also gives 0.
int32_t ActivityMonitor::AssignmentValue(int32_t thread, bool active)
{
    if (active)
        return thread + 1;
    return thread < 0 ? 0 : -(thread + 1);
}

void ActivityMonitor::Show(ServerObject& parameter, int32_t value)
{
    parameter.SetValue(Value(value), directChangeMode);
}

} // namespace Corvane
