#pragma once

#include "Bank/Mixer/MixerSignalSelector.h"
#include "Bank/Track.pb.h"
#include "Bank/Track/DynamicTrackTypeChangeAction.h"
#include "Bank/Track/Track.h"
#include "Engine/Threads/TrackJob.h"
#include "Object/DynamicTypedObject.h"
#include "Object/Storable/StorableServerObject.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace Corvane
{

using DynamicTrackBase = NamedDynamicTypedObject<Track, int32_t, DynamicTrackTypeChangeAction>;

/** A slot of a performance's track list ("Tracks"): its "Name", its "Type" ("Off", "Instrument",
    "Audio", "Aux") and the track of that kind, "Object". A type change replaces the track with a new
    one of the other kind, starting from its defaults.

    Until the user names the slot, its name follows its type and its place among the slots of that
    type: "Instrument Track 1", "Audio Track 2". A name set in any other way (by hand or read from
    storage) is the user's and stays through later type changes.

    In the engine the slot runs its track's activation, as a job of the audio threads (TrackJob): once per
   block (ProcessBlock) an enabled track that can play asks for sounding data, which an edit transaction
   creates and the engine thread installs; a disabled track fades out over a forced release and leaves 19
   blocks later.

    The mixer signal selectors that select this track keep themselves in its list of attached
    selectors; they are detached when the slot goes.
*/
class DynamicTrack : public StorableServerObject<ZelmProtocolMessage::Track, DynamicTrackBase, false>,
                     public Object::Listener,
                     public TrackJob
{
public:
    static constexpr int32_t offType = 0;
    static constexpr int32_t instrumentType = 1;
    static constexpr int32_t audioType = 2;
    static constexpr int32_t auxType = 3;

    static constexpr int32_t inactive = 0;
    static constexpr int32_t activationPending = 1;
    static constexpr int32_t active = 2;
    static constexpr int32_t deactivating = 3;

    static constexpr int32_t noRequest = 0;
    static constexpr int32_t activationRequested = 1;
    static constexpr int32_t deactivationRequested = 2;

    /** How long a disabled track keeps sounding its forced release before it leaves the engine. */
    static constexpr uint32_t disableFadeBlocks = 19;

    /** A slot of type "Off". The performance runs the slot's edits; without one they run as any
        server object's do.
    */
    explicit DynamicTrack(const char* name, ServerObject* owningPerformance = nullptr);

    /** Detaches its selectors, then leaves the engine when it is in it. */
    ~DynamicTrack() override;

    /** The slot's type for the stored kind; an external instrument and unknown kinds read as "Off". */
    static int32_t TypeOfStored(const ZelmProtocolMessage::Track& message);

    //==============================================================================
    /** The type's text, " Track", and, in a track list, a blank and the slot's number among the
        slots of its type (from 1, counting this one).
    */
    std::string GetDefaultName() override;

    /** True once "Name" was set other than by UpdateDefaultName. */
    bool HasCustomName() const { return IsNameSetByUser(); }

    int32_t GetType();

    /** The held track; never null once constructed. */
    Track* GetTrack() const { return GetTypedObject(); }

    Track* CreateObjectForType(int32_t type) override;

    /** The selectors that select this track; the selectors keep it. */
    MixerSignalSelector::SelectorList& GetAttachedSelectors() { return attachedSelectors; }

    /** Clears every attached selector's link to this track, then forgets them. */
    void DetachAll();

    ServerObject* GetPerformance() const { return performance; }

    /** The performance's, taken before the slot is in the tree. */
    ObjectTree* GetObjectTree() override;

    /** The mixer channel of the track's current sounding data while the slot is active, else -1. */
    int32_t GetActiveMixerChannel() const;

    //==============================================================================
    // The stored form.
    void WriteToMessage(ZelmProtocolMessage::Track& message) override;

    /** Leaves the engine, then the type, the name and the track's own member. */
    void ReadFromMessage(const ZelmProtocolMessage::Track& message) override;

    /** Only the type, so that every slot has its kind before any reads routings to another. */
    void ReadTypeFromMessage(const ZelmProtocolMessage::Track& message);

    /** The name and the track's member, keeping the type and the engine state. */
    void ReadTrackFromMessage(const ZelmProtocolMessage::Track& message);

    //==============================================================================
    // In the engine. The block operations run on the engine's threads, the holder changes on the
    // engine thread.
    void BeginBlock();
    void ProcessArpeggiatorBlock();
    void MixBlock();

    /** Activation steps, then the track's block while the slot is active or deactivating. */
    void ProcessBlock();

    /** Installs the track's sounding data and makes the slot active. Engine thread. */
    void InstallSoundingData(std::unique_ptr<SoundingTrackData>& data, uint8_t startFlag);

    /** Posts a deactivation, unless one is pending. */
    void RequestDeactivation(bool skipPerformance);

    /** Takes the sounding data out of the engine and deletes it here, after the engine call. */
    void Deactivate(bool skipPerformance);

    /** Deactivate's engine-thread part for a caller on the engine thread: the data goes into the
        caller's list, which the caller frees later.
    */
    void DetachFromEngine(Track::SoundingDataList& released, bool skipPerformance);

    int32_t GetActivationState() const { return activationState.load(); }
    int32_t GetPendingEngineRequest() const { return pendingEngineRequest.load(); }
    bool IsDeactivateWhenActive() const { return deactivateWhenActive.load() != 0; }

    /** Active or deactivating. */
    bool IsActiveInEngine() override;

    //==============================================================================
    void ChildValueChanged(Object* child, ChangeMode changeMode) override;

    /** The track's "Enable": a track that can no longer sound fades out and leaves the engine. */
    void ObjectValueChanged(Object* object, ChangeMode changeMode) override;

    /** Runs through the performance's PerformEdit. */
    void PerformEdit(const std::function<void()>& edit) override;

protected:
    void TypedObjectRemoving(Track* oldTrack) override;
    void ConnectTypedObject(Track* newTrack) override;

private:
    bool IsPaused() const { return GetPauseCount() != 0; }
    bool CanSound();
    bool BlockPassed(uint32_t block) const;
    uint32_t CurrentBlock() const;
    void PostEdit(std::function<void()> edit);
    void RunActivationRequest();
    void TrackDisabled();
    bool IsActiveOrDeactivating() const;

    ServerObject* performance;
    MixerSignalSelector::SelectorList attachedSelectors;
    std::atomic<int32_t> activationState{inactive};
    std::atomic<int32_t> pendingEngineRequest{noRequest};
    std::atomic<uint8_t> deactivateWhenActive{0};
    std::atomic<uint32_t> targetBlock{0};
};

} // namespace Corvane
