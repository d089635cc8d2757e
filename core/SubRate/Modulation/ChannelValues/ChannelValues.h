#pragma once

#include "Parameter/Signal/ModulationSourceData.h"
#include "SubRate/Modulation/ChannelValues/ChannelValuesBase.h"

#include <cstdint>

namespace Corvane
{

class ObjectTree;

/** The MIDI state of one channel of a performance, track, arpeggiator slot, audio bus channel or
    sounding track, as its owner keeps it and as the channel modulation sources read it.

    The owner passes it every message routed to it (HandleMidiMessage) and smooths it once per engine
    block (SmoothBlock), on the engine thread. Owners that need both the live state and the state at
    the start of the block keep two: value bank 0 is the live one, and bank 1 takes a copy of it at the
    start of every block (operator=, which copies the state only). Readers that cache a latest and a
    previous value answer the previous one for bank 1.

    Each owner's subclass answers GetPerformanceData with the performance it belongs to.
*/
class ChannelValues : public ModulationSourceData, public ChannelValuesBase
{
public:
    /** Starts from the prototype's defaults. The context gives the engine's block number and the
        system preferences; it may be null.
    */
    ChannelValues(ObjectTree* context, int32_t valueBankIndex);
    ~ChannelValues() override;

    /** Copies the channel state, not the owner's context or bank index. */
    ChannelValues& operator=(const ChannelValues& other);

    //==============================================================================
    using ChannelValuesBase::HandleMidiMessage;
    using ChannelValuesBase::SetReceiveFilter;

    /** The message at the engine's current block. */
    void HandleMidiMessage(const MidiMessage& message);

    /** New filter flags, with the prototype's state as the defaults. */
    void SetReceiveFilter(ReceiveFilter flags, const ChannelValuesBase& source);

    /** No key held any more; the gates close as on the release of the last key. */
    void ForgetHeldNotes();

    ObjectTree* GetObjectTree() const { return channelTree; }
    int32_t GetValueBankIndex() const { return channelBankIndex; }

    /** The engine's block number, 0 without an engine. */
    int32_t GetCurrentBlock() const;

    //==============================================================================
    // What the channel modulation sources read.

    /** The smoothed value for controllers 1, 16 and 17, the last received 7-bit value for the others,
        0 for numbers outside 0 to 127.
    */
    float GetControllerValue(int32_t controller) const;

    /** Whether a value of the controller has arrived since the defaults were set. */
    bool HasReceivedController(int32_t controller) const;

    /** The smoothed pitch bend, -1.0 to 1.0. */
    float GetPitchBend() const { return static_cast<float>(pitchBend.current); }

    /** The smoothed channel pressure, 0 to 127. */
    float GetChannelPressure() const { return static_cast<float>(channelPressure.current); }

    bool IsGateOn() const { return gate != 0; }
    bool IsGatePlusDamperOn() const { return gatePlusDamper != 0; }
    bool IsNoteOnTriggerSet() const { return noteOnTrigger != 0; }
    bool IsNoteOnTriggerPlusDamperSet() const { return noteOnTriggerPlusDamper != 0; }

    int32_t GetNumHeldNotes() const { return static_cast<int32_t>(heldNotes.size()); }

    /** True while a key of the channel is held, settled once per block: the note-on trigger flag,
        which note-event triggers watch for changes.
    */
    bool IsNoteHeld() const { return noteOnTrigger != 0; }

    /** The system preference "Aftertouch Source": off 0, channel 1, poly 2, channel and poly 3 (also
        without preferences).
    */
    int32_t GetAftertouchSource() const;

    //==============================================================================
    // As modulation source data: the channel's latest note in all four lanes.
    const ChannelValues* GetChannelValues() const override { return this; }
    const PerformanceData* GetPerformanceData() const override = 0;
    FloatLanes GetKeyValues() const override;
    IntLanes GetNoteNumbers() const override;
    IntLanes GetVelocities() const override;
    IntLanes GetReleaseVelocities() const override;

    /** The latest held note's smoothed poly pressure. */
    FloatLanes GetPolyPressures() const override;

    /** Bank 1 is the state at the start of the block. */
    bool UsesAlternateValues() const override { return channelBankIndex == 1; }

private:
    ObjectTree* channelTree;
    int32_t channelBankIndex;

    ChannelValues(const ChannelValues&) = delete;
};

} // namespace Corvane
