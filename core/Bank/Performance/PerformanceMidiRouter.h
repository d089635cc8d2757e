#pragma once

#include "Bank/Performance/HeldNoteTable.h"
#include "Bank/Performance/PerformanceMidiDispatch.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Corvane
{

class DynamicTrack;
class MidiMessage;
class Performance;
class Track;
struct MidiMessageContext;

/** A performance's MIDI path: every message the engine offers the performance passes the product's
    filter and interceptor, the hold latch, the chord processor and the arpeggiator, and what comes out
    goes to the tracks and audio channels, transposed and filtered by their zones.

    Each routed note-on leaves an entry in the held-note table, so that its note-off reaches the same
    tracks with the same transposition even after "Transpose" or a track's zones have changed. While
    "Hold" is on, note-offs and the damper's release are held back in the live channel values'
    suppressed events and handed on when Hold goes off.

    The performance owns one and is the arpeggiator's way back in (DispatchMidi). Everything runs on
    the engine thread.
*/
class PerformanceMidiRouter : public PerformanceMidiDispatch
{
public:
    /** The modulated "Hold": whether releases of keyboard notes are held back. */
    bool IsHoldOn();

    /** notesRouted: the performance's flag that a note reached a track while it sounded. */
    PerformanceMidiRouter(Performance& performance, std::atomic<bool>& notesRouted);

    //==============================================================================
    /** The performance's MIDI entry. A carried-over message (state the product hands a newly selected
        performance) is never held back by the hold latch. System messages, and channel messages cut
        short or with a data byte of 128 or more, are dropped.
    */
    void HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message, bool carriedOver);

    /** True while the performance is the active one; otherwise the product's filter decides. */
    bool AcceptsMidi(const MidiMessage& message);

    /** The path after hold, chord processor and arpeggiator: channel values, tracks, audio channels. */
    void DispatchMidi(const MidiMessageContext& context, const MidiMessage& message) override;

    /** A note-off for every held note of the channel (1 to 16; others clamp), from the context's
        source only unless that is null. The tracks get the note-offs with the context.
    */
    void ReleaseChannelNotes(const MidiMessageContext& context, int32_t channelPlusOne);

    /** Hold went off: the held-back note-offs and damper release go on, on the global channel, through
        the arpeggiator as a key's release would.
    */
    void ReleaseLatchedNotes();

    /** The slot's track leaves the engine: its entries go and its gate LED goes off; a performance
        waiting for its release starts its hold once every track is released.
    */
    void ForgetTrackNotes(DynamicTrack& slot);

    /** Every sounding instrument track (only those on the global channel, with onlyGlobalChannel)
        releases its voices, emptying its held notes with emptyLists; the audio outputs' held notes
        are emptied; then the table forgets everything, or only the arpeggiator's and the global
        channel's entries.
    */
    void ReleaseVoices(bool emptyLists, bool onlyGlobalChannel);

    //==============================================================================
    // Single steps of the path.

    /** The live channel values take the message, unless it is the own keyboard's with local control
        off or comes on another channel than the global one.
    */
    void FeedChannelValues(const MidiMessageContext& context, const MidiMessage& message);

    /** Offers the message to the engine's interceptor by type; true when it took it. */
    bool OfferToInterceptor(const MidiMessageContext& context, const MidiMessage& message);

    /** The effective transposition for the own keyboard, and for other kinds when the position is
        converted; else 0.
    */
    int32_t GetTranspositionFor(const MidiMessageContext& context) const;

    bool IsLayerRotateEnabled();

    //==============================================================================
    HeldNoteTable& GetHeldNotes() { return heldNotes; }

    /** The debug setting "Force In-Track MIDI Channel": routed notes reach the tracks on this channel
        when it is 0 or more (kept to 0..15), else on channel 0. Process-wide; -1 by default.
    */
    static void SetForcedTrackChannel(int32_t channel) { forcedTrackChannel.store(channel); }
    static int32_t GetForcedTrackChannel() { return forcedTrackChannel.load(); }

private:
    /** Steps b to d of the path, for an incoming note or one the chord processor plays. */
    void HoldArpeggiateAndDispatch(const MidiMessageContext& context, const MidiMessage& message,
                                   bool carriedOver, bool holdOn);
    /** Steps c and d: the arpeggiator, else straight on. */
    void ArpeggiateAndDispatch(const MidiMessageContext& context, const MidiMessage& message);
    bool ApplyHold(const MidiMessageContext& context, const MidiMessage& message, bool carriedOver);
    bool SendToArpeggiator(const MidiMessageContext& context, const MidiMessage& message);
    bool PlayIntoArpeggiator(const MidiMessageContext& context, const MidiMessage& message, int32_t offset);
    void RouteToTracks(const MidiMessageContext& context, const MidiMessage& message);
    void RouteNoteOff(const MidiMessageContext& context, const MidiMessage& message);
    void RouteOtherMessage(const MidiMessageContext& context, const MidiMessage& message);
    void RouteNoteOn(const MidiMessageContext& context, const MidiMessage& message);
    bool RouteNoteToTrack(const MidiMessageContext& context, const MidiMessage& message, Track& track,
                          int32_t channel, bool checkKeyZone);

    /** Ends the chord the hold latch kept sounding, before a new one starts. */
    void EndLatchedChord();

    /** Removes the entry and sends its note-off (key moved by the entry's offset, velocity 0). */
    void ReleaseEntry(size_t index, const MidiMessageContext& context);

    /** After an entry of the track went: its gate LED stays on while another entry remains. */
    void UpdateGateLed(Track& track);

    /** Calls the function with every track that can receive MIDI and whether it is an instrument
        track, in list order.
    */
    template <typename Function> void ForEachTrack(Function function);

    /** The layer's instrument track (the instrument tracks numbered from 0 in list order), or null. */
    Track* FindInstrumentTrack(int32_t layer);

    /** Whether every track has released its sound. */
    bool AreAllTracksReleased();

    /** Whether the message reaches a track or audio channel on this channel, by the message's kind. */
    static bool Reaches(const MidiMessageContext& context, const MidiMessage& message, int32_t midiChannel,
                        bool listensOnGlobalChannel);

    int32_t GetGlobalChannel();

    Performance& performance;
    std::atomic<bool>& notesRouted;
    HeldNoteTable heldNotes;

    /** The tracks that got a note-off for the message being routed; its room is kept. */
    std::vector<Track*> releasedTracks;

    static std::atomic<int32_t> forcedTrackChannel;
};

} // namespace Corvane
