#pragma once

#include "Object/ServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "Parameter/Signal/ModulationSourceData.h"
#include "SubRate/Modulation/Routing/ModulationSourceSelector.h"

namespace ZelmProtocolMessage
{
class Trigger;
}

namespace Corvane
{

/** When a triggered modulator restarts: when a modulation source crosses a threshold, and, for
    owners that have the switch, when a voice starts. The settings live here; the per-lane detection
    state lives in the owner's sub-rate block (TriggerRows), which the detections read and update.

    Children: "Enable", "Trigger Source", "Trigger Threshold" (-100 to 100 percent) and, when the owner
    asks for it, "Trigger At Note-On".
*/
class ModulatorTrigger : public ServerObject
{
public:
    /** The detection state of four lanes. */
    struct TriggerRows
    {
        IntLanes triggered{};
        FloatLanes previousValue{};
        IntLanes previousNoteHeld{};
    };

    /** The static descriptors the trigger uses; the owners pass the shared ones. */
    struct Descriptors
    {
        ParameterDescriptor* enable = nullptr;    // an on/off switch
        ParameterDescriptor* threshold = nullptr; // "Percent Signed", -100 to 100
    };

    /** Sources resolve in the owner's modulation scope (the trigger's own without an owner). */
    ModulatorTrigger(ServerObject* owner, const char* objectName, bool withNoteOnSwitch,
                     const Descriptors& descriptors);

    /** Takes the owner's modulation scope as it is now. An owner built before it has its place in the
        tree calls this once it is placed, and whenever it moves.
    */
    void ResolveScope();

    /** The source's four lanes for the data; zeros when disabled, Off or not resolvable. */
    FloatLanes GetSourceValues(const ModulationSourceData* data);

    /** Clears a lane's rows and primes its previous value with the source's current one. */
    void InitLane(const ModulationSourceData* data, TriggerRows& rows, int32_t lane);

    /** The single-instance form: all rows cleared, lane 0 primed. */
    void InitState(const ModulationSourceData* data, TriggerRows& rows);

    /** Whether a lane that starts now triggers: always without the note-on switch or with it on;
        with it off only when the source is already at or beyond the threshold.
    */
    bool IsTriggered(const ModulationSourceData* data, int32_t lane);

    /** The lanes of the mask whose source passed the threshold since the last call (-1 on). */
    IntLanes DetectTriggers(const ModulationSourceData* data, TriggerRows& rows, const IntLanes& laneMask);

    /** DetectTriggers over all lanes, answered by lane 0. */
    bool AnyTriggered(const ModulationSourceData* data, TriggerRows& rows);

    /** One lane's crossing; reaching the threshold exactly counts. Marks the lane triggered. */
    bool DetectTriggerInLane(const ModulationSourceData* data, TriggerRows& rows, int32_t lane);

    /** Crossings away from zero through the threshold (on) and back (off). */
    void DetectEdges(const ModulationSourceData* data, TriggerRows& rows, IntLanes& onMask, IntLanes& offMask,
                     const IntLanes& laneMask);

    /** Enabled, no source, threshold 50, note-on on; modulations removed. */
    void RecallDefaults();

    void WriteToMessage(ZelmProtocolMessage::Trigger& message);
    void ReadFromMessage(const ZelmProtocolMessage::Trigger& message);

    BoolParameter& GetEnableParameter() { return enable; }
    ModulationSourceSelector& GetSourceSelector() { return source; }
    IntParameter& GetThresholdParameter() { return threshold; }
    BoolParameter& GetNoteOnParameter() { return noteOn; }
    bool HasNoteOnSwitch() const { return noteOnAttached; }
    float GetThresholdFraction() const { return thresholdFraction.load(); }

protected:
    void ChildValueChanged(Object* child, ChangeMode changeMode) override;

private:
    bool IsActive();
    void UpdateThresholdFraction();

    ServerObject* scopeOwner;
    BoolParameter enable;
    ModulationSourceSelector source;
    IntParameter threshold;
    BoolParameter noteOn;
    bool noteOnAttached;
    std::atomic<float> thresholdFraction{0.5f};
};

} // namespace Corvane
