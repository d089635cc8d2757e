/*
 * Holds a program's chord shape as two switches and a list of note entries, converts it to and
 * from its protocol message, and computes the key and velocity each chord voice plays. A read
 * prefers the older chord form whenever the message has one. ReadLegacyNotes then turns offsets
 * from legacyRootNote and velocity percentages into absolute entries, and adds a root entry when
 * no offset was 0. A write clears that older form so only the current list is kept. The
 * active-note queries skip entries whose note is NoteAndVelocity::noNote, so an active index and a
 * list position can differ.
 */
#include "Bank/Program/ProgramChordProcessor.h"

#include "MIDI/Message/MidiMessage.h"
#include "Parameter/Static/SharedDescriptors.h"

#include <algorithm>
#include <cmath>

namespace Corvane
{

namespace
{

using ChordProcessorMessage = ZelmProtocolMessage::ProgramChordProcessor;
using LegacyNotes = google::protobuf::RepeatedPtrField<ZelmProtocolMessage::RelativeNote>;

// The older chord form is kept in the message only to read older data.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
const LegacyNotes& LegacyNotesOf(const ChordProcessorMessage& message)
{
    // Only this helper and ClearLegacyNotes touch the deprecated field, so the deprecation warning
    // is silenced in this one place.
    return message.note();
}

void ClearLegacyNotes(ChordProcessorMessage& message)
{
    message.clear_note();
}
#pragma GCC diagnostic pop

// Both bounds are inclusive.
constexpr int32_t maxVelocity = 127;
constexpr int32_t maxKey = 127;

/** Older data scaled full velocity by a percentage. */
constexpr double legacyVelocityPerPercent = 1.27;
// Percentages above this are capped, so full scale maps exactly to maxVelocity: 100 × 1.27 = 127.
constexpr double legacyMaxPercent = 100.0;

// Every value a legacy read writes goes through here: the parameter's children are dropped and the
// value is set with directChangeMode.
void SetDirect(ParameterBase& parameter, int32_t value)
{
    parameter.SetNumChildren(0);
    parameter.SetValue(Value(value), ServerObject::directChangeMode);
}

int32_t LegacyNote(int32_t offset)
{
    // A note beyond the keys is kept as the nearest key rather than dropped as an unused entry.
    const int64_t note = static_cast<int64_t>(ProgramChordProcessor::legacyRootNote) + offset;
    // The sum is taken in 64 bits so an extreme offset cannot overflow. Offset 12 gives 72, offset
    // 80 gives 140 and so 127, and offset -70 gives 0.
    return static_cast<int32_t>(std::clamp<int64_t>(note, 0, maxKey));
}

int32_t LegacyVelocity(float scale)
{
    // NaN counts as 0 and anything above 100 counts as 100. The product is truncated and then
    // clamped: 50 gives 63.5 and so 63, 250 gives 127, and -5 gives -6 and so 0.
    const double percent = std::isnan(scale) ? 0.0 : std::min(static_cast<double>(scale), legacyMaxPercent);
    const double velocity =
        std::clamp(std::trunc(percent * legacyVelocityPerPercent), 0.0, static_cast<double>(maxVelocity));
    return static_cast<int32_t>(velocity);
}

} // namespace

// Both switches start at 0. The notes group becomes a child, so it is stored and listed with the
// object.
ProgramChordProcessor::ProgramChordProcessor(const char* name)
    : StorableServerObject(name)
    , notes("Notes")
{
    SharedDescriptors& shared = SharedDescriptors::Get();
    AddParameter(enable, "Enable", &shared.boolModulatable, Value(0));
    AddParameter(fixedVelocity, "Fixed Velocity", &shared.boolFixed, Value(0));
    AddChild(&notes);
}

NoteAndVelocity* ProgramChordProcessor::GetNote(int32_t index)
{
    // Out-of-range positions give null, and so does a child that is not a NoteAndVelocity.
    if (index < 0 || index >= notes.GetNumChildren())
        return nullptr;
    return dynamic_cast<NoteAndVelocity*>(notes.GetChild(index));
}

//==============================================================================
int32_t ProgramChordProcessor::GetNumActiveNotes()
{
    int32_t active = 0;
    const int32_t count = notes.GetNumChildren();
    for (int32_t i = 0; i < count; ++i)
        if (NoteAndVelocity* note = GetNote(i); note != nullptr && note->GetNote() != NoteAndVelocity::noNote)
            ++active;
    return active;
}

NoteAndVelocity* ProgramChordProcessor::GetActiveNote(int32_t index)
{
    if (index < 0)
        return nullptr;
    const int32_t count = notes.GetNumChildren();
    int32_t active = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        NoteAndVelocity* note = GetNote(i);
        // Unused entries do not take an active index. With notes 60, -1, 64, active index 1 is the
        // entry at position 2.
        if (note == nullptr || note->GetNote() == NoteAndVelocity::noNote)
            continue;
        if (active == index)
            return note;
        ++active;
    }
    return nullptr;
}

int32_t ProgramChordProcessor::GetLowestNote()
{
    // The start value lies above every key, so the first active note replaces it, and it is
    // returned unchanged when none is active.
    int32_t lowest = noLowestNote;
    const int32_t count = notes.GetNumChildren();
    for (int32_t i = 0; i < count; ++i)
        if (NoteAndVelocity* note = GetNote(i); note != nullptr && note->GetNote() != NoteAndVelocity::noNote)
            lowest = std::min(lowest, note->GetNote());
    return lowest;
}

int32_t ProgramChordProcessor::GetChordNote(int32_t playedNote, int32_t offset)
{
    // Far outside the keys only the pitch class counts, so bring the sum near them before folding.
    constexpr int64_t octave = 12;
    // The sum is 64-bit so an extreme offset cannot overflow.
    const int64_t sum = static_cast<int64_t>(playedNote) + offset;
    int64_t near = sum;
    // The remainder keeps its sign, so a negative sum lands in -11 to 0 with its pitch class kept:
    // -14 gives -2. A sum above the keys lands in 128 to 139: 200 gives 128 + 72 % 12 = 128.
    // FoldNote then maps that value onto a key.
    if (sum < 0)
        near = sum % octave;
    else if (sum > maxKey)
        near = maxKey + 1 + (sum - maxKey - 1) % octave;
    return MidiMessage::FoldNote(static_cast<int32_t>(near));
}

int32_t ProgramChordProcessor::GetChordVelocity(int32_t chordVelocity, int32_t playedVelocity, bool fixed)
{
    const int64_t chord = std::clamp(chordVelocity, 0, maxVelocity);
    if (fixed)
        return static_cast<int32_t>(chord);
    const int64_t played = std::clamp(playedVelocity, 0, maxVelocity);
    // Integer division truncates: chord 100 with played 64 gives 6400 / 127 = 50. With fixed
    // velocity the result would be 100.
    return static_cast<int32_t>(chord * played / maxVelocity);
}

//==============================================================================
void ProgramChordProcessor::WriteToMessage(ChordProcessorMessage& message)
{
    // The older form must not survive in a reused message: a reader would prefer it.
    ClearLegacyNotes(message);
    enable.CopyToBoolParameterMessage(*message.mutable_enable());
    fixedVelocity.CopyToBoolParameterMessage(*message.mutable_fixed_velocity());
    // Clearing first stops a reused message from keeping earlier entries. Null entries are
    // skipped, so fewer entries than the list size may be written.
    message.clear_note_and_velocity();
    const int32_t count = notes.GetNumChildren();
    for (int32_t i = 0; i < count; ++i)
        if (NoteAndVelocity* note = GetNote(i))
            note->WriteToMessage(*message.add_note_and_velocity());
}

void ProgramChordProcessor::ReadFromMessage(const ZelmProtocolMessage::ProgramChordProcessor& message)
{
    // When the older form is present, the message's current fields, including both switches, are
    // not read at all.
    if (HasLegacyNotes(message))
    {
        ReadLegacyNotes(LegacyNotesOf(message));
        return;
    }
    enable.CopyFromBoolParameterMessage(message.enable());
    fixedVelocity.CopyFromBoolParameterMessage(message.fixed_velocity());
    // Entries beyond maxNotes are ignored.
    notes.SetNumChildren(std::min(message.note_and_velocity_size(), maxNotes));
    // Bounded by both sizes in case the group holds fewer children than were asked for.
    const int32_t count = std::min(notes.GetNumChildren(), message.note_and_velocity_size());
    for (int32_t i = 0; i < count; ++i)
        if (NoteAndVelocity* note = GetNote(i))
            note->ReadFromMessage(message.note_and_velocity(i));
}

bool ProgramChordProcessor::HasLegacyNotes(const ZelmProtocolMessage::ProgramChordProcessor& message)
{
    return !LegacyNotesOf(message).empty();
}

void ProgramChordProcessor::ReadLegacyNotes(const LegacyNotes& legacy)
{
    // Both switches are turned off, because the older form gives no values for them here.
    SetDirect(enable, 0);
    SetDirect(fixedVelocity, 0);

    int32_t count = std::min(legacy.size(), maxNotes);
    bool hasRoot = false;
    // Only the entries that will be converted are checked for a zero offset.
    for (int32_t i = 0; i < count; ++i)
        hasRoot = hasRoot || legacy.Get(i).note_offset().value() == 0;
    // The root that is added must fit as well.
    if (!hasRoot && count == maxNotes)
        --count;

    notes.SetNumChildren(count);
    for (int32_t i = 0; i < count; ++i)
    {
        NoteAndVelocity* note = GetNote(i);
        if (note == nullptr)
            continue;
        const ZelmProtocolMessage::RelativeNote& stored = legacy.Get(i);
        SetDirect(note->GetNoteParameter(), LegacyNote(stored.note_offset().value()));
        SetDirect(note->GetVelocityParameter(), LegacyVelocity(stored.velocity_scale().value()));
    }

    // Without a zero offset, one entry is created and the code takes it at position 0 as the root,
    // with legacyRootNote at full velocity. If the group does not create exactly one, the
    // converted entries stay without a root.
    if (hasRoot || notes.CreateChildrenDirect(0, 1) != 1)
        return;
    if (NoteAndVelocity* root = GetNote(0))
    {
        SetDirect(root->GetNoteParameter(), legacyRootNote);
        SetDirect(root->GetVelocityParameter(), maxVelocity);
    }
}

} // namespace Corvane
