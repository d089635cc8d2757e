/*
 * Ties ChannelValuesBase to its owner's object tree. The engine block number and the aftertouch
 * preference come from the tree's services, falling back to 0 and 3 when none are reachable. It
 * answers the channel reads of the modulation sources and, as modulation source data, the latest
 * note, velocity and pressure in all four lanes.
 */
#include "SubRate/Modulation/ChannelValues/ChannelValues.h"

#include "MIDI/Message/MidiMessage.h"
#include "Object/ObjectServices.h"
#include "Object/Product/SystemPreferencesSource.h"
#include "SubRate/Modulation/ChannelValues/ChannelValuesPrototype.h"

namespace Corvane
{

namespace
{

// "Channel+Poly", the preference's own default.
constexpr int32_t defaultAftertouchSource = 3;

} // namespace

ChannelValues::ChannelValues(ObjectTree* objectTree, int32_t bankIndex)
    : channelTree(objectTree)
    , channelBankIndex(bankIndex)
{
    // The base constructor has already set the built-in defaults; this overwrites them with the
    // prototype's controllers and resets the note state.
    CopyFrom(ChannelValuesPrototype::GetInstance()->GetState());
}

ChannelValues::~ChannelValues() = default;

ChannelValues& ChannelValues::operator=(const ChannelValues& other)
{
    // Only the base state is assigned; the tree and the bank index stay this object's own.
    ChannelValuesBase::operator=(other);
    return *this;
}

void ChannelValues::HandleMidiMessage(const MidiMessage& message)
{
    HandleMidiMessage(GetCurrentBlock(), message);
}

void ChannelValues::SetReceiveFilter(ReceiveFilter flags, const ChannelValuesBase& source)
{
    SetReceiveFilter(GetCurrentBlock(), flags, ChannelValuesPrototype::GetInstance()->GetState(), source);
}

void ChannelValues::ForgetHeldNotes()
{
    // Clearing must come first, because UpdateReleaseState does nothing while a note is held.
    heldNotes.clear();
    UpdateReleaseState(GetCurrentBlock());
}

int32_t ChannelValues::GetCurrentBlock() const
{
    const ObjectServices* services = ObjectServicesOf(channelTree);
    return services != nullptr ? static_cast<int32_t>(services->GetCurrentBlock()) : 0;
}

//==============================================================================
float ChannelValues::GetControllerValue(int32_t controller) const
{
    // Controllers 1, 16 and 17 answer their smoothed current value; other data bytes answer the
    // raw stored value.
    if (const int32_t lane = GetSmoothedLane(controller); lane >= 0)
        return static_cast<float>(controllerLanes.current[static_cast<size_t>(lane)]);
    if (!MidiMessage::IsDataByte(controller))
        return 0.0f;
    return controllers[static_cast<size_t>(controller)].value;
}

bool ChannelValues::HasReceivedController(int32_t controller) const
{
    return MidiMessage::IsDataByte(controller) && controllers[static_cast<size_t>(controller)].received != 0;
}

int32_t ChannelValues::GetAftertouchSource() const
{
    const ObjectServices* services = ObjectServicesOf(channelTree);
    SystemPreferencesSource* preferences =
        services != nullptr ? services->GetSystemPreferencesSource() : nullptr;
    // Without services or preferences the answer is channel plus poly, 3.
    return preferences != nullptr ? preferences->GetAftertouchSource() : defaultAftertouchSource;
}

//==============================================================================
FloatLanes ChannelValues::GetKeyValues() const
{
    return AllLanes(lastNote);
}

IntLanes ChannelValues::GetNoteNumbers() const
{
    return {lastNote, lastNote, lastNote, lastNote};
}

IntLanes ChannelValues::GetVelocities() const
{
    return {lastVelocity, lastVelocity, lastVelocity, lastVelocity};
}

IntLanes ChannelValues::GetReleaseVelocities() const
{
    return {lastReleaseVelocity, lastReleaseVelocity, lastReleaseVelocity, lastReleaseVelocity};
}

FloatLanes ChannelValues::GetPolyPressures() const
{
    // The smoothed pressure of the latest held note, repeated in every lane.
    return AllLanes(static_cast<float>(latestNotePressure.current));
}

} // namespace Corvane
