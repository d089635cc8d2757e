/*
 * Maps each MIDI note 0 to 127 to an integer entry parameter named after the note, and outputs the
 * entry of each lane's note scaled by 0.0001. ResetLane sets one lane when a voice starts. Process
 * rewrites all four lanes only when the notes differ from those last stored in the sub-rate block,
 * so an entry edit shows at the next note change. CopyLane carries those last notes between lanes.
 */
#include "SubRate/Modulation/Modulators/NoteTable.h"

#include "Parameter/Descriptors/Midi/MidiKeyParameterDescriptor.h"

#include <algorithm>

namespace Corvane
{

void NoteTableSubRateParams::CopyLane(int32_t destinationLane, int32_t sourceLane,
                                      const ModulatorBaseSubRateParams& source)
{
    ModulatorBaseSubRateParams::CopyLane(destinationLane, sourceLane, source);
    // Only a note-table source has last notes to copy; lanes are taken modulo 4, so lane 5 maps to
    // lane 1.
    if (const auto* table = dynamic_cast<const NoteTableSubRateParams*>(&source))
        lastNotes[static_cast<size_t>(destinationLane & 3)] =
            table->lastNotes[static_cast<size_t>(sourceLane & 3)];
}

NoteTable::NoteTable(ParameterDescriptor* entryDescriptor)
    : KeyTrackModulatorBase("Note Table")
{
    for (int32_t note = 0; note < numNotes; ++note)
    {
        const auto index = static_cast<size_t>(note);
        names[index] = GetNoteName(note);
        AddParameter(entries[index], names[index].c_str(), entryDescriptor, Value(0));
    }
}

std::string NoteTable::GetNoteName(int32_t note)
{
    return MidiKeyParameterDescriptor::KeyToText(std::clamp(note, 0, numNotes - 1));
}

float NoteTable::EntryValue(int32_t note)
{
    // Entries count hundredths of a percent: 10000 gives 1.0, and -2500 gives -0.25.
    return static_cast<float>(entries[static_cast<size_t>(note)].GetValue().GetInt()) * 0.0001f;
}

void NoteTable::ResetLane(const ModulationSourceData* data, ModulatorBaseSubRateParams* params, int32_t lane)
{
    auto* block = static_cast<NoteTableSubRateParams*>(params);
    const auto index = static_cast<size_t>(lane & 3);
    block->laneActive[index] = -1;
    const IntLanes notes = data != nullptr ? data->GetNoteNumbers() : IntLanes{};
    // Masks to 8 bits, then caps at 127: note 200 and note -1 (255 after the mask) both land on
    // 127. Without data, every lane reads note 0.
    const int32_t note = std::min(notes[index] & 0xFF, numNotes - 1);
    block->outputs[0].values[index] = EntryValue(note);
    block->outputs[0].auxiliary[index] = 0.0f;
    block->lastNotes[index] = note;
}

void NoteTable::Process(const ModulationSourceData* data, ModulatorBaseSubRateParams* params,
                        const IntLanes& laneMask)
{
    auto* block = static_cast<NoteTableSubRateParams*>(params);
    const IntLanes notes = data != nullptr ? data->GetNoteNumbers() : IntLanes{};
    if (notes == block->lastNotes)
        return;
    for (size_t lane = 0; lane < 4; ++lane)
        block->outputs[0].values[lane] =
            laneMask[lane] != 0 ? EntryValue(std::clamp(notes[lane], 0, numNotes - 1)) : 0.0f;
    block->outputs[0].auxiliary = {};
    block->lastNotes = notes;
}

void NoteTable::WriteToMessage(ZelmProtocolMessage::NoteTable& message)
{
    message.clear_table_value_signed_percent();
    for (IntParameter& entry : entries)
        entry.CopyToFloatParameterMessage(*message.add_table_value_signed_percent());
}

void NoteTable::ReadFromMessage(const ZelmProtocolMessage::NoteTable& message)
{
    // Entries the message lacks end at 0 rather than keeping their old values; message values past
    // the 128th are ignored.
    for (IntParameter& entry : entries)
        entry.SetValue(Value(0), directChangeMode);
    const int32_t count = std::min(message.table_value_signed_percent_size(), numNotes);
    for (int32_t note = 0; note < count; ++note)
        entries[static_cast<size_t>(note)].CopyFromFloatParameterMessage(
            message.table_value_signed_percent(note));
}

} // namespace Corvane
