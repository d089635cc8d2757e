#pragma once

#include "Engine/Voices/NotePatch.h"
#include "Engine/Voices/VoiceVectorList.h"
#include "Engine/Voices/WaveSequencerBlockUser.h"
#include "MIDI/Message/MidiMessage.h"
#include "Parameter/Signal/ModulationSourceData.h"

#include <array>
#include <cstdint>

namespace Corvane
{

class Voice;

/** Told when the voice that plays a note record starts and when it is freed. */
class VoiceStartListener
{
public:
    virtual ~VoiceStartListener() = default;

    virtual void VoiceStarted(Voice& voice) = 0;
    virtual void VoiceFreed(Voice& voice) = 0;
};

/** One note as one patch plays it: what the program's note-on decides for a voice (the note, chord
    and unison place, seeds, zone gain, start mode and costs), handed to the voice that plays it.
    Records come from the VoiceNoteRecordPool, which reuses them without a reset: every user sets
    what it reads. A note that plays a wave sequence names its block (randomStateBlock), which the
    block pool clears when it takes the block back.
*/
struct VoiceNoteRecord : WaveSequencerBlockUser
{
    static constexpr int32_t startQueued = 0;
    static constexpr int32_t startDelayed = 1;
    static constexpr int32_t startAtKeyRelease = 2;

    /** A default note-on: channel 1, note 60, velocity 100. */
    static MidiMessage DefaultNoteMessage()
    {
        static constexpr uint8_t bytes[3] = {0x90, 60, 100};
        return MidiMessage(bytes, 3);
    }

    /** The voice that plays the record, once one does. */
    Voice* voice = nullptr;
    NotePatch* patch = nullptr;
    VoiceStartListener* startListener = nullptr;
    MidiMessage noteMessage = DefaultNoteMessage();
    /** noteMessage, except for the pair note of a duophonic mono voice. */
    MidiMessage pairNoteMessage = DefaultNoteMessage();
    /** The chord processor's note that made the record; -1 for none. */
    int8_t chordIndex = -1;
    int8_t chordOffset = 0;
    int8_t chordVelocity = 127;
    /** The voice's spread curve in the unison layout; null for a single voice. */
    const int16_t* unisonLayout = nullptr;
    uint8_t unisonPosition = 0;
    /** For a unison group's first voice, how many voices follow it in the group; else 0. */
    int32_t unisonRest = 0;
    /** Non-zero keeps randomSeed at a restart. */
    uint64_t seedLock = 0;
    uint32_t randomSeed = 0;
    /** For the further voices of a unison group: the first one's record, whose bipolar random value
        they share.
    */
    VoiceNoteRecord* linkedRecord = nullptr;
    /** In [-1, 1). */
    float bipolarRandom = 0.0f;
    int32_t startMode = startQueued;
    /** Engine blocks to wait before a delayed start. */
    int32_t startDelay = 0;
    float zoneGain = 1.0f;
    int32_t voiceCost = 0;
    /** Streaming buffers the voice needs. */
    int32_t streamingLoad = 0;
    /** What the voice adds to the count of sounding voices. */
    int32_t voiceWeight = 1;
    /** Played as a returning mono note: a key released while others stay held. */
    bool returning = false;
    /** Gets a cluster of its own, marked secondary. */
    bool secondary = false;
    /** The record's place in its note event's list for the patch. */
    VoiceVectorLink<VoiceNoteRecord> link;
    /** The note processing's gains: [1] the note gain, [2] the secondary gain. */
    FloatLanes noteGains{};
    /** Values the note processing sets for the voice models. */
    std::array<FloatLanes, 3> modelValues{};
};

/** A note event's records for one patch, in order. */
using VoiceNoteRecordList = VoiceVectorList<VoiceNoteRecord, &VoiceNoteRecord::link>;

} // namespace Corvane
