#pragma once

#include <cstdint>

namespace Corvane
{

class MidiMessage;
class SoundingInstrumentTrackData;
class SoundingVoiceVector;
struct MidiMessageContext;
struct StealRequest;

/** The voice allocator of an instrument sound, as its sounding data drives it. The engine's voice
    allocator implements it.
*/
class TrackVoiceAllocator
{
public:
    virtual ~TrackVoiceAllocator() = default;

    virtual void BindToSoundingData(SoundingInstrumentTrackData* data) = 0;

    /** Takes the program's voice settings again, before the sound starts. */
    virtual void Refresh() = 0;

    /** Takes the sound's controllers again after a receive filter change. */
    virtual void RefreshControllers() = 0;

    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void Reset() = 0;
    virtual void QuickReleaseAllVoices() = 0;

    /** A message for the sound's voices. */
    virtual void HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message) = 0;

    /** Voices of the sound are still releasing. */
    virtual bool AreVoicesReleasing() = 0;

    /** Hands every voice of the sound over to the vector. */
    virtual void AttachVoiceVector(SoundingVoiceVector* vector) = 0;

    /** Voices started for notes and not yet freed. */
    virtual int32_t GetVoiceCount() = 0;

    /** The total the patches adjust (0 unless they do). */
    virtual int32_t GetVoiceTotal() = 0;

    /** Gives every cluster of the sound to the request's stealing; nothing for a sound without voices
        of the engine's pool.
    */
    virtual void StealAll(StealRequest& /*request*/) {}
};

} // namespace Corvane
