/*
 * Holds the trigger's settings and its threshold detection. The threshold is cached as a fraction
 * of its descriptor maximum in an atomic float, and that fraction is refreshed whenever the
 * threshold child changes. Each detection reads the fraction and the resolved source's four lanes,
 * then updates the caller's TriggerRows. Rows should be primed with InitLane or InitState first;
 * otherwise the first comparison is made against zero.
 */
#include "SubRate/Modulation/Modulators/ModulatorTrigger.h"

#include "Parameter/ParameterDescriptor.h"
#include "Parameter/Signal/ModulationSourceIds.h"
#include "SubRate/Components/Modulator/Trigger.pb.h"
#include "SubRate/Modulation/ChannelValues/ChannelValues.h"
#include "SubRate/Modulation/Routing/ModulationSource.h"

namespace Corvane
{

namespace
{

// The note-event sources (note number, the velocities) fire at channel level on note changes.
bool IsNoteEventSource(int32_t id)
{
    return id >= 255 && id <= 258;
}

bool AtOrBeyond(float value, float threshold)
{
    // The threshold's sign sets the direction: with t = -0.3, a value of -0.5 is beyond it and 0.1
    // is not, and with t = 0 any non-negative value counts.
    return threshold >= 0.0f ? value >= threshold : value <= threshold;
}

} // namespace

ModulatorTrigger::ModulatorTrigger(ServerObject* owner, const char* objectName, bool withNoteOnSwitch,
                                   const Descriptors& descriptors)
    : ServerObject(objectName)
    , scopeOwner(owner)
    , source(owner != nullptr ? owner->GetModulationScope() : nullptr, -1)
    , noteOnAttached(withNoteOnSwitch)
{
    AddParameter(enable, "Enable", descriptors.enable, Value(1));
    AddParameter(source, "Trigger Source", source.GetSourceDescriptor(), Value(0));
    AddParameter(threshold, "Trigger Threshold", descriptors.threshold, Value(50));
    // Without the switch, noteOn is initialised but not added through AddParameter, and
    // IsTriggered never reads it.
    if (noteOnAttached)
        AddParameter(noteOn, "Trigger At Note-On", descriptors.enable, Value(1));
    else
        noteOn.Initialise("Trigger at Note-On (unused)", descriptors.enable, Value(0), 1);
    UpdateThresholdFraction();
}

void ModulatorTrigger::ResolveScope()
{
    source.SetContext((scopeOwner != nullptr ? scopeOwner : this)->GetModulationScope());
}

void ModulatorTrigger::UpdateThresholdFraction()
{
    const ParameterDescriptor* descriptor = threshold.GetParameterDescriptor();
    // A missing descriptor counts as a maximum of 100, and a zero maximum gives 0 instead of a
    // division; e.g. a threshold of 50 gives 0.5 and -25 gives -0.25.
    const int32_t maximum = descriptor != nullptr ? descriptor->GetMaxInt() : 100;
    const float fraction = maximum != 0 ? static_cast<float>(threshold.GetValue().GetInt()) / maximum : 0.0f;
    thresholdFraction.store(fraction);
}

void ModulatorTrigger::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    ServerObject::ChildValueChanged(child, changeMode);
    if (child == &threshold)
        UpdateThresholdFraction();
}

bool ModulatorTrigger::IsActive()
{
    return enable.GetValue().GetInt() != 0 && source.GetSourceId() != 0;
}

FloatLanes ModulatorTrigger::GetSourceValues(const ModulationSourceData* data)
{
    if (!IsActive())
        return {};
    source.ResolveSourceLater();
    ModulationSource* resolved = source.ResolveSource();
    if (resolved == nullptr)
        return {};
    return resolved->GetValue(data, ModulationSourceIds::GetOutputIndex(source.GetSourceId()));
}

void ModulatorTrigger::InitLane(const ModulationSourceData* data, TriggerRows& rows, int32_t lane)
{
    const auto index = static_cast<size_t>(lane & 3);
    rows.triggered[index] = 0;
    rows.previousNoteHeld[index] = 0;
    // Priming with the current value means a lane that starts already past the threshold does not
    // fire on its first detection.
    rows.previousValue[index] = GetSourceValues(data)[index];
}

void ModulatorTrigger::InitState(const ModulationSourceData* data, TriggerRows& rows)
{
    // Only lane 0 is primed, and AnyTriggered reads only lane 0; the other lanes compare against
    // zero.
    rows = TriggerRows{};
    rows.previousValue[0] = GetSourceValues(data)[0];
}

bool ModulatorTrigger::IsTriggered(const ModulationSourceData* data, int32_t lane)
{
    // With no switch, or with the switch on, every starting lane triggers whatever enable and
    // source say; only with the switch off does the source level decide.
    if (!noteOnAttached || noteOn.GetValue().GetInt() != 0)
        return true;
    if (!IsActive())
        return false;
    return AtOrBeyond(GetSourceValues(data)[static_cast<size_t>(lane & 3)], thresholdFraction.load());
}

IntLanes ModulatorTrigger::DetectTriggers(const ModulationSourceData* data, TriggerRows& rows,
                                          const IntLanes& laneMask)
{
    if (!IsActive())
        return {};
    const float t = thresholdFraction.load();
    const FloatLanes current = GetSourceValues(data);
    IntLanes fired{};

    // The note-held branch runs only when the data passed in is the channel values object itself.
    const ChannelValues* channel = data != nullptr ? data->GetChannelValues() : nullptr;
    if (channel != nullptr && channel == data && IsNoteEventSource(source.GetSourceId()))
    {
        const int32_t held = channel->IsNoteHeld() ? -1 : 0;
        for (size_t lane = 0; lane < 4; ++lane)
        {
            // A change in note-held state, either on or off, fires each lane whose value is at or
            // beyond the threshold.
            fired[lane] = held != rows.previousNoteHeld[lane] && AtOrBeyond(current[lane], t) ? -1 : 0;
            rows.previousNoteHeld[lane] = held;
        }
    }
    else
    {
        for (size_t lane = 0; lane < 4; ++lane)
        {
            const float previous = rows.previousValue[lane];
            // With t = 0.5, moving from 0.4 to 0.5 does not fire, but moving from 0.5 to 0.6 does.
            const bool crossed =
                t >= 0.0f ? previous <= t && current[lane] > t : previous >= t && current[lane] < t;
            fired[lane] = crossed ? -1 : 0;
        }
    }
    // Previous values advance for all four lanes, including those outside the mask.
    rows.previousValue = current;
    for (size_t lane = 0; lane < 4; ++lane)
        fired[lane] &= laneMask[lane];
    return fired;
}

bool ModulatorTrigger::AnyTriggered(const ModulationSourceData* data, TriggerRows& rows)
{
    return DetectTriggers(data, rows, {-1, -1, -1, -1})[0] != 0;
}

bool ModulatorTrigger::DetectTriggerInLane(const ModulationSourceData* data, TriggerRows& rows, int32_t lane)
{
    if (!IsActive())
        return false;
    const auto index = static_cast<size_t>(lane & 3);
    const float t = thresholdFraction.load();
    const float current = GetSourceValues(data)[index];
    bool fired = false;

    const ChannelValues* channel = data != nullptr ? data->GetChannelValues() : nullptr;
    if (channel != nullptr && channel == data && IsNoteEventSource(source.GetSourceId()))
    {
        const int32_t held = channel->IsNoteHeld() ? -1 : 0;
        fired = held != rows.previousNoteHeld[index] && AtOrBeyond(current, t);
        rows.previousNoteHeld[index] = held;
    }
    else
    {
        const float previous = rows.previousValue[index];
        // The boundary is the reverse of DetectTriggers: with t = 0.5, moving from 0.4 to 0.5
        // fires, but moving from 0.5 to 0.6 does not.
        fired = t >= 0.0f ? previous < t && current >= t : previous > t && current <= t;
    }
    rows.previousValue[index] = current;
    if (fired)
        rows.triggered[index] = -1;
    return fired;
}

void ModulatorTrigger::DetectEdges(const ModulationSourceData* data, TriggerRows& rows, IntLanes& onMask,
                                   IntLanes& offMask, const IntLanes& laneMask)
{
    onMask = {};
    offMask = {};
    if (!IsActive())
        return;
    const float t = thresholdFraction.load();
    const FloatLanes current = GetSourceValues(data);
    for (size_t lane = 0; lane < 4; ++lane)
    {
        const float previous = rows.previousValue[lane];
        // A move can be rising or falling but not both. The threshold's sign decides which counts
        // as on; e.g. with t negative, dropping below t is on.
        const bool rising = previous <= t && current[lane] > t;
        const bool falling = previous >= t && current[lane] < t;
        const bool on = t >= 0.0f ? rising : falling;
        const bool off = t >= 0.0f ? falling : rising;
        onMask[lane] = on ? laneMask[lane] : 0;
        offMask[lane] = off ? laneMask[lane] : 0;
    }
    rows.previousValue = current;
}

void ModulatorTrigger::RecallDefaults()
{
    enable.SetNumChildren(0);
    source.SetNumChildren(0);
    threshold.SetNumChildren(0);
    noteOn.SetNumChildren(0);
    enable.SetValue(Value(1), directChangeMode);
    source.SetValue(Value(0), directChangeMode);
    threshold.SetValue(Value(50), directChangeMode);
    if (noteOnAttached)
        noteOn.SetValue(Value(1), directChangeMode);
}

void ModulatorTrigger::WriteToMessage(ZelmProtocolMessage::Trigger& message)
{
    enable.CopyToBoolParameterMessage(*message.mutable_enable());
    source.WriteToMessage(*message.mutable_source());
    threshold.CopyToFloatParameterMessage(*message.mutable_threshold_signed_percent());
    if (noteOnAttached)
        noteOn.CopyToBoolParameterMessage(*message.mutable_trigger_at_note_on());
}

void ModulatorTrigger::ReadFromMessage(const ZelmProtocolMessage::Trigger& message)
{
    // A message without enable falls back to enabled, which matches the constructor. The other
    // fields are read without a presence check.
    if (message.has_enable())
        enable.CopyFromBoolParameterMessage(message.enable());
    else
    {
        enable.SetNumChildren(0);
        enable.SetValue(Value(1), directChangeMode);
    }
    source.ReadFromMessage(message.source(), 0);
    threshold.CopyFromFloatParameterMessage(message.threshold_signed_percent());
    if (noteOnAttached)
        noteOn.CopyFromBoolParameterMessage(message.trigger_at_note_on());
}

} // namespace Corvane
