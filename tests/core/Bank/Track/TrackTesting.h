#pragma once

// A track on the engine services' test double: a stand-in performance with its track and bus lists,
// a slot whose activity the test sets, a small track kind that records its hooks and MIDI, and a
// sounding data that counts what the track asks of it.

#include "Bank/Mixer/BusList.h"
#include "Bank/Mixer/MixerMidiControl.h"
#include "Bank/Mixer/MixerSignalSources.h"
#include "Bank/Track/DynamicTrack.h"
#include "Bank/Track/SoundingDataEffectRack.h"
#include "Bank/Track/SoundingTrackData.h"
#include "Bank/Track/Track.h"
#include "Bank/Track/TrackList.h"
#include "Bank/Track/TrackPerformance.h"
#include "MIDI/Message/MidiMessage.h"
#include "ModelTesting.h"
#include "ObjectValueTesting.h"
#include "TestEngine.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace TrackTesting
{

using namespace Corvane;
using ObjectTesting::Set;

using Bytes = std::vector<uint8_t>;

inline MidiMessage Midi(const Bytes& bytes)
{
    return MidiMessage(bytes.data(), static_cast<int32_t>(bytes.size()));
}

inline Bytes BytesOf(const MidiMessage& message)
{
    return Bytes(message.GetData(), message.GetData() + message.GetLength());
}

//==============================================================================
/** The performance as tracks see it: lists, routing-dirty flag, solo state, warnings and released
    channels recorded.
*/
class TestTrackPerformance : public ModelTesting::TestPerformance,
                             public MixerSignalSources,
                             public TrackPerformance,
                             public ModulationSourceData::PerformanceData,
                             public Object::Listener
{
public:
    explicit TestTrackPerformance(EngineContext* context)
        : TestPerformance(context)
        , tracks("Tracks", this)
        , buses("Buses", this)
    {
        AddChild(&tracks);
        AddChild(&buses);
    }

    /** As the performance does: the entries go while the selectors that follow the lists still
        reach them through this object.
    */
    ~TestTrackPerformance() override
    {
        ClearModulationMatrix();
        tracks.DeleteChild(0, tracks.GetNumChildren(), directChangeMode);
        buses.DeleteChild(0, buses.GetNumChildren(), directChangeMode);
    }

    // MixerSignalSources
    TrackList& GetTrackList() override { return tracks; }
    BusList& GetBusList() override { return buses; }
    ObjectTree* GetObjectTree() override { return TestPerformance::GetObjectTree(); }
    Object::Listener& GetRoutingDirtyFlag() override { return *this; }
    void SetRoutingDirty() override { routingDirty.fetch_add(1); }
    void ObjectValueChanged(Object*, ChangeMode) override { SetRoutingDirty(); }

    // TrackPerformance
    bool IsAnyTrackSoloed() override { return anySoloed; }
    void ReleaseChannelNotes(const MidiMessageContext&, int32_t channelPlusOne) override
    {
        releasedChannels.push_back(channelPlusOne);
    }
    void ForgetTrackNotes(DynamicTrack& slot) override { forgottenSlots.push_back(&slot); }
    void ReportResourceWarning(const std::string& text) override { warnings.push_back(text); }
    int32_t GetTransitionSlot() override { return transitionSlot; }
    int32_t GetPerformanceTransitionState() override { return transitionState; }

    // PerformanceData
    const ChannelValues* GetChannelValues(bool) const override { return nullptr; }
    int32_t GetVoiceCount() const override { return 0; }
    float GetTempo(bool) const override { return 120.0f; }
    float GetVectorEgOutput(int32_t) const override { return 0.0f; }
    float GetPhysicsOutput(int32_t) const override { return 0.0f; }

    TrackList tracks;
    BusList buses;
    std::atomic<int32_t> routingDirty{0};
    bool anySoloed = false;
    int32_t transitionSlot = 0;
    int32_t transitionState = ZqjStateMachine::active;
    std::vector<int32_t> releasedChannels;
    std::vector<DynamicTrack*> forgottenSlots;
    std::vector<std::string> warnings;
};

/** A slot whose activity in the engine the test sets. */
class TestSlot : public DynamicTrack
{
public:
    explicit TestSlot(ServerObject* owningPerformance)
        : DynamicTrack("Slot", owningPerformance)
    {
    }

    bool IsActiveInEngine() override { return active; }

    bool active = true;
};

//==============================================================================
/** A rack with fixed costs that counts its blocks. */
class TestRack : public SoundingDataEffectRack
{
public:
    CostRecord GetFixedCost() override { return cost; }
    int32_t CountActiveInsertEffects() override { return activeEffects; }
    void ProcessBlock(const ModulationSourceData*) override { ++blocks; }

    CostRecord cost{0, 0, 0};
    int32_t activeEffects = 0;
    int32_t blocks = 0;
};

//==============================================================================
/** A sounding data whose note state the test sets; it records what reaches it. */
class TestSoundingData : public SoundingTrackData
{
public:
    TestSoundingData(Track& owningTrack, int32_t initMode = 1)
        : SoundingTrackData(owningTrack, nullptr, initMode)
        , control("Mixer MIDI Control", true, false)
    {
    }

    using SoundingTrackData::blockStart;
    using SoundingTrackData::live;

    bool CanEnd() override { return canEnd; }
    bool WantsHold() override { return false; }
    void RefreshReceiveFilter() override
    {
        SoundingTrackData::RefreshReceiveFilter();
        ++filterRefreshes;
    }
    void HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message) override
    {
        received.push_back(BytesOf(message));
        SoundingTrackData::HandleMidiMessage(context, message);
    }
    void ResetPlayState() override
    {
        SoundingTrackData::ResetPlayState();
        ++resets;
    }
    void ClearPolyPressure() override
    {
        SoundingTrackData::ClearPolyPressure();
        ++polyClears;
    }
    void AllSoundOff() override { ++allSoundOffs; }
    MixerMidiControl* GetMixerMidiControl() override { return &control; }
    float GetMixerGain() override { return mixerGain; }
    void PrepareForDeletion() override
    {
        if (deletions != nullptr)
            deletions->push_back(name);
    }

    MixerMidiControl control;
    bool canEnd = false;
    float mixerGain = 1.0f;
    int32_t filterRefreshes = 0;
    int32_t resets = 0;
    int32_t polyClears = 0;
    int32_t allSoundOffs = 0;
    std::vector<Bytes> received;
    std::string name;
    std::vector<std::string>* deletions = nullptr;
};

//==============================================================================
/** A track kind that records its hooks and builds TestSoundingData. */
class TestTrack : public Track
{
public:
    TestTrack(DynamicTrack* slot, bool withSolo)
        : Track(slot)
    {
        InitialiseParameters(withSolo);
    }

    void CreateSoundingData(std::unique_ptr<SoundingTrackData>& result, int32_t mode) override
    {
        result = std::make_unique<TestSoundingData>(*this, mode);
    }
    bool SmoothControllerBlock() override { return true; }
    bool ComputeMixerOutputs() override
    {
        ComputeOutputs(&GetTrackChannelValues());
        return true;
    }
    void HandleMidiHook(const MidiMessage& message) override { hooked.push_back(BytesOf(message)); }
    void SoundingDataAttached() override { ++attached; }
    void SoundingDataDetached() override { ++detached; }
    void BeginBlockHook() override {}
    void ProcessBlockHook() override {}
    void MixBlockHook() override {}
    void ResetPlayStateHook() override { ++playStateResets; }
    bool IsReleased() override { return true; }
    void ReceiveFilterChanged() override { ++filterChanges; }
    void ClearPolyPressureHook() override { ++polyClears; }
    bool CanPlay() override { return canPlay; }
    float GetFineTuneSemitones() override { return fineTune; }

    bool canPlay = true;
    /** The track's "Tune", in semitones. */
    float fineTune = 0.0f;
    std::vector<Bytes> hooked;
    int32_t attached = 0;
    int32_t detached = 0;
    int32_t playStateResets = 0;
    int32_t filterChanges = 0;
    int32_t polyClears = 0;
};

//==============================================================================
/** Engine services, a root, the performance, a slot and a track with "Solo" in it. */
class TrackFixture
{
public:
    explicit TrackFixture(bool withSolo = true)
        : root(engine.GetContextPointer())
        , performance(engine.GetContextPointer())
        , slot(&performance)
    {
        root.AddChild(&performance);
        performance.AddChild(&slot);
        track = std::make_unique<TestTrack>(&slot, withSolo);
        slot.AddChild(track.get());
    }

    ~TrackFixture() { RemoveTrack(); }

    /** The track and its sounds go; for a fixture whose own objects must outlive the sounds. */
    void RemoveTrack()
    {
        if (track == nullptr)
            return;
        slot.RemoveChildren(slot.IndexOfChild(track.get()), 1, false);
        track.reset();
    }

    /** The data, installed as the track's current one and started. */
    template <typename Data> Data& Install(std::unique_ptr<Data> made, uint8_t startFlag = 0)
    {
        std::unique_ptr<SoundingTrackData> data = std::move(made);
        track->SetSoundingData(data, startFlag);
        return static_cast<Data&>(*track->GetCurrentData());
    }

    /** A TestSoundingData of the track, installed and started. */
    TestSoundingData& Install(uint8_t startFlag = 0)
    {
        return Install(std::make_unique<TestSoundingData>(*track), startFlag);
    }

    /** The current data retires, in a node made beforehand as the track's callers make it. */
    void Retire()
    {
        Track::SoundingDataList room(1);
        track->RetireSoundingData(room);
    }

    /** Takes every free mixer channel. */
    void TakeAllChannels()
    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        while (engine.mixerChannels.Allocate() >= 0)
        {
        }
    }

    static int32_t Get(ServerObject& parameter) { return parameter.GetValue().GetInt(); }

    EngineTesting::TestEngine engine;
    ModelTesting::TestRoot root;
    TestTrackPerformance performance;
    TestSlot slot;
    std::unique_ptr<TestTrack> track;
};

} // namespace TrackTesting
