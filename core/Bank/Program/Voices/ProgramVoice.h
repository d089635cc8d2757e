#pragma once

#include "Engine/Voices/LinkedListGroup.h"
#include "MIDI/Message/MidiMessage.h"
#include "Parameter/Signal/ModulationSourceData.h"
#include "SubRate/Modulation/Modulators/Voice.h"
#include "SubRate/Modulation/VectorEG/VectorEGVoice.h"

#include <array>
#include <cstdint>

namespace Corvane
{

class EngineContext;
class PatchVoiceVector;
class PerformanceVectorEG;
class ProgramPatchBase;
struct VoiceCluster;
class VoiceClusterOwner;
struct VoiceNoteRecord;

/** One voice record of a program's note: what the note-on decides for the voice (chord and unison
    place, shared random value, zone gain, start mode, seed) and what it gets when it starts (its
    voice index and key, its lane in a voice vector). The engine's voice pool hands the records out
    and takes them back; the voice model adds the fields of its own kind.

    A voice of a performance that runs vector envelopes follows one: the record is promised to it at
    the note-on, the voice that takes the record's place follows it from its start until it is freed.
*/
class ProgramVoice : public Voice, public VectorEGVoice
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

    /** The spread curve of the voice's note record; its own before it has one. */
    const int16_t* GetUnisonCurve() const override;

    /** The program's random pitch range times the cluster's random value; 0 outside a cluster. */
    float GetRandomPitchOffset() const override;

    /** The offset of the voice's scale at the key, read at the scale key that the system preferences
        make of it: their scale while "Use Global Scale" is on, else that of the performance the
        voice's patch plays in while its "Use Performance Scale" is on (0 where its selection has no
        entry), else the patch's own where it has one, else the program's; the performance's, the
        patch's and the program's with their selection as modulated for the voice's vector. 0 without
        a program.
    */
    float GetScaleOffset(int32_t key) const override;

    /** Inside the program's "Hold Range" while "Hold" is on; else the patch's own hold test for the
        note.
    */
    bool IsNoteInKeyZone() const override;

    /** The program's voice assignment; false without a patch. */
    bool IsMonoAssigned() const override;

    /** The patch's half damper, where the patch takes it. */
    bool IsReleaseStretchedByDamper() const override;

    //==============================================================================
    // As a follower of a vector envelope.

    /** The lane block of the voice's vector; one that nobody reads for a voice outside a vector. */
    ModulationSourceData::LaneBlock& GetLaneBlock() override;
    std::array<FloatLanes, 4>& GetVolumeWeights() override;
    bool HasPlayed() const override { return HasStarted(); }
    VectorEGPerformance* GetVectorEGPerformance() override;
    void SetVectorEGList(PerformanceVectorEG* list) override { vectorEnvelope = list; }

    /** The voice no longer follows its vector envelope; one that never played takes back its
        promise there.
    */
    void LeaveVectorEnvelope();

    /** Every field the note-on and the model set, from the model voice; no cluster, and the model
        voice as its source. The voice's place in vectors and lists stays as it is.
    */
    void CopyNoteFieldsFrom(const ProgramVoice& model);

    //==============================================================================
    /** Where the voice is in its life. Free voices have no note record; a voice is assigned a record
        and its lane values, starts (or is released first, and then starts and releases at once),
        plays, releases, and is finished when stolen, until the pool frees it.
    */
    enum class State : int32_t
    {
        Free,
        Assigned,
        NoteOffBeforeStart,
        Playing,
        Releasing,
        FastReleasing,
        Finished
    };

    /** How a released key keeps the note (NoteReleased). */
    static constexpr int32_t keyReleased = 0;
    static constexpr int32_t heldBySostenuto = 1;
    static constexpr int32_t heldByDamper = 2;

    /** The largest release velocity a lane keeps. */
    static constexpr int32_t maxReleaseVelocity = 64;

    /** Takes the record, writes the lane's note values and draws its randoms; Assigned. The voice
        must sit in a vector's lane.
    */
    void Assign(VoiceNoteRecord& record, bool legato);

    /** Starts the voice in its model and tells the record's listener; Playing, or Releasing at once
        when the key went up before.
    */
    void Start();

    /** Moves a playing or releasing voice to another note, with new randoms unless legato; Playing.
        zoneIndex is what the patch's zone gain takes beside the note. The patch's initial pitch for the
        voice, which its lane keeps.
    */
    FloatLanes Restart(const MidiMessage& noteMessage, const MidiMessage& pairNoteMessage, int32_t zoneIndex,
                       bool legato, bool returning);

    /** The key went up before the voice started; the velocity is kept for the start. */
    void NoteOffBeforeStart(int32_t keyVelocity);

    void Release(int32_t keyVelocity);
    void SetReleaseVelocity(int32_t keyVelocity);
    void FastRelease();

    /** Ends the voice in its model (it was stolen); Finished until the pool frees it. */
    void Finish();

    /** Frees the voice's model data and gives its record back; Free. A vector left with no voice
        waiting or running is reset.
    */
    void Free();

    /** Tells a started voice's patch that its key went up, or is held (holdKind). */
    void NoteReleased(int32_t keyVelocity, int32_t holdKind);

    /** The voice model's answer to an 8-bit event for the voice. */
    bool SendPatchEvent(uint8_t value);

    /** The patch's index for the voice's variations (-1 for none) and the key hashed from it and the
        patch's voice group.
    */
    void SetVariationIndex(int32_t index);

    /** Counts down the delay of a delayed start; true once it has run out. */
    bool CountDownStartDelay(int32_t blocks);

    State GetState() const { return state; }
    bool HasStarted() const { return state >= State::Playing; }
    bool IsReleased() const override { return state > State::Playing; }
    VoiceNoteRecord* GetNoteRecord() const override { return noteRecord; }
    ProgramPatchBase* GetPatch() const { return patch; }
    int32_t GetNoteNumber() const override;
    int32_t GetPairNoteNumber() const override;
    int32_t GetVoiceWeight() const;

    //==============================================================================
    // Set by the voice model's note-on.
    int32_t note = 0;
    int32_t velocity = 0;
    int32_t weight = 1;
    /** The vector envelope the voice follows, or none. */
    PerformanceVectorEG* vectorEnvelope = nullptr;

    // Set by the program's note-on.
    ProgramPatchBase* patch = nullptr;
    uint8_t chordIndex = noChord;
    int8_t chordNoteOffset = 0;
    uint8_t chordVelocity = 127;
    /** The voice's entry in the unison layout for unisonCount voices; -1 for a single voice. */
    int8_t unisonPosition = -1;
    /** That entry's spread curve, which the voice's pitch reads; null for a single voice. */
    const int16_t* unisonLayout = nullptr;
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

    // The voice's life.
    VoiceNoteRecord* noteRecord = nullptr;
    /** The velocity of a key released before the voice started. */
    uint8_t releaseVelocity = 0;
    State state = State::Free;
    /** Blocks until a delayed start, from the record. */
    int32_t startDelay = 0;

    // The voice's places in the pool's usage lists, in its cluster, and in its allocator's lists: the
    // patch's voices, the patch's voices of one note on one channel, the patch's voices of one voice
    // group, and the voices waiting for a delayed start.
    ListLink<ProgramVoice> poolLink;
    ListLink<ProgramVoice> clusterLink;
    ListLink<ProgramVoice> patchLink;
    ListLink<ProgramVoice> noteLink;
    ListLink<ProgramVoice> groupLink;
    ListLink<ProgramVoice> delayedLink;

private:
    /** Writes the record's note, pair note, velocity and shared random into the lane. */
    void UpdateLaneNoteValues();

    /** Sets the release velocity lane, at most 64. */
    void WriteReleaseVelocity(int32_t keyVelocity);

    /** Marks the vector's voices as changed in this block. */
    void StampVector();
};

/** The voices one key press started on one track. The engine's voice pool makes one per voice
    and hands them out; the timbre voice allocator that takes one builds it for its note and lists it
    by note and holding state, and stealing ranks and gives up whole clusters.

    A note-on also pairs a voice with the copy made from it for the same note through a cluster of
    its own, whose seeds the copy derives from the voice's (AttachVoice, RemoveVoice).
*/
struct VoiceCluster
{
    static constexpr int32_t unmarked = 0;
    static constexpr int32_t copied = 1;
    static constexpr int32_t parted = 3;

    /** The program's configuration when the cluster was built; a cluster is restarted in place only
        while all three parts still equal the program's.
    */
    struct ConfigStamp
    {
        int32_t first = 1;
        int32_t second = 0;
        uint8_t third = 0;

        bool operator==(const ConfigStamp&) const = default;
    };

    VoiceCluster() = default;
    VoiceCluster(EngineContext* context, int32_t index);

    // The pair a note-on makes of a voice and its copy.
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

    //==============================================================================
    // The note's cluster.
    EngineContext* engineContext = nullptr;
    int32_t clusterIndex = -1;
    /** The allocator that owns the cluster while it is in use. */
    VoiceClusterOwner* allocator = nullptr;
    MidiMessage noteMessage;
    /** The second note of a duophonic mono voice, else noteMessage. */
    MidiMessage pairNoteMessage;
    /** Every voice the key press started, in the order they were assigned. */
    using VoiceList = LinkedList<ProgramVoice, &ProgramVoice::clusterLink>;
    VoiceList voiceList;

    // The pool's usage lists, and the allocator's per-channel note and pair-note lists, holding
    // lists, note lists and stolen list.
    ListLink<VoiceCluster> poolLink;
    ListLink<VoiceCluster> channelNoteLink;
    ListLink<VoiceCluster> pairNoteLink;
    ListLink<VoiceCluster> holdingLink;
    ListLink<VoiceCluster> noteLink;
    ListLink<VoiceCluster> stolenLink;

    ConfigStamp configStamp;
    /** Made for a secondary note record: never a held note, and stolen first. */
    bool secondary = false;
    /** Every patch of the cluster lets it restart in place. */
    bool reusable = false;
    /** The steal score; the lowest is stolen first. */
    float score = 0.0f;
    int32_t startBlock = 0;
    /** The block from which a stolen cluster may be freed. */
    int32_t freeAtBlock = 0;
    /** In [-1, 1), drawn when the cluster is built. */
    float randomValue = 0.0f;

    /** The voice joins the cluster's voice list. */
    void AddVoice(ProgramVoice& voice);

    /** The voice leaves the voice list of its cluster; nothing when it is in none. */
    static void LeaveCluster(ProgramVoice& voice);

    bool IsEmpty() const { return voiceList.IsEmpty(); }

    /** The steal score for a request of the kind (0, 1, 2 or 4) made by the requester for the note
        (-1 for none): see VoicePool.
    */
    float ComputeScore(int32_t kind, const VoiceClusterOwner* requester, int32_t note);

    /** The score without the kind, the requester and the crowding, as the allocator compares the
        clusters of one note.
    */
    float ComputeScore();
};

} // namespace Corvane
