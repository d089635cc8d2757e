/*
 * Routes a performance's incoming MIDI channel messages through several gates (the inactive-state
 * filter, the engine's interceptor and local control), then the chord processor, the hold latch
 * and the arpeggiator, and finally to the tracks, the vector EG pool, the physics modulator and
 * the audio bus channels. A held-note table records every note handed to a track or to the
 * arpeggiator: the input key, source and channel, the target, the output channel and the
 * transposition offset. A later note-off therefore reaches the same target at the same pitch, even
 * if the transposition has changed in between. Entries with a null target stand for keys the
 * arpeggiator holds. Track gate LEDs follow whether the table still names the track.
 */
#include "Bank/Performance/PerformanceMidiRouter.h"

#include "Bank/Performance/Performance.h"
#include "Bank/Track/SoundingInstrumentTrackData.h"
#include "Bank/Track/Track.h"
#include "Engine/EngineContext.h"
#include "MIDI/Message/MidiMessage.h"
#include "MIDI/Message/MidiNumbers.h"
#include "Object/Product/MidiInterceptor.h"
#include "Object/Product/ProductBase.h"
#include "Object/Product/SystemPreferencesSource.h"
#include "SubRate/Modulation/VectorEG/VectorEGPool.h"

#include <algorithm>
#include <array>

namespace Corvane
{

namespace
{

uint8_t TypeOf(const MidiMessage& message)
{
    // Keeps only the high nibble, so a status of 0x93 yields 0x93 & 0xF0 = 0x90 whatever the
    // channel.
    return static_cast<uint8_t>(message.GetStatus() & 0xF0);
}

bool IsNoteOff(const MidiMessage& message)
{
    // A note-on with velocity 0 counts as a release, as in running-status keyboards.
    return TypeOf(message) == Midi::noteOff || (TypeOf(message) == Midi::noteOn && message.GetData2() == 0);
}

bool IsNoteOn(const MidiMessage& message)
{
    return TypeOf(message) == Midi::noteOn && message.GetData2() != 0;
}

/** A copy of a channel message on another channel. */
MidiMessage OnChannel(const MidiMessage& message, int32_t channel)
{
    std::array<uint8_t, 3> bytes{message.GetStatus(), message.GetData1(), message.GetData2()};
    // Replaces the low nibble: status 0x92 on channel 5 becomes 0x95, and channel 17 wraps to 17 &
    // 0x0F = 1.
    bytes[0] = static_cast<uint8_t>((bytes[0] & 0xF0) | (channel & 0x0F));
    // The original length is kept but capped at three bytes, so two-byte messages such as channel
    // pressure stay two bytes long.
    return MidiMessage(bytes.data(), std::min(message.GetLength(), static_cast<int32_t>(bytes.size())));
}

MidiMessage NoteOff(int32_t channel, int32_t key)
{
    // Release velocity is 0; key and channel are masked to their 7- and 4-bit fields.
    const std::array<uint8_t, 3> bytes{static_cast<uint8_t>(Midi::noteOff | (channel & 0x0F)),
                                       static_cast<uint8_t>(key & 0x7F), 0};
    return MidiMessage(bytes.data(), static_cast<int32_t>(bytes.size()));
}

} // namespace

// Shared by every router because it is static. A value of -1 means no forced channel;
// RouteNoteToTrack reads it once for each routed note-on.
std::atomic<int32_t> PerformanceMidiRouter::forcedTrackChannel{-1};

//==============================================================================
PerformanceMidiRouter::PerformanceMidiRouter(Performance& owner, std::atomic<bool>& routedFlag)
    : performance(owner)
    , notesRouted(routedFlag)
{
    // Reserved to the track list's maximum size, since RouteNoteOff stores each distinct track at
    // most once per message.
    releasedTracks.reserve(static_cast<size_t>(performance.GetTrackList().GetMaxNumChildren()));
}

template <typename Function> void PerformanceMidiRouter::ForEachTrack(Function function)
{
    // Visits routed tracks by index, skips any slot that yields no track, and passes along the
    // instrument flag that GetRoutedTrack fills in.
    const int32_t count = performance.GetNumRoutedTracks();
    for (int32_t i = 0; i < count; ++i)
    {
        bool isInstrument = false;
        if (Track* track = performance.GetRoutedTrack(i, isInstrument))
            function(*track, isInstrument);
    }
}

//==============================================================================
void PerformanceMidiRouter::HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message,
                                              bool carriedOver)
{
    // Only channel messages with their data bytes whole: bytes of 128 and more would index the key
    // tables, and a message cut short has no key to match its release by.
    const uint8_t status = message.GetStatus();
    if (status < Midi::noteOff || status >= Midi::systemMessage || !message.HasValidDataBytes())
        return;
    // When the performance is not active, only what AcceptsMidi allows goes on.
    if (performance.GetState() != ZqjStateMachine::active && !AcceptsMidi(message))
        return;
    // A message the interceptor claims still updates the live channel values, but nothing else
    // sees it.
    if (OfferToInterceptor(context, message))
    {
        FeedChannelValues(context, message);
        return;
    }
    if (context.localOff != 0)
    {
        // Only releases of notes started before local control went off get through.
        SendToArpeggiator(context, message);
        RouteToTracks(context, message);
        return;
    }

    // Notes from another external channel bypass the chord processor and the hold latch and go
    // straight on.
    const bool keyboardLike = context.origin != MidiMessageContext::externalOtherChannel;
    // Hold is read once here, so every note the chord processor emits for this one message sees
    // the same hold state.
    const bool holdOn = keyboardLike && IsHoldOn();
    if (keyboardLike && (IsNoteOn(message) || IsNoteOff(message)))
    {
        const ChordProcessor::NoteSink sink =
            [this, carriedOver, holdOn](const MidiMessageContext& noteContext, const MidiMessage& note)
        { HoldArpeggiateAndDispatch(noteContext, note, carriedOver, holdOn); };
        // If the processor consumes the note, its own notes arrive through the sink, each passing
        // hold and the arpeggiator; if it declines, the original note continues below.
        if (performance.GetChordProcessor().ProcessNote(&performance.GetLiveChannelValues(), context, message,
                                                        sink))
            return;
    }
    HoldArpeggiateAndDispatch(context, message, carriedOver, holdOn);
}

void PerformanceMidiRouter::HoldArpeggiateAndDispatch(const MidiMessageContext& context,
                                                      const MidiMessage& message, bool carriedOver,
                                                      bool holdOn)
{
    // Hold comes first: a release latched here never reaches the arpeggiator or the tracks until
    // ReleaseLatchedNotes replays it.
    if (holdOn && ApplyHold(context, message, carriedOver))
        return;
    ArpeggiateAndDispatch(context, message);
}

void PerformanceMidiRouter::ArpeggiateAndDispatch(const MidiMessageContext& context,
                                                  const MidiMessage& message)
{
    // True means the arpeggiator path took the message, including the case where it dispatched it
    // itself, so DispatchMidi runs only when that path declined.
    if (!SendToArpeggiator(context, message))
        DispatchMidi(context, message);
}

bool PerformanceMidiRouter::AcceptsMidi(const MidiMessage& message)
{
    if (performance.GetState() == ZqjStateMachine::active)
        return true;
    const uint8_t status = message.GetStatus();
    // While inactive, the current product decides; without a product, only what ProductBase counts
    // as a release or state message passes.
    if (ProductBase* product = ProductBase::GetCurrentProduct())
        return product->AcceptsMessageWhileInactive(status, message.GetData1(), message.GetData2());
    return ProductBase::IsReleaseOrStateMessage(status, message.GetData1(), message.GetData2());
}

bool PerformanceMidiRouter::ApplyHold(const MidiMessageContext& context, const MidiMessage& message,
                                      bool carriedOver)
{
    PerformanceChannelValues& live = performance.GetLiveChannelValues();
    // Returns true when the latch swallows the message. Note-ons always pass, after possibly
    // ending the previous chord.
    if (IsNoteOn(message))
    {
        // A new chord once every key and the damper are up: the latched one ends first.
        if (!live.IsGatePlusDamperOn())
            EndLatchedChord();
        return false;
    }
    if (IsNoteOff(message))
    {
        // The channel values still see the release, so IsGatePlusDamperOn at the next note-on
        // knows the key is up even though the tracks keep sounding.
        FeedChannelValues(context, message);
        // Recorded with its context so ReleaseLatchedNotes can send the release later.
        live.suppressedEvents.Add(message.GetData1(), context);
        return true;
    }
    // Damper messages carried over from a previous performance pass untouched.
    if (TypeOf(message) == Midi::controlChange && message.GetData1() == Midi::damperController &&
        !carriedOver)
    {
        // The latch counts the damper as down from the pedal's switch point, not from the 80 of the
        // channel values' gates.
        if (message.GetData2() >= Midi::pedalDownThreshold)
        {
            live.suppressedEvents.SetDamperReleasePending(false, context);
            return false;
        }
        // A damper lift is swallowed and marked pending; a later press below clears the mark
        // again, so only a lift still in effect is replayed.
        FeedChannelValues(context, message);
        live.suppressedEvents.SetDamperReleasePending(true, context);
        return true;
    }
    return false;
}

void PerformanceMidiRouter::EndLatchedChord()
{
    // Releases voices only on global-channel tracks and empties their lists; the recorded releases
    // are then dropped without being replayed.
    ReleaseVoices(true, true);
    performance.GetLiveChannelValues().suppressedEvents.Clear();
}

void PerformanceMidiRouter::ReleaseLatchedNotes()
{
    SuppressedMidiEventList& suppressed = performance.GetLiveChannelValues().suppressedEvents;
    // Every replayed release goes out on the global channel, whatever channel the key came in on.
    const int32_t channel = GetGlobalChannel();
    // The releases pass the arpeggiator as well: it heard the keys and would otherwise keep playing
    // them, and their entries for it would stay in the table.
    for (size_t i = 0; i < suppressed.events.size(); ++i)
    {
        MidiMessageContext context = suppressed.events[i].context;
        context.velocity = 0;
        // With convertPosition 0, GetTranspositionFor gives 0 unless the origin is the own
        // keyboard, which matches how the note-on was transposed.
        context.convertPosition = 0;
        ArpeggiateAndDispatch(context, NoteOff(channel, suppressed.events[i].note));
    }
    if (suppressed.damperReleasePending != 0)
    {
        suppressed.damperReleasePending = 0;
        const std::array<uint8_t, 3> bytes{static_cast<uint8_t>(Midi::controlChange | channel),
                                           Midi::damperController, 0};
        ArpeggiateAndDispatch(suppressed.pendingDamperContext,
                              MidiMessage(bytes.data(), static_cast<int32_t>(bytes.size())));
    }
}

//==============================================================================
bool PerformanceMidiRouter::SendToArpeggiator(const MidiMessageContext& context, const MidiMessage& message)
{
    const int32_t key = message.GetData1();
    const int32_t channel = message.GetChannel();
    if (IsNoteOff(message))
    {
        // Entries for one key sit together from FindFirst on, so the scan stops at the first
        // different key.
        for (size_t i = heldNotes.FindFirst(key); i < heldNotes.GetSize() && heldNotes[i].key == key; ++i)
        {
            const HeldNoteTable::Entry entry = heldNotes[i];
            // Only arpeggiator entries (null target) from the same source and channel match this
            // release.
            if (entry.target != nullptr || entry.source != context.source || entry.channel != channel)
                continue;
            heldNotes.RemoveAt(i);
            // Exactly one entry is released per note-off, and the offset stored at note-on is
            // used, so the arpeggiator hears the same transposed key it was given.
            return PlayIntoArpeggiator(context, message, entry.offset);
        }
        // No arpeggiator entry: the release is left to the tracks.
        return false;
    }
    if (context.localOff != 0 || context.origin == MidiMessageContext::externalOtherChannel)
        return false;
    // "Off" keeps no keys: its notes go straight on, and only the tracks' entries stand for them.
    if (performance.GetArpeggiator().GetStandardSlot() == nullptr)
        return false;
    const int32_t offset = GetTranspositionFor(context);
    if (IsNoteOn(message))
        heldNotes.Insert({key, context.source, static_cast<int8_t>(channel), nullptr, 0, offset});
    // Messages other than notes also go through the arpeggiator while a standard slot exists, and
    // count as handled.
    return PlayIntoArpeggiator(context, message, offset);
}

bool PerformanceMidiRouter::PlayIntoArpeggiator(const MidiMessageContext& context, const MidiMessage& message,
                                                int32_t offset)
{
    // GetSlot is used here rather than GetStandardSlot; when it gives null, the message is
    // dispatched directly and still counts as handled.
    ArpeggiatorSlotBase* slot = performance.GetArpeggiator().GetSlot();
    // What the arpeggiator lets pass goes on as it came: the tracks transpose it themselves.
    if (slot == nullptr || slot->HandleMidiMessage(message.Transposed(offset)))
        DispatchMidi(context, message);
    return true;
}

//==============================================================================
void PerformanceMidiRouter::DispatchMidi(const MidiMessageContext& context, const MidiMessage& message)
{
    // Order: channel values, vector EG pool, physics modulator, tracks, then audio inputs and
    // outputs.
    FeedChannelValues(context, message);

    if (VectorEGPool* pool = performance.GetVectorEGPool())
        pool->HandleMidiMessage(performance, message);
    ProductBase* product = ProductBase::GetCurrentProduct();
    // The physics modulator hears only global-channel external input, and only on products that
    // support it.
    if (product != nullptr && product->SupportsPhysicsModulator() &&
        context.origin == MidiMessageContext::externalGlobalChannel)
        if (OrbikPhysicsSubRateParams* block = performance.GetPhysicsBlock())
            performance.GetOrbikPhysics().HandleMidiController(*block, message);

    RouteToTracks(context, message);

    const auto offer = [&context, &message](AudioBusChannel& channel)
    {
        if (Reaches(context, message, channel.GetEffectiveMidiChannel(), channel.IsOnGlobalChannel()))
            channel.HandleMidiMessage(context, message);
    };
    performance.GetAudioInputs().ForEachChannel(offer);
    performance.GetAudioOutputs().ForEachChannel(offer);

    // A performance waiting for its notes to end moves into hold once this message leaves it able
    // to end.
    if (performance.GetState() == ZqjStateMachine::waitingForRelease && performance.CanEnd())
        performance.StartHold();
}

void PerformanceMidiRouter::RouteToTracks(const MidiMessageContext& context, const MidiMessage& message)
{
    if (TypeOf(message) == Midi::controlChange && message.GetData1() == Midi::allNotesOffController)
    {
        // GetChannel is zero-based and ReleaseChannelNotes expects one-based, so channel 0 is
        // passed as 1.
        ReleaseChannelNotes(context, message.GetChannel() + 1);
        return;
    }
    // Releases are routed even under local off, since they only match notes recorded before it.
    if (IsNoteOff(message))
    {
        RouteNoteOff(context, message);
        return;
    }
    // Under local off, nothing new starts.
    if (context.localOff != 0)
        return;
    if (IsNoteOn(message))
        RouteNoteOn(context, message);
    else
        RouteOtherMessage(context, message);
}

void PerformanceMidiRouter::RouteNoteOff(const MidiMessageContext& context, const MidiMessage& message)
{
    const int32_t key = message.GetData1();
    const int32_t channel = message.GetChannel();
    // Scratch list of tracks already released by this one message.
    releasedTracks.clear();
    // After RemoveAt, the next entry shifts into index i, so i only advances on skipped entries.
    size_t i = heldNotes.FindFirst(key);
    while (i < heldNotes.GetSize() && heldNotes[i].key == key)
    {
        const HeldNoteTable::Entry entry = heldNotes[i];
        // One note-off per track and message: a key struck twice is released twice.
        if (entry.target == nullptr || entry.source != context.source || entry.channel != channel ||
            std::find(releasedTracks.begin(), releasedTracks.end(), entry.target) != releasedTracks.end())
        {
            ++i;
            continue;
        }
        releasedTracks.push_back(entry.target);
        heldNotes.RemoveAt(i);
        // Sent on the stored output channel with the stored offset: a key 60 routed with offset
        // +12 releases 72 even if the transposition is 0 by now.
        entry.target->HandleMidiMessage(context,
                                        OnChannel(message.Transposed(entry.offset), entry.outputChannel));
        // The LED stays lit while the track still has another entry, for example a second strike
        // of the same key.
        UpdateGateLed(*entry.target);
    }
}

void PerformanceMidiRouter::RouteOtherMessage(const MidiMessageContext& context, const MidiMessage& message)
{
    // The performance transposition is taken now rather than stored, since only poly pressure
    // carries a key.
    const int32_t transposition = GetTranspositionFor(context);
    ForEachTrack(
        [&](Track& track, bool)
        {
            if (!Reaches(context, message, track.GetEffectiveMidiChannel(), track.ListensOnGlobalChannel()))
                return;
            // Poly pressure names a key, so it gets the same performance-plus-track transposition
            // as notes; other messages pass as they are.
            if (TypeOf(message) == Midi::polyPressure)
                track.HandleMidiMessage(context,
                                        message.Transposed(transposition + track.GetTransposeSemitones()));
            else
                track.HandleMidiMessage(context, message);
        });
}

void PerformanceMidiRouter::RouteNoteOn(const MidiMessageContext& context, const MidiMessage& message)
{
    // Other-channel notes go to tracks whose effective channel matches, untransposed apart from
    // each track's own transpose, and key zones are still checked.
    if (context.origin == MidiMessageContext::externalOtherChannel)
    {
        ForEachTrack(
            [&](Track& track, bool)
            {
                if (track.GetEffectiveMidiChannel() == message.GetChannel())
                    RouteNoteToTrack(context, message, track, 0, true);
            });
        return;
    }
    // Layer rotate picks instrument layers for this note, while non-instrument tracks on the
    // global channel always get it.
    if (IsLayerRotateEnabled())
    {
        LayerChoice choice;
        performance.GetLayerRotate()->SelectLayers(choice);
        // The count is capped so an oversized choice cannot read past the layers array.
        for (int32_t i = 0; i < std::min(choice.count, LayerChoice::maxLayers); ++i)
            if (Track* track = FindInstrumentTrack(choice.layers[static_cast<size_t>(i)]))
                if (track->ListensOnGlobalChannel())
                    RouteNoteToTrack(context, message, *track, 0, true);
        ForEachTrack(
            [&](Track& track, bool isInstrument)
            {
                if (!isInstrument && track.ListensOnGlobalChannel())
                    RouteNoteToTrack(context, message, track, 0, true);
            });
        return;
    }
    ForEachTrack(
        [&](Track& track, bool)
        {
            if (track.ListensOnGlobalChannel())
                RouteNoteToTrack(context, message, track, 0, true);
        });
}

bool PerformanceMidiRouter::RouteNoteToTrack(const MidiMessageContext& context, const MidiMessage& message,
                                             Track& track, int32_t channel, bool checkKeyZone)
{
    // A track that is fading out of the engine takes no new notes.
    DynamicTrack* slot = track.GetOwner();
    // Returns false when the track does not take the note; no entry is recorded then.
    if (!track.IsActiveInEngine() ||
        (slot != nullptr && slot->GetActivationState() == DynamicTrack::deactivating))
        return false;

    // A zero velocity is replaced by Midi::impliedReleaseVelocity before the velocity zone test.
    const int32_t velocity = message.GetData2() == 0 ? Midi::impliedReleaseVelocity : message.GetData2();
    SlopedDiscreteRange& velocityZone = track.GetVelocityZone();
    if (velocity < velocityZone.GetMinimumValue() || velocity > velocityZone.GetMaximumValue())
        return false;

    const int32_t transposition = GetTranspositionFor(context);
    if (checkKeyZone)
    {
        // The zone is tested on the performance-transposed, folded key, without the track's own
        // transpose: key 60 with transposition +12 tests 72.
        const int32_t key = MidiMessage::FoldNote(message.GetData1() + transposition);
        SlopedDiscreteRange& keyZone = track.GetKeyZone();
        if (key < keyZone.GetMinimumValue() || key > keyZone.GetMaximumValue())
            return false;
    }

    // Performance +12 and track -5 give +7, so key 60 plays 67. The offset is stored so the
    // release matches.
    const int32_t offset = transposition + track.GetTransposeSemitones();
    const int32_t forced = forcedTrackChannel.load();
    // A forced channel beyond 15 would spill into the status byte's type.
    const int32_t outputChannel = forced >= 0 ? std::min(forced, Midi::lastChannel) : channel;
    track.HandleMidiMessage(context, OnChannel(message.Transposed(offset), outputChannel));
    // The entry keys on the input key and input channel, which the later note-off will carry, and
    // keeps the output channel and offset the track actually heard.
    heldNotes.Insert({message.GetData1(), context.source, static_cast<int8_t>(message.GetChannel()), &track,
                      outputChannel, offset});
    track.SetGateLed(true);
    // Shared flag that tells the owner a note reached a track.
    notesRouted.store(true);
    return true;
}

//==============================================================================
void PerformanceMidiRouter::ReleaseChannelNotes(const MidiMessageContext& context, int32_t channelPlusOne)
{
    // Clamped before the subtraction: the number comes from outside and may be any int.
    const int32_t channel = std::clamp(channelPlusOne, 1, Midi::lastChannel + 1) - 1;
    // A null source in the context matches every source; entries are matched by their input
    // channel. Example: 0 clamps to 1, giving channel 0.
    const auto counts = [&context, channel](const HeldNoteTable::Entry& entry)
    { return (context.source == nullptr || entry.source == context.source) && entry.channel == channel; };

    // A note-off into the arpeggiator may come back through DispatchMidi and change the table; the
    // scan then starts again, at most once per entry there was.
    size_t budget = heldNotes.GetSize();
    bool rescan = true;
    while (rescan && budget > 0)
    {
        rescan = false;
        size_t i = 0;
        // Track entries are removed in place, so i stays on the entry that shifts into its index.
        while (i < heldNotes.GetSize() && budget > 0)
        {
            if (!counts(heldNotes[i]))
            {
                ++i;
                continue;
            }
            const bool toArpeggiator = heldNotes[i].target == nullptr;
            ReleaseEntry(i, context);
            --budget;
            if (toArpeggiator)
            {
                rescan = true;
                break;
            }
        }
    }
}

void PerformanceMidiRouter::ReleaseEntry(size_t index, const MidiMessageContext& context)
{
    // Copied first, because RemoveAt invalidates the slot it came from.
    const HeldNoteTable::Entry entry = heldNotes[index];
    heldNotes.RemoveAt(index);
    // Built on the stored output channel with the stored offset, mirroring what the target heard
    // at note-on.
    const MidiMessage noteOff = NoteOff(entry.outputChannel, entry.key).Transposed(entry.offset);
    if (entry.target != nullptr)
    {
        // The track receives a copy of the context with velocity 0; arpeggiator entries go to the
        // current slot, and are simply dropped when there is none.
        MidiMessageContext released = context;
        released.velocity = 0;
        entry.target->HandleMidiMessage(released, noteOff);
        UpdateGateLed(*entry.target);
    }
    else if (ArpeggiatorSlotBase* slot = performance.GetArpeggiator().GetSlot())
        slot->HandleMidiMessage(noteOff);
}

void PerformanceMidiRouter::UpdateGateLed(Track& track)
{
    // Lit exactly while any table entry still names the track.
    track.SetGateLed(heldNotes.HasEntryFor(&track));
}

void PerformanceMidiRouter::ForgetTrackNotes(DynamicTrack& slot)
{
    // Matched by the owning slot: the entries name the typed track object the slot holds.
    heldNotes.RemoveIf(
        [&slot](const HeldNoteTable::Entry& entry)
        {
            if (entry.target == nullptr || entry.target->GetOwner() != &slot)
                return false;
            // Each matching entry turns off its track's LED as it is removed.
            entry.target->SetGateLed(false);
            return true;
        });
    // The slot's current track is also turned off, even when it had no entries.
    if (Track* track = slot.GetTrack())
        track->SetGateLed(false);
    // Forgetting notes may be what lets a performance waiting for release move into hold.
    if (performance.GetState() == ZqjStateMachine::waitingForRelease && AreAllTracksReleased())
        performance.StartHold();
}

void PerformanceMidiRouter::ReleaseVoices(bool emptyLists, bool onlyGlobalChannel)
{
    ForEachTrack(
        [emptyLists, onlyGlobalChannel](Track& track, bool isInstrument)
        {
            // Only instrument tracks active in the engine are touched, optionally only those on
            // the global channel.
            if (!isInstrument || !track.IsActiveInEngine())
                return;
            if (onlyGlobalChannel && !track.ListensOnGlobalChannel())
                return;
            const auto release = [emptyLists](SoundingTrackData& data)
            {
                if (!data.IsActiveOrDeactivating())
                    return;
                // Only instrument data has voices; other sounding data can still forget its held
                // notes.
                if (auto* instrument = dynamic_cast<SoundingInstrumentTrackData*>(&data))
                    instrument->ReleaseAllVoices();
                if (emptyLists)
                    data.ForgetHeldNotes();
            };
            if (SoundingTrackData* current = track.GetCurrentData())
                release(*current);
            // Retiring data is released too, so voices from a previous setting do not keep
            // sounding.
            for (const auto& retiring : track.GetRetiringData())
                release(*retiring);
        });
    performance.GetAudioOutputs().ForEachChannel(
        [](AudioOutputChannel& channel)
        {
            // Audio output channels forget held notes in both live and block values, whatever
            // emptyLists says.
            channel.GetLiveValues().ForgetHeldNotes();
            channel.GetBlockValues().ForgetHeldNotes();
        });
    if (!onlyGlobalChannel)
    {
        heldNotes.Clear();
        return;
    }
    const int32_t global = GetGlobalChannel();
    // Arpeggiator entries always go; track entries go when the track's current effective channel
    // is the global one.
    heldNotes.RemoveIf(
        [global](const HeldNoteTable::Entry& entry)
        { return entry.target == nullptr || entry.target->GetEffectiveMidiChannel() == global; });
}

//==============================================================================
void PerformanceMidiRouter::FeedChannelValues(const MidiMessageContext& context, const MidiMessage& message)
{
    // Only local, keyboard-like input updates the live channel values that hold and the chord
    // processor read.
    if (context.localOff == 0 && context.origin != MidiMessageContext::externalOtherChannel)
        performance.GetLiveChannelValues().HandleMidiMessage(message);
}

bool PerformanceMidiRouter::OfferToInterceptor(const MidiMessageContext& context, const MidiMessage& message)
{
    EngineContext* engine = EngineContextOf(performance.GetObjectTree());
    MidiInterceptor* interceptor = engine != nullptr ? engine->GetMidiInterceptor() : nullptr;
    // Without an engine context or interceptor, nothing is intercepted.
    if (interceptor == nullptr)
        return false;
    PerformanceSource* self = &performance;
    switch (TypeOf(message))
    {
    case Midi::noteOff:
        return interceptor->NoteOff(context, message, self);
    case Midi::noteOn:
        // A zero-velocity note-on is offered as a note-off, matching IsNoteOff.
        return IsNoteOff(message) ? interceptor->NoteOff(context, message, self)
                                  : interceptor->NoteOn(context, message, self);
    case Midi::pitchBend:
        return interceptor->PitchBend(context, message, self);
    case Midi::controlChange:
        return interceptor->ControlChange(context, message, self);
    case Midi::channelPressure:
        return interceptor->ChannelPressure(context, message, self);
    case Midi::polyPressure:
        return interceptor->PolyPressure(context, message, self);
    default:
        return false;
    }
}

int32_t PerformanceMidiRouter::GetTranspositionFor(const MidiMessageContext& context) const
{
    // Own-keyboard input, or input marked with convertPosition 1, gets the performance
    // transposition; external input otherwise gets 0.
    if (context.origin == MidiMessageContext::ownKeyboard || context.convertPosition == 1)
        return performance.GetEffectiveTransposition();
    return 0;
}

bool PerformanceMidiRouter::IsLayerRotateEnabled()
{
    LayerRotate* rotation = performance.GetLayerRotate();
    // Enabled when a rotation exists and its enable parameter is nonzero.
    return rotation != nullptr && rotation->GetEnableParameter().GetIntValue() != 0;
}

//==============================================================================
Track* PerformanceMidiRouter::FindInstrumentTrack(int32_t layer)
{
    Track* found = nullptr;
    int32_t number = 0;
    ForEachTrack(
        [&](Track& track, bool isInstrument)
        {
            // The layer is a zero-based index among instrument tracks only: with routed tracks
            // [audio, instrument, instrument], layer 1 finds the third. A negative layer finds
            // nothing.
            if (isInstrument && found == nullptr && number++ == layer)
                found = &track;
        });
    return found;
}

bool PerformanceMidiRouter::AreAllTracksReleased()
{
    bool released = true;
    // True also when no track is routed.
    ForEachTrack([&released](Track& track, bool) { released = released && track.IsReleased(); });
    return released;
}

bool PerformanceMidiRouter::Reaches(const MidiMessageContext& context, const MidiMessage& message,
                                    int32_t midiChannel, bool listensOnGlobalChannel)
{
    // Other-channel input reaches by exact channel match; all other input reaches whatever listens
    // on the global channel.
    if (context.origin == MidiMessageContext::externalOtherChannel)
        return message.GetChannel() == midiChannel;
    return listensOnGlobalChannel;
}

int32_t PerformanceMidiRouter::GetGlobalChannel()
{
    EngineContext* engine = EngineContextOf(performance.GetObjectTree());
    return SystemPreferencesSource::GlobalMidiChannelOf(
        engine != nullptr ? engine->GetSystemPreferencesSource() : nullptr);
}

bool PerformanceMidiRouter::IsHoldOn()
{
    // Hold counts as on when the first modulated value, evaluated against the live channel values,
    // is nonzero.
    return performance.GetHoldParameter().GetModulatedValues(&performance.GetLiveChannelValues())[0] != 0;
}

} // namespace Corvane
