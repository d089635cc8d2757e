#pragma once

#include "SubRate/Modulation/Modulators/Voice.h"

#include <array>
#include <cstdint>

namespace Corvane
{

class PatchVoiceVector;
class PerformanceVectorEG;
class ProgramPatchBase;
struct VoiceCluster;

/** One voice record of a program's note: what the note-on decides for the voice (chord and unison
    place, shared random value, zone gain, start mode, seed) and what it gets when it starts (its
    voice index and key, its lane in a voice vector). The engine's voice pool hands the records out
    and takes them back; the voice model adds the fields of its own kind.
*/
class ProgramVoice : public Voice
{
public:
    static constexpr uint8_t noChord = 255;
    static constexpr int32_t startNow = 0;
    static constexpr int32_t startLater = 1;
    static constexpr int32_t startAtNoteOff = 2;

    //==============================================================================
    ModulationSourceData* GetVoiceVector() override;
    uint8_t GetVariationKey() const override { return voiceKey; }
    int8_t GetSpreadSide() const override { return unisonSide; }
    int32_t GetLane() const override { return lane; }
    int32_t GetStartMode() const override { return startMode; }

    /** Every field the note-on and the model set, from the model voice; no cluster, and the model
        voice as its source. The voice's place in vectors and lists stays as it is.
    */
    void CopyNoteFieldsFrom(const ProgramVoice& model);

    //==============================================================================
    // Set by the voice model's note-on.
    int32_t note = 0;
    int32_t velocity = 0;
    int32_t weight = 1;
    PerformanceVectorEG* vectorEnvelope = nullptr;

    // Set by the program's note-on.
    ProgramPatchBase* patch = nullptr;
    uint8_t chordIndex = noChord;
    int8_t chordNoteOffset = 0;
    uint8_t chordVelocity = 127;
    /** The voice's entry in the unison layout for unisonCount voices; -1 for a single voice. */
    int8_t unisonPosition = -1;
    int8_t unisonSide = 0;
    uint8_t unisonRank = 0;
    ProgramVoice* leader = nullptr;
    float sharedRandom = 0.0f;
    float zoneGain = 1.0f;
    int32_t delay = 0;
    int32_t startMode = startNow;
    uint32_t seed = 0;
    VoiceCluster* cluster = nullptr;
    const ProgramVoice* source = nullptr;

    // Set when the voice starts.
    int32_t voiceIndex = -1;
    uint8_t voiceKey = 0;
    PatchVoiceVector* vector = nullptr;
    int32_t lane = 0;

    /** The next record of the same note-on entry. */
    ProgramVoice* next = nullptr;
};

/** Two voices that share their seeds: a voice and the copy made from it for the same note. */
struct VoiceCluster
{
    static constexpr int32_t unmarked = 0;
    static constexpr int32_t copied = 1;
    static constexpr int32_t parted = 3;

    std::array<ProgramVoice*, 2> voices{};
    std::array<uint32_t, 4> seeds{};
    const void* source = nullptr;
    int32_t performanceSlot = -1;
    int32_t mark = unmarked;
    VoiceCluster* linked = nullptr;

    /** The cluster's voice k (0 or 1) is the voice, and the voice's cluster this one. */
    static void AttachVoice(VoiceCluster& cluster, ProgramVoice& voice, int32_t k);

    /** Takes the voice out of its cluster; true when the cluster is left with no voice (it goes back
        to its pool), else the cluster is marked parted.
    */
    static bool RemoveVoice(ProgramVoice& voice);
};

} // namespace Corvane
