#pragma once

#include <cstdint>

namespace Corvane
{

class MidiMessage;
class ProgramVoice;
struct VoiceCluster;

/** The timbre voice allocator that owns a cluster while it is in use, as the voice pool reaches it:
    told when the pool frees or steals the cluster's voices, and asked what stealing needs to rank
    the cluster (its holding state, the held notes around it, the track's weight and priority).
    Everything runs on the audio side.
*/
class VoiceClusterOwner
{
public:
    virtual ~VoiceClusterOwner() = default;

    /** The holding lists of a cluster, as the allocator keeps them. */
    static constexpr int32_t keyDown = 0;
    static constexpr int32_t heldBySostenuto = 1;
    static constexpr int32_t heldByDamper = 2;
    static constexpr int32_t keptByHold = 3;
    static constexpr int32_t released = 4;
    static constexpr int32_t cut = 5;

    /** The pool freed the cluster; it leaves the allocator's lists. */
    virtual void ClusterFreed(VoiceCluster& cluster) = 0;

    /** The pool stole the cluster; it waits in the allocator's stolen list until it is freed. */
    virtual void ClusterStolen(VoiceCluster& cluster) = 0;

    /** The pool freed the voice; it leaves the allocator's voice lists and is no longer counted. */
    virtual void VoiceFreed(ProgramVoice& voice) = 0;

    /** The pool stole the voice; it leaves the allocator's voice lists, still counted until freed. */
    virtual void VoiceStolen(ProgramVoice& voice) = 0;

    /** Restarts the cluster in place for the note instead of stealing it; false when it cannot. */
    virtual bool TryReuse(VoiceCluster& cluster, const MidiMessage& noteMessage) = 0;

    /** Which holding list the cluster is in (keyDown .. cut); -1 for none. */
    virtual int32_t GetHoldingState(const VoiceCluster& cluster) const = 0;

    /** The lowest note among the held clusters; 127 when none is held. */
    virtual int32_t GetLowestHeldNote() const = 0;

    /** The held clusters whose note lies in the group of eight notes (0 .. 15). */
    virtual int32_t CountHeldClustersInGroup(int32_t group) const = 0;

    /** Whether another held cluster plays the cluster's note. */
    virtual bool IsNoteDuplicated(const VoiceCluster& cluster) const = 0;

    /** The instrument track's steal weight, by which a started cluster's score is multiplied. */
    virtual float GetStealWeight() const = 0;

    /** The program's "Stealing Priority": its clusters are stolen after everybody else's. */
    virtual bool HasStealingPriority() const = 0;

    /** The track's performance has left its active phase but still sounds (it waits for its notes'
        release, holds or fades out); its queued voices wait.
    */
    virtual bool IsPerformanceInTransition() const = 0;
};

} // namespace Corvane
