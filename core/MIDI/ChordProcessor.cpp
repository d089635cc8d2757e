/*
 * Turns incoming note messages into chords. ProcessNote first releases what the struck key still
 * sounds, then plays the chord whose trigger is that key, stepping through the key's advance group
 * on a repeated strike. In chord mode it falls back to the selected chord moved onto the key.
 * PlayChord sends note-ons through the sink and stores each played pitch in the key's slot of
 * keyChords, which ReleaseKey later turns into note-offs on the global channel. currentChord and
 * selectedChord persist between calls and decide which chord the next strike plays.
 */
#include "MIDI/ChordProcessor.h"

#include "Engine/EngineContext.h"
#include "MIDI/Message/MidiNumbers.h"
#include "Object/Product/SystemPreferencesSource.h"
#include "Parameter/Static/SharedDescriptors.h"

#include <algorithm>
#include <cmath>

namespace Corvane
{

namespace
{

bool IsNoteMessage(const MidiMessage& message)
{
    // The high nibble of the status is the message kind; masking off the channel lets one
    // comparison cover all sixteen channels.
    const uint8_t kind = message.GetStatus() & 0xF0;
    return message.GetLength() > 0 && (kind == Midi::noteOff || kind == Midi::noteOn);
}

bool IsNoteOn(const MidiMessage& message)
{
    // A note-on with velocity 0 counts as a release here, so such a message only frees what the
    // key sounded.
    return (message.GetStatus() & 0xF0) == Midi::noteOn && message.GetData2() > 0;
}

MidiMessage ShortMessage(int32_t status, int32_t data1, int32_t data2)
{
    // Both data bytes are masked to 7 bits, so every built message carries valid data bytes; the
    // status goes in whole, and callers OR the channel into it.
    const uint8_t bytes[3] = {static_cast<uint8_t>(status), static_cast<uint8_t>(data1 & 0x7F),
                              static_cast<uint8_t>(data2 & 0x7F)};
    return MidiMessage(bytes, 3);
}

} // namespace

ChordProcessor::ChordProcessor(const char* name)
    : StorableServerObject(name)
    , chords("Chords")
{
    AddChild(&chords);
    AddParameter(chordMode, "Chord Mode", &SharedDescriptors::Get().boolFixed, Value(0));
    AddParameter(fixedVelocity, "Fixed Velocity", &SharedDescriptors::Get().boolModulatable, Value(0));
}

ChordWithTrigger* ChordProcessor::GetChord(int32_t index)
{
    if (index < 0 || index >= chords.GetNumChildren())
        return nullptr;
    return dynamic_cast<ChordWithTrigger*>(chords.GetChild(index));
}

//==============================================================================
void ChordProcessor::WriteToMessage(ZelmProtocolMessage::ChordProcessor& message)
{
    message.mutable_chord()->Clear(); // keeps the cleared elements for reuse
    const int32_t count = chords.GetNumChildren();
    for (int32_t i = 0; i < count; ++i)
        if (ChordWithTrigger* chord = GetChord(i))
            chord->WriteToMessage(*message.add_chord());
    chordMode.CopyToBoolParameterMessage(*message.mutable_enable_chord_mode());
    fixedVelocity.CopyToBoolParameterMessage(*message.mutable_fixed_velocity());
}

void ChordProcessor::ReadFromMessage(const ZelmProtocolMessage::ChordProcessor& message)
{
    // At most maxChords chords are kept; any further chords in the message are dropped.
    chords.SetNumChildren(std::min(message.chord_size(), maxChords));
    const int32_t count = std::min(chords.GetNumChildren(), message.chord_size());
    for (int32_t i = 0; i < count; ++i)
        if (ChordWithTrigger* chord = GetChord(i))
            chord->ReadFromMessage(message.chord(i));
    chordMode.CopyFromBoolParameterMessage(message.enable_chord_mode());
    fixedVelocity.CopyFromBoolParameterMessage(message.fixed_velocity());
}

//==============================================================================
bool ChordProcessor::ProcessNote(const ModulationSourceData* voices, const MidiMessageContext& context,
                                 const MidiMessage& message, const NoteSink& sink)
{
    // An empty sink is refused before any state changes, even for messages that would be ignored.
    if (!sink)
        throw std::bad_function_call();

    // A key of 128 or more is no key: such a message, like any that is not a note, is left alone
    // (a controller or pressure message that names a key must not release what the key sounds).
    if (!IsNoteMessage(message) || !message.HasValidDataBytes())
        return false;

    const int32_t key = message.GetData1();
    const bool noteOn = IsNoteOn(message);
    // A key that still sounds a chord is released first, whether this message is its note-off or a
    // repeated note-on. Its note-off is consumed here, as its note-on was.
    if (keyChords[static_cast<size_t>(key)].active)
    {
        ReleaseKey(key, context, sink);
        if (!noteOn)
            return true;
    }
    // A note-off for a key that sounds nothing passes on unchanged.
    if (!noteOn)
        return false;

    const int32_t count = chords.GetNumChildren();
    for (int32_t i = 0; i < count; ++i)
    {
        ChordWithTrigger* chord = GetChord(i);
        if (chord == nullptr || chord->GetTriggerNote() != key || !chord->HasNotes())
            continue;
        const int32_t group = chord->GetTriggerAdvanceGroup();
        // A repeated strike advances within the group from the selected chord. Example: chords 2
        // and 5 in group 1, trigger of 2 struck with currentChord -1 selects 2. Struck again, i
        // equals currentChord, so the search starts after 2 and selects 5. A third strike wraps
        // back to 2.
        selectedChord = i == currentChord && group != 0 ? FindNextChordInGroup(group) : i;
        currentChord = i;
        if (PlayChord(voices, context, message, sink, false))
            return true;
    }

    // Chord mode plays only when no trigger chord did; it replays selectedChord, moved onto the
    // key.
    if (chordMode.GetValue().GetInt() != 0)
        return PlayChord(voices, context, message, sink, true);
    return false;
}

bool ChordProcessor::PlayChord(const ModulationSourceData* voices, const MidiMessageContext& context,
                               const MidiMessage& message, const NoteSink& sink, bool transpose)
{
    if (!sink)
        throw std::bad_function_call();
    // The key indexes keyChords, so it must be a data byte, 0 to 127.
    if (!message.HasValidDataBytes() || !MidiMessage::IsDataByte(message.GetData1()))
        return false;

    ChordWithTrigger* chord = GetChord(selectedChord);
    if (chord == nullptr)
        return false;
    const int32_t count = chord->GetNotes().GetNumChildren();
    if (count == 0)
        return false;

    const int32_t key = message.GetData1();
    // lowest starts above every key; it is read only when transpose is set.
    int32_t lowest = 128;
    if (transpose)
        for (int32_t j = 0; j < count; ++j)
            if (NoteAndVelocity* note = chord->GetNote(j);
                note != nullptr && note->GetNote() != NoteAndVelocity::noNote)
                lowest = std::min(lowest, note->GetNote());

    const bool fixed = fixedVelocity.GetModulatedValues(voices)[0] != 0;
    // Chord velocities scale with the key's. A key velocity of 64 and a note velocity of 100 give
    // roundf(100 * 64 / 127) = roundf(50.39) = 50. A non-note message gives a strike of 0.
    const float strike = IsNoteMessage(message) ? static_cast<float>(message.GetData2()) / 127.0f : 0.0f;
    const int32_t channel = std::max(message.GetChannel(), 0);

    KeyChord& sounding = keyChords[static_cast<size_t>(key)];
    // freePlace walks the key's unused slots, so a chord only fills the places the key has left.
    auto freePlace = std::find(sounding.notes.begin(), sounding.notes.end(), NoteAndVelocity::noNote);
    bool sent = false;
    for (int32_t j = 0; j < count; ++j)
    {
        NoteAndVelocity* note = chord->GetNote(j);
        if (note == nullptr || note->GetNote() == NoteAndVelocity::noNote)
            continue;
        // A note the key could not release later is not started.
        if (freePlace == sounding.notes.end())
            break;

        int32_t velocity = note->GetVelocity();
        if (!fixed)
            velocity = static_cast<int32_t>(std::roundf(static_cast<float>(velocity) * strike));
        int32_t played = note->GetNote();
        // The chord's lowest note lands on the key. Example: notes 60, 64 and 67 played from key
        // 50 are shifted by -10 to 50, 54 and 57 before FoldNote.
        if (transpose)
            played = MidiMessage::FoldNote(played + key - lowest);

        sink(context, ShortMessage(Midi::noteOn | channel, played, std::min(velocity & 0xFF, 127)));
        *freePlace = played;
        freePlace = std::find(freePlace, sounding.notes.end(), NoteAndVelocity::noNote);
        sent = true;
    }
    // active is set only when a note went out, so a key whose chord sent nothing is not released
    // on its next message.
    if (sent)
        sounding.active = true;
    return sent;
}

//==============================================================================
void ChordProcessor::ReleaseKey(int32_t key, const MidiMessageContext& context, const NoteSink& sink)
{
    KeyChord& sounding = keyChords[static_cast<size_t>(key)];
    // Note-offs go on the global MIDI channel, which is looked up once per release.
    const int32_t channel = GetGlobalChannel();
    for (int32_t& note : sounding.notes)
    {
        if (note != NoteAndVelocity::noNote)
            sink(context, ShortMessage(Midi::noteOff | channel, note, 0));
        // Every slot is cleared, used or not, leaving the key ready for its next chord.
        note = NoteAndVelocity::noNote;
    }
    sounding.active = false;
}

int32_t ChordProcessor::FindNextChordInGroup(int32_t group)
{
    const int32_t count = chords.GetNumChildren();
    for (int32_t step = 1; step <= count; ++step)
    {
        // The double modulo keeps candidate within 0 to count - 1 even when selectedChord lies
        // outside the list. The search starts after selectedChord and stops on reaching it again;
        // with no chords the loop does not run.
        const int32_t candidate = ((selectedChord + step) % count + count) % count;
        if (candidate == selectedChord)
            break;
        ChordWithTrigger* chord = GetChord(candidate);
        if (chord != nullptr && chord->GetTriggerAdvanceGroup() == group && chord->HasNotes())
            return candidate;
    }
    return selectedChord;
}

int32_t ChordProcessor::GetGlobalChannel()
{
    EngineContext* context = EngineContextOf(GetObjectTree());
    // Without an engine context, null is passed to GlobalMidiChannelOf, which then picks the
    // channel.
    return SystemPreferencesSource::GlobalMidiChannelOf(
        context != nullptr ? context->GetSystemPreferencesSource() : nullptr);
}

} // namespace Corvane
