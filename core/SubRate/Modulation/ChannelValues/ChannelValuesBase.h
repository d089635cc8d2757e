#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace Corvane
{

class MidiMessage;

/** The controller state of one MIDI stream: controllers, pressures, pitch bend, the keys held and the
    gate and trigger flags that the channel modulation sources and the performance's hold logic read.
    A plain value type, kept up to date message by message on the engine thread and smoothed once per
    engine block; owners that need the state at the start of a block keep a copy (operator=).

    The damper counts as down at controller 64 values of 80 and above.
*/
class ChannelValuesBase
{
public:
    /** The last value of one control change number; received once a message for it was applied. */
    struct Controller
    {
        uint8_t value = 0;
        uint8_t received = 0;
    };

    /** Which messages the stream takes: the damper, and every other controller with the pressures
        and pitch bend. Note-ons and note-offs always pass.
    */
    struct ReceiveFilter
    {
        uint8_t acceptDamper = 1;
        uint8_t acceptControllers = 1;
    };

    /** A value that moves towards its target once per block: current += (target - current) x rate,
        in double precision. A rate of 1.0 reaches the target at the next block.
    */
    struct SmoothedScalar
    {
        float target = 0.0f;
        float rate = 1.0f;
        double current = 0.0;

        /** A new target; the rate depends on the size of the jump (2 and 6 are the bounds). */
        void SetTarget(float value);

        /** Target and current at once, rate 1.0. */
        void Snap(float value);

        void Step();
    };

    /** The smoothed copies of controllers 1, 16 and 17 (lanes 0 to 2; lane 3 is not used). */
    struct ControllerLanes
    {
        std::array<float, 4> target{};
        std::array<float, 4> rate{1.0f, 1.0f, 1.0f, 1.0f};
        std::array<double, 4> current{};
    };

    /** The lane of a controller that is smoothed (CC1, CC16 and CC17: 0 to 2); -1 for the others. */
    static int32_t GetSmoothedLane(int32_t controller);

    /** The three working rates of the smoothers, by the size of the jump. */
    static constexpr float slowRate = 0.031744f;
    static constexpr float mediumRate = 0.1719f;
    static constexpr float fastRate = 0.75f;

    /** The damper counts as down from this value on: the instrument's own threshold, not the MIDI
        pedal's switch point (64).
    */
    static constexpr uint8_t damperDownValue = 80;

    /** Blocks for which a note-on holds the trigger flags low, so that each note gives a fresh edge. */
    static constexpr uint8_t noteOnTriggerHoldBlocks = 16;

    /** Blocks for which a note-on in the block of a release holds the gates low. */
    static constexpr uint8_t gateRetriggerHoldBlocks = 2;

    /** The release block before any release: wider than a block number, so no block matches it
        (block 0 included, where every message arrives without an engine).
    */
    static constexpr int64_t noReleaseBlock = std::numeric_limits<int64_t>::min();

    /** Both filter flags set, no keys held, every controller at its default. */
    ChannelValuesBase();

    //==============================================================================
    /** Applies one message at the block number: note-ons and note-offs, pitch bend, channel and poly
        pressure, control changes (64 the damper, 121 resets the controllers). A message the receive
        filter refuses, a system message, and a channel message that is cut short or has a data byte of
        128 or more change nothing.
    */
    void HandleMidiMessage(int32_t block, const MidiMessage& message);

    /** One smoothing step of every smoother, and the countdowns of the trigger and retrigger holds. */
    void SmoothBlock();

    /** The controllers, pressures and the targets of the smoothers from the source, jumping there at
        once. The filter flags, held notes, note bytes, gates and countdowns stay.
    */
    void CopyControllers(const ChannelValuesBase& source);

    /** No keys held, the note bytes at 60, 100 and 0, the gates closed (the damper gate as the damper
        is) and the countdowns stopped.
    */
    void ResetNoteState();

    /** CopyControllers, then ResetNoteState: with the prototype's state, the reset to defaults. */
    void CopyFrom(const ChannelValuesBase& source);

    /** Every controller at its resting value, not received; bend and pressures 0. */
    void ApplyControllerDefaults();

    /** ApplyControllerDefaults, then ResetNoteState. */
    void InitializeDefaults();

    /** Takes the new flags. Controllers that are now refused fall back to the defaults, controllers
        that are now accepted take the source's values; the damper likewise, on its own flag, and a
        damper that is up afterwards updates the gates.
    */
    void SetReceiveFilter(int32_t block, ReceiveFilter flags, const ChannelValuesBase& defaults,
                          const ChannelValuesBase& source);

    /** Takes the flags, the controllers and the damper from the source where accepted and from the
        defaults where not, and resets the note state; for owners that (re)start playing.
    */
    void InitializeWithReceiveFilter(ReceiveFilter flags, const ChannelValuesBase& defaults,
                                     const ChannelValuesBase& source);

    /** Closes the gates once no key is held; remembers the block of a gate change. */
    void UpdateReleaseState(int32_t block);

    bool IsDamperDown() const;
    bool IsSostenutoDown() const;

    //==============================================================================
    uint8_t acceptDamper = 1;
    uint8_t acceptControllers = 1;

    /** The keys down, in the order their note-ons arrived; a repeated note-on adds a second entry. */
    std::vector<uint8_t> heldNotes;

    uint8_t lastNote = 60;
    uint8_t lastVelocity = 100;
    uint8_t lastReleaseVelocity = 0;

    /** The last held key when heldNotes was last looked at; the latest-note pressure follows it. */
    uint8_t latestHeldNote = 60;

    std::array<Controller, 128> controllers{};
    std::array<uint8_t, 128> polyPressure{};
    ControllerLanes controllerLanes;

    /** -1.0 to 1.0. */
    SmoothedScalar pitchBend;

    /** 0 to 127. */
    SmoothedScalar channelPressure;

    /** The poly pressure of latestHeldNote, 0 to 127. */
    SmoothedScalar latestNotePressure;

    /** 1 from a note-on until every key is up. */
    uint8_t gate = 0;

    /** Like the gate, but open after the last key while the damper is down. */
    uint8_t gatePlusDamper = 0;

    /** Keys down, settled: 0 for 16 blocks after every note-on, then whether keys are down. */
    uint8_t noteOnTrigger = 0;

    /** The same with the damper counted as a held key. */
    uint8_t noteOnTriggerPlusDamper = 0;

    uint8_t triggerHoldBlocks = 0;
    uint8_t gateRetriggerBlocks = 0;

    /** The block in which the gates last changed on release; noReleaseBlock when they have not since
        the last reset.
    */
    int64_t releaseBlock = noReleaseBlock;

private:
    void NoteOn(int32_t block, uint8_t note, uint8_t velocity);
    void NoteOff(int32_t block, uint8_t note, uint8_t releaseVelocity);
    void ControlChange(int32_t block, uint8_t controller, uint8_t value);
    void PitchBend(uint8_t low, uint8_t high);

    /** Makes the last held key the latest one when it changed, jumping its pressure in. */
    void FollowLatestHeldNote();

    /** Keeps this state's own damper entry across a controller copy. */
    void CopyControllersKeepingDamper(const ChannelValuesBase& source);
};

} // namespace Corvane
