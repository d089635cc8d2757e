/*
 * Turns note messages into voices for a program patch and keeps the per-voice bookkeeping. The
 * outer NoteOn weighs a note by key, velocity, unison and track zones, transposes it, softens its
 * velocity for the soft pedal, and passes it to the model's NoteOn. It then sets zone gain and a
 * vector envelope on just the voices that call added. StartVoice gives each voice the lowest free
 * index from a bit set that FreeVoiceIndex and Deactivate clear. The remaining voice methods
 * forward to model hooks and keep the patch and pool voice counts in step.
 */
#include "Bank/Program/ProgramPatchBase.h"

#include "Bank/Program/Program.h"
#include "Bank/Program/ProgramTrack.h"
#include "Bank/Program/VoiceModelBase.h"
#include "Bank/Program/Voices/NoteOnRecord.h"
#include "Bank/Program/Voices/ProgramVoice.h"
#include "Bank/Program/Voices/ProgramVoicePool.h"
#include "Bank/Program/Voices/VoiceKeyTable.h"
#include "Engine/EngineContext.h"
#include "MIDI/Message/MidiMessage.h"
#include "MIDI/Message/MidiNumbers.h"
#include "Object/Product/SystemPreferencesSource.h"
#include "SubRate/Modulation/ChannelValues/ChannelValues.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Corvane
{

namespace
{

/** The gain that keeps u unison voices as loud as one: 1 for 0 and 1, else 1 / sqrt(u). */
const std::array<float, 17> unisonGains = []
{
    // For example, index 4 gives 1 / 2 = 0.5 and index 16 gives 0.25.
    std::array<float, 17> gains{};
    for (size_t u = 0; u < gains.size(); ++u)
        gains[u] = u <= 1 ? 1.0f : 1.0f / std::sqrt(static_cast<float>(u));
    return gains;
}();

bool IsNoteOn(const MidiMessage& message)
{
    // The low nibble is the channel, so the mask matches a note-on on any channel.
    return (message.GetStatus() & 0xF0) == Midi::noteOn;
}

bool IsNoteOff(const MidiMessage& message)
{
    return (message.GetStatus() & 0xF0) == Midi::noteOff;
}

/** A note-on's velocity, 64 for one of velocity 0; a note-off's; 0 for anything else. */
int32_t ZoneVelocity(const MidiMessage& message)
{
    if (IsNoteOn(message))
        return message.GetData2() != 0 ? message.GetData2() : Midi::impliedReleaseVelocity;
    return IsNoteOff(message) ? message.GetData2() : 0;
}

/** The track's place in its performance's list of tracks; 0 when it is not in one. */
int32_t TrackPosition(ProgramTrack* track)
{
    // Walks up from the track object to its slot and then the slot list, whose own parent must be
    // the track's performance.
    ServerObject* trackObject = track != nullptr ? track->GetTrackObject() : nullptr;
    ServerObject* slot = trackObject != nullptr ? trackObject->GetParentObject() : nullptr;
    ServerObject* list = slot != nullptr ? slot->GetParentObject() : nullptr;
    if (list == nullptr || list->GetParentObject() != track->GetPerformance())
        return 0;
    return std::max(0, list->IndexOfChild(slot));
}

} // namespace

//==============================================================================
void ProgramPatchBase::NoteOn(const MidiMessage& message, int32_t unisonCount, NoteOnEntry& entry)
{
    // Set before any early return, so the entry names this patch even when no voice starts.
    entry.patch = this;
    const int32_t messageChannel = message.GetChannel();
    // An unset channel becomes 255, which the check rejects unless the model reports more channels
    // than that.
    const int32_t channel = messageChannel < 0 ? 255 : messageChannel;
    if (voiceModel == nullptr || channel >= voiceModel->GetNumMidiChannels())
        return;
    const float gain = GetZoneGain(message, unisonCount);
    // A zero from any zone factor starts no voice.
    if (gain == 0.0f)
        return;

    MidiMessage transposed = message.Transposed(GetTransposedNote());
    int32_t velocity = ZoneVelocity(transposed);
    // Applied here only when the model leaves the pedal to the patch; ApplySoftPedal checks the
    // same thing again.
    if (!HandlesSoftPedal())
        velocity = ApplySoftPedal(program != nullptr ? program->GetNoteControllers() : nullptr, velocity);
    if (IsNoteOn(transposed) || IsNoteOff(transposed))
    {
        // The velocity byte is rebuilt from the softened value, capped at the largest MIDI data
        // value.
        const uint8_t bytes[3] = {transposed.GetStatus(), transposed.GetData1(),
                                  static_cast<uint8_t>(std::min<int32_t>(velocity, Midi::maxDataValue))};
        transposed = MidiMessage(bytes, 3);
    }

    // The old tail lets the loop below touch only voices this note added, starting from the head
    // when the entry was empty.
    ProgramVoice* lastBefore = entry.tail;
    NoteOn(transposed, entry);
    ProgramVoicePool* pool = program != nullptr ? program->GetVoicePool() : nullptr;
    for (ProgramVoice* voice = lastBefore != nullptr ? lastBefore->next : entry.head; voice != nullptr;
         voice = voice->next)
    {
        voice->zoneGain = gain;
        // Where the performance runs vector envelopes, the voice follows one unless its model chose.
        if (voice->vectorEnvelope == nullptr && pool != nullptr)
            voice->vectorEnvelope = pool->TakeVectorEnvelope(*this, *voice);
    }
}

// The base model adds no voices, so the loop in the outer NoteOn finds none.
void ProgramPatchBase::NoteOn(const MidiMessage&, NoteOnEntry&) {}

float ProgramPatchBase::GetZoneGain(const MidiMessage& message, int32_t unisonCount)
{
    const int32_t note = message.GetData1();
    const int32_t velocity = ZoneVelocity(message);
    // Counts above 16 use the gain for 16, and negative counts use the gain of 1.
    const size_t unison = static_cast<size_t>(std::clamp(unisonCount, 0, 16));
    float gain = keyZone.GetZoneGain(note) * velocityZone.GetZoneGain(velocity) * unisonGains[unison];
    if (track != nullptr)
        gain *= track->GetZoneGain(note, velocity);
    return gain;
}

int32_t ProgramPatchBase::ApplySoftPedal(const ChannelValues* controllers, int32_t velocity)
{
    const int32_t pedal =
        controllers != nullptr
            ? static_cast<int32_t>(controllers->GetControllerValue(Midi::softPedalController))
            : 0;
    // Example: with the pedal at 96 and velocity 100, (672 - 441) >> 6 = 3, so the result is 100 -
    // 3 - 8 = 89; velocity 5 with the pedal at 127 drops to 1.
    if (HandlesSoftPedal() || pedal < Midi::pedalDownThreshold)
        return velocity;
    // Between 8 (at 64) and 15 (at 127) softer, never silent.
    return std::max(1, velocity - ((7 * pedal - 441) >> 6) - 8);
}

//==============================================================================
uint8_t ProgramPatchBase::GetVoiceGroupKey()
{
    EngineContext* context = EngineContextOf(GetObjectTree());
    SystemPreferencesSource* preferences =
        context != nullptr ? context->GetSystemPreferencesSource() : nullptr;
    // Chains the system identity, track position and patch index in that order, each cut to a
    // byte; missing preferences count as 0.
    uint8_t key = VoiceKeyStep(0, static_cast<uint8_t>(preferences != nullptr ? preferences->GetCmtId() : 0));
    key = VoiceKeyStep(key, static_cast<uint8_t>(TrackPosition(track)));
    return VoiceKeyStep(key, static_cast<uint8_t>(GetPatchIndex()));
}

bool ProgramPatchBase::StartVoice(ProgramVoice& voice)
{
    int32_t index = -1;
    // Takes the lowest clear bit; index 70, for example, is bit 6 of word 1.
    for (int32_t candidate = 0; candidate < maxVoiceIndices; ++candidate)
    {
        uint64_t& word = voiceIndexBits.bits[static_cast<size_t>(candidate / 64)];
        const uint64_t bit = uint64_t{1} << (candidate % 64);
        if ((word & bit) == 0)
        {
            word |= bit;
            ++voiceIndexBits.count;
            index = candidate;
            break;
        }
    }
    // The voice plays for the patch that starts it, whose identity its key hashes. Without a free
    // index the voice still sounds; its key is the one of index 255.
    voice.patch = this;
    voice.SetVariationIndex(index);
    InitialiseVoice(voice);
    return StartVoiceModel(voice);
}

void ProgramPatchBase::FreeVoiceIndex(ProgramVoice& voice)
{
    const int32_t index = voice.voiceIndex;
    // Out-of-range indices such as -1 touch no bits, and a bit that is already clear is not
    // counted down again.
    if (index >= 0 && index < maxVoiceIndices)
    {
        uint64_t& word = voiceIndexBits.bits[static_cast<size_t>(index / 64)];
        const uint64_t bit = uint64_t{1} << (index % 64);
        if ((word & bit) != 0)
        {
            word &= ~bit;
            --voiceIndexBits.count;
        }
    }
    // Reset in every case, so a second call finds nothing to free.
    voice.voiceIndex = -1;
    voice.voiceKey = 0;
}

void ProgramPatchBase::AddVoiceCount(int32_t count)
{
    // The delta may be negative; the patch and pool totals move together.
    voiceCount += count;
    if (ProgramVoicePool* pool = program != nullptr ? program->GetVoicePool() : nullptr)
        pool->AddVoiceCount(count);
}

FloatLanes ProgramPatchBase::GetVoiceNoteValue(ProgramVoice& voice)
{
    // Only the first lane carries the note.
    return {static_cast<float>(voice.note), 0.0f, 0.0f, 0.0f};
}

void ProgramPatchBase::RetriggerVoice(ProgramVoice& voice, bool legato)
{
    RetriggerVoiceModel(voice, legato);
}

void ProgramPatchBase::RetriggerVoiceModel(ProgramVoice& voice, bool)
{
    // The base restarts the model, ignoring legato and the start result.
    StartVoiceModel(voice);
}

void ProgramPatchBase::ReleaseVoice(ProgramVoice& voice)
{
    ReleaseVoiceModel(voice);
}

} // namespace Corvane
