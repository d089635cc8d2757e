#pragma once

#include "Engine/Timers/SharedThreadTimer.h"
#include "Object/DynamicSizeObjectGroup.h"
#include "Object/ServerObject.h"
#include "Parameter/Objects/IntParameter.h"

#include <array>
#include <cstdint>

namespace Corvane
{

/** "Activity Monitor": while "Enable" is on, shows every "Update Interval" milliseconds which
    synthesis thread each patch slot (before and after its voices) and each voice vector is assigned
    to, and how many of each every thread carries.

    An assignment reads t + 1 for thread t while the slot or vector is active, -(t + 1) while it is
    inactive, and 0 when it is inactive and has no thread. The refresh reads the patch slot records
    and the voice pool's vectors without locks, on the shared timer thread: a snapshot.
*/
class ActivityMonitor : public ServerObject, public SharedThreadTimer
{
public:
    static constexpr int32_t numSynthesisThreads = 3;

    /** One thread assignment, starting at -1. */
    class CpuAssignmentParameter : public ReadOnlyIntParameter
    {
    public:
        explicit CpuAssignmentParameter(const char* parameterName);
        ~CpuAssignmentParameter() override;
    };

    explicit ActivityMonitor(EngineContext* context);

    /** Stops the refresh, waiting for a running one, and removes the assignments. */
    ~ActivityMonitor() override;

    ObjectTree* GetObjectTree() override;

    /** "Enable" and "Update Interval" start, restart or stop the refresh. */
    void ChildValueChanged(Object* child, ChangeMode changeMode) override;

    /** One refresh. */
    void TimerCallback() override;

    BoolParameter& GetEnableParameter() { return enable; }
    IntParameter& GetUpdateIntervalParameter() { return updateInterval; }

private:
    /** Three counts, one per synthesis thread. */
    class ThreadCounts : public ServerObject
    {
    public:
        ThreadCounts(const char* groupName, ParameterDescriptor* descriptor);
        ~ThreadCounts() override;
        void Show(const std::array<int32_t, numSynthesisThreads>& counts);

    private:
        std::array<ReadOnlyIntParameter, numSynthesisThreads> counts;
    };

    using Assignments = DynamicSizeObjectGroup<CpuAssignmentParameter, 0>;

    static int32_t AssignmentValue(int32_t thread, bool active);
    static void Show(ServerObject& parameter, int32_t value);

    EngineContext* const engineContext;
    BoolParameter enable;
    IntParameter updateInterval;
    ThreadCounts patchesBeforeVoices;
    ThreadCounts patchesAfterVoices;
    ThreadCounts voiceVectors;
    Assignments patchBeforeVoicesCpu{"Patch Before Voices CPU #"};
    Assignments patchAfterVoicesCpu{"Patch After Voices CPU #"};
    Assignments voiceVectorCpu{"Voice Vector CPU #"};
};

} // namespace Corvane
