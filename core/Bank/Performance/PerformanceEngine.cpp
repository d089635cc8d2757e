// The engine side of a performance: its life in a transition slot, its edits while it sounds, its
// block phases, the reload of its routing and its answers to the transition manager.

#include "Bank/ModelServices.h"
#include "Bank/Performance/Performance.h"

#include "Bank/Mixer/MixerDsp.h"
#include "Bank/Mixer/MixerSlots.h"
#include "Bank/Performance/PerformancePool.h"
#include "Bank/Performance/PerformanceSignalGraph.h"
#include "Bank/Performance/ZqjTransitions.h"
#include "Bank/Track/SoundingTrackData.h"
#include "Bank/Track/Track.h"
#include "Engine/EngineCallQueue.h"
#include "Engine/EngineContext.h"
#include "Engine/Slots/PerformanceSlotBlock.h"
#include "Engine/Slots/SlotMixState.h"
#include "Engine/Sync/MidiSyncClocks.h"
#include "Object/Product/MixerFeedbackPublisher.h"
#include "Object/Product/ProductBase.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"
#include "SubRate/ComponentPools.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"
#include "SubRate/Modulation/ChannelValues/ChannelValuesPrototype.h"
#include "SubRate/Modulation/VectorEG/VectorEGPool.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace Corvane
{

namespace
{

// Between the rounds that silence a sounding performance before an edit.
constexpr auto silencingInterval = std::chrono::milliseconds(24);

constexpr int32_t notesPerTrack = 128;
constexpr float tempoScale = 0.01f;

// The ball's figures on its 0..100 field as the product reads them.
constexpr float physicsStateScale = 0.01f;
constexpr int32_t numPhysicsOutputs = 4;

// The physics modulator computes one ball for the whole block and ignores the lanes.

bool ProductRunsPhysicsModulator()
{
    ProductBase* product = ProductBase::GetCurrentProduct();
    return product != nullptr && product->SupportsPhysicsModulator();
}

bool IsInstrument(DynamicTrack& slot)
{
    return slot.GetType() == DynamicTrack::instrumentType;
}

/** Runs the function on every sound, current and retiring, of an instrument track in the engine. */
template <typename Function> void ForEachInstrumentSound(DynamicTrack& slot, Track& track, Function function)
{
    if (!IsInstrument(slot) || !slot.IsActiveInEngine())
        return;
    if (SoundingTrackData* current = track.GetCurrentData())
        function(*current);
    for (const auto& retiring : track.GetRetiringData())
        if (retiring != nullptr)
            function(*retiring);
}

/** The insert effects of both racks of every audio output, in use or not. */
int32_t CountOutputInsertEffects(Performance::AudioOutputChannelList& outputs)
{
    int32_t count = 0;
    outputs.ForEachChannel(
        [&count](AudioOutputChannel& channel)
        {
            count += channel.GetPreFaderRack().GetInsertEffects().GetNumChildren() +
                     channel.GetPostFaderRack().GetInsertEffects().GetNumChildren();
        });
    return count;
}

} // namespace

//==============================================================================
void Performance::AttachToEngine(int32_t slotIndex, bool startFlag)
{
    // The context may be null; then the master tempo is not set when the performance attaches.
    EngineContext* context = EngineContextOf(GetObjectTree());

    // Everything the engine thread takes is made here, so that it allocates nothing.
    HeldNoteTable newHeldNotes;
    // The table gets room for every possible instrument and aux track, with one entry per MIDI
    // note number each, so that swapping it in on the engine thread needs no allocation.
    newHeldNotes.Reserve(static_cast<size_t>(
        (SynthLimits::GetNominalMaxInstrumentTracks() + SynthLimits::GetNominalMaxAuxTracks()) *
        notesPerTrack));
    // Indexed by the track's child index, with one entry per track; an entry stays null for a
    // track that gets no sounding data.
    std::vector<std::unique_ptr<SoundingTrackData>> prepared(static_cast<size_t>(tracks.GetNumChildren()));
    ForEachTrack(
        [&](DynamicTrack& slot, Track& track)
        {
            // Tracks that cannot play or are disabled keep a null entry, and nothing is installed
            // for them.
            if (!track.CanPlay() || !track.IsTrackEnabled())
                return;
            auto& data = prepared[static_cast<size_t>(tracks.IndexOfChild(&slot))];
            track.CreateSoundingData(data, 1);
            // Sample loading starts only for instrument tracks whose sounding data was really
            // made.
            if (data != nullptr && IsInstrument(slot))
                track.StartSampleLoading();
        });

    // The lambda captures locals by reference, so it must have run before this function goes on
    // and frees them.
    CallOnEngineThread(
        [&]
        {
            ZqjStateMachine::Restart();
            slotNumber.store(slotIndex);
            // The performance that starts sounding is the current one: its slot's clock drives the
            // song position and the clock output from now on, restarting its phase.
            if (MidiSyncClocks* sync = context != nullptr ? context->GetMidiSyncManager() : nullptr)
                sync->SetMasterTempo(slotIndex, static_cast<float>(tempo.GetIntValue()) * tempoScale);
            // The arpeggiator is marked attached before its slot starts; DetachFromEngine clears
            // the flag before stopping it.
            arpeggiator.attached = 1;
            if (ArpeggiatorSlotBase* arpeggiatorSlot = arpeggiator.GetSlot())
                arpeggiatorSlot->Start();
            // Fixed costs are taken against the live channel values, which are element 0; element
            // 1 is the per-block copy.
            GetModulatorList().AllocateFixedCosts(&channelValues[0]);
            ForEachTrack(
                [&](DynamicTrack& slot, Track&)
                {
                    auto& data = prepared[static_cast<size_t>(tracks.IndexOfChild(&slot))];
                    // Only prepared entries are handed over; anything still held in the vector is
                    // freed with it when this function returns, on the calling thread.
                    if (data != nullptr)
                        slot.InstallSoundingData(data, startFlag ? 1 : 0);
                });

            // Hold starts as off, so the first block that sees hold on only records it; latched
            // notes are released on a later change back to off.
            holdState = 0;
            if (PerformanceSlotBlock* block = GetZqjSlotBlock())
            {
                block->aborted = 0;
                block->gain = ZqjStateMachine::GetGain();
                block->lfo = {};
                block->physics = OrbikPhysicsSubRateParams();
                // The port counts are clamped to maxAudioPorts, so with more outputs than that the
                // extra channels get no block entry.
                block->inputCount = static_cast<int8_t>(
                    std::min(audioInputs.GetNumChildren(), PerformanceSlotBlock::maxAudioPorts));
                block->outputCount = static_cast<int8_t>(
                    std::min(audioOutputs.GetNumChildren(), PerformanceSlotBlock::maxAudioPorts));
                // Outputs are numbered in ForEachChannel order; MixBlock and DetachFromEngine walk
                // them the same way, so each channel keeps the same block entry.
                int32_t output = 0;
                audioOutputs.ForEachChannel(
                    [&](AudioOutputChannel& channel)
                    {
                        if (output < PerformanceSlotBlock::maxAudioPorts)
                            channel.Prepare(block->outputs[static_cast<size_t>(output++)], slotIndex);
                    });
                // The mix stage is activated only after the block's gain, counts and outputs are
                // filled in.
                if (SlotMixState* stage = GetZqjMixBlock())
                    stage->Activate(*block);
            }
            audioInputs.ForEachChannel([](AudioInputChannel& channel) { channel.Prepare(); });
            // Marking the routing dirty makes the next ProcessPendingReload rebuild the signal
            // graph and the mixer chain.
            SetRoutingDirty();
            UpdateEffectiveTransposition();
            // The reserved table goes in and the previous one comes out into newHeldNotes, to be
            // freed after the call.
            midiRouter.GetHeldNotes().Swap(newHeldNotes);
            if (ProductBase* product = ProductBase::GetCurrentProduct())
                product->PerformanceReloadRequested(this);
            if (layerRotate != nullptr)
                layerRotate->BeginReset(rotationState);
        });

    // The performance follows its track and bus lists from its construction on.
    ListenToSystemPreferences(true);
    // The old table and the data that was not installed go here, off the engine thread.
}

void Performance::DetachFromEngine()
{
    // A performance in the idle state is left alone.
    if (GetState() == ZqjStateMachine::idle)
        return;
    // Preference listening and watchers stop before the engine-side teardown.
    ListenToSystemPreferences(false);
    StopWatchingAll();

    HeldNoteTable oldHeldNotes;
    // One free node per track, so that the engine thread allocates nothing.
    Track::SoundingDataList released(static_cast<size_t>(tracks.GetNumChildren()));
    CallOnEngineThread(
        [&]
        {
            // Order: layer rotation ends, then the mix stage is deactivated, before the mixer
            // chain is cleared.
            if (layerRotate != nullptr)
                layerRotate->EndReset();
            if (SlotMixState* stage = GetZqjMixBlock())
                stage->Deactivate();
            ClearMixerChain();
            midiRouter.GetHeldNotes().Clear();
            for (PerformanceChannelValues& values : channelValues)
            {
                values.CopyFrom(*ChannelValuesPrototype::GetInstance());
                // CopyFrom keeps latched note-offs, so they are cleared separately; a detached
                // performance owes none.
                values.suppressedEvents.Clear();
            }
            notesRouted.store(false);
            // Track channel values are reset here as well, because the flag is true.
            DetachTracks(released, true);
            PerformanceSlotBlock* block = GetZqjSlotBlock();
            int32_t output = 0;
            audioOutputs.ForEachChannel(
                [&](AudioOutputChannel& channel)
                {
                    // This uses the same output numbering as AttachToEngine; without a block,
                    // nothing is released.
                    if (block != nullptr && output < PerformanceSlotBlock::maxAudioPorts)
                        channel.Release(block->outputs[static_cast<size_t>(output++)]);
                });
            GetModulatorList().ReleaseFixedCosts();
            arpeggiator.attached = 0;
            if (ArpeggiatorSlotBase* arpeggiatorSlot = arpeggiator.GetSlot())
                arpeggiatorSlot->Stop();
            if (VectorEGPool* vectorEGPool = GetVectorEGPool())
                vectorEGPool->FreePerformanceNotes(*this);
            // The state machine is reset only after everything in the slot is taken down; the
            // held-note table is then swapped out so that it is freed off the engine thread.
            ZqjStateMachine::Reset();
            midiRouter.GetHeldNotes().Swap(oldHeldNotes);
        });
    // The sounding data and the table are freed here, off the engine thread.
}

void Performance::ReturnFromEngine()
{
    // Unsaved edits are reverted only when the owning pool is a PerformancePool.
    if (auto* performancePool = dynamic_cast<PerformancePool*>(GetPool()))
        performancePool->RevertUnsavedEdits(*this);
}

void Performance::RequestReload()
{
    CallOnEngineThread(
        [this]
        {
            // The state machine restart and the routing mark happen on the engine thread; the
            // product is notified afterwards on the caller's thread.
            ZqjStateMachine::Restart();
            SetRoutingDirty();
        });
    if (ProductBase* product = ProductBase::GetCurrentProduct())
        product->PerformanceReloadRequested(this);
}

//==============================================================================
void Performance::PerformEdit(const std::function<void()>& edit)
{
    // When direct modification is allowed, the edit runs at once, with no silencing and no
    // suspension.
    if (CanModifyDirectly())
    {
        edit();
        return;
    }

    EngineContext* context = EngineContextOf(GetObjectTree());
    EngineCallQueue* queue = context != nullptr ? context->GetEngineCallQueue() : nullptr;
    for (;;)
    {
        int32_t remaining = 0;
        // SilenceNotes returns the count from before it silenced anything. For example, a first
        // round that finds 5 notes silences them and the loop sleeps 24 ms; it breaks only on a
        // round that starts with 0.
        CallOnEngineThread([&] { remaining = SilenceNotes(); });
        // A stopped queue runs calls where they are made: the notes will not end by waiting.
        if (remaining == 0 || queue == nullptr || queue->IsStopped())
            break;
        std::this_thread::sleep_for(silencingInterval);
    }

    // While suspendCount is nonzero, BeginBlock and ProcessBlock return early and MixBlock skips
    // its track and output work; the mix stage can still mix the block.
    CallOnEngineThread([this] { suspendCount.fetch_add(1); });
    // The guard's destructor lowers the count when edit returns or throws. Because it is a count,
    // nested edits leave the performance suspended until the outermost one ends.
    struct Resume
    {
        Performance& performance;
        ~Resume()
        {
            // The lambda uses the guard's this, which stays valid only because the call completes
            // before the destructor ends.
            performance.CallOnEngineThread([this] { performance.suspendCount.fetch_sub(1); });
        }
    } resume{*this};
    edit();
}

int32_t Performance::SilenceNotes()
{
    // The count includes all notes, because the argument is true.
    const int32_t notes = GetNoteCount(true);
    if (notes == 0)
        return 0;
    // Only active instrument tracks are silenced, on both their current and their retiring
    // sounding data.
    ForEachTrack(
        [](DynamicTrack& slot, Track& track)
        {
            if (!IsInstrument(slot) || !slot.IsActiveInEngine())
                return;
            if (SoundingTrackData* current = track.GetCurrentData())
                current->AllSoundOff();
            for (const auto& retiring : track.GetRetiringData())
                if (retiring != nullptr)
                    retiring->AllSoundOff();
        });
    // Held notes are cleared from both the live and the block values of each output.
    audioOutputs.ForEachChannel(
        [](AudioOutputChannel& channel)
        {
            channel.GetLiveValues().heldNotes.clear();
            channel.GetBlockValues().heldNotes.clear();
        });
    midiRouter.GetHeldNotes().Clear();
    return notes;
}

//==============================================================================
void Performance::BeginBlock()
{
    // A suspended performance does no block work, so an edit never meets the engine halfway
    // through a block.
    if (suspendCount.load() != 0)
        return;
    // The live values are snapshotted into element 1 at the start of the block; the common effect
    // LFOs in MixBlock read this copy.
    channelValues[1] = channelValues[0];
    audioInputs.ForEachChannel([](AudioInputChannel& channel) { channel.StartBlock(); });
    ForEachTrack([](DynamicTrack& slot, Track&) { slot.BeginBlock(); });
    audioOutputs.ForEachChannel([](AudioOutputChannel& channel) { channel.StartBlock(); });
}

void Performance::ProcessBlock()
{
    if (suspendCount.load() != 0)
        return;
    // The live values are smoothed first, so the modulators, the tempo and the arpeggiator below
    // read this block's values.
    PerformanceChannelValues& live = channelValues[0];
    live.SmoothBlock();
    GetModulatorList().ProcessDelayedActivations();

    if (VectorEGPool* vectorEGPool = GetVectorEGPool())
        vectorEGPool->ProcessBlock(*this);
    // Physics runs only when the product supports it and a physics block exists, which requires a
    // non-idle state.
    if (ProductRunsPhysicsModulator())
        if (OrbikPhysicsSubRateParams* block = GetPhysicsBlock())
            physics.Process(&live, block, allLanesOn);

    // Once per block, before anything of the block reads the macros; not while they are paused.
    macros.UpdateMacroValues(&live);

    // The slot number is read once, so the tempo and the wave sequences below use the same slot.
    const int32_t slot = slotNumber.load();
    EngineContext* context = EngineContextOf(GetObjectTree());
    if (MidiSyncClocks* sync = context != nullptr ? context->GetMidiSyncManager() : nullptr)
        sync->SetTempo(slot, tempo.GetModulatedFloatValue(&live) * tempoScale);
    // The wave sequences of the slot's notes move on once a block, on the slot's clock.
    if (WaveSequencerSubRateParamsPool* sequences = WaveSequencerSubRateParamsPoolOf(context))
        sequences->ProcessRunning(slot);
    // The performance's arpeggiator slot advances before each track's arpeggiator block.
    if (ArpeggiatorSlotBase* arpeggiatorSlot = arpeggiator.GetSlot())
        arpeggiatorSlot->ProcessBlock();

    audioInputs.ForEachChannel([](AudioInputChannel& channel) { channel.GetLiveValues().SmoothBlock(); });
    ForEachTrack([](DynamicTrack& track, Track&) { track.ProcessArpeggiatorBlock(); });
    audioOutputs.ForEachChannel([](AudioOutputChannel& channel) { channel.GetLiveValues().SmoothBlock(); });

    // Hold starts only once every track counts as released; see CanEnd.
    if (GetState() == ZqjStateMachine::waitingForRelease && CanEnd())
        ZqjStateMachine::StartHold();

    // Only the change from on to off releases latched notes; a change to on just records the new
    // state.
    const uint8_t holdNow = midiRouter.IsHoldOn() ? 1 : 0;
    if (holdNow != holdState)
    {
        holdState = holdNow;
        if (holdNow == 0)
            ReleaseLatchedNotes();
    }

    if (layerRotate != nullptr)
        layerRotate->ProcessResetTrigger();
    // The gain is copied into the slot block after the state machine's step. The aborted flag is
    // only ever set here; AttachToEngine clears it.
    ZqjStateMachine::ProcessBlock();
    if (PerformanceSlotBlock* block = GetZqjSlotBlock())
    {
        block->gain = ZqjStateMachine::GetGain();
        if (IsAborted())
            block->aborted = 1;
    }
}

void Performance::MixBlock()
{
    // The block is fetched even while suspended, because the stage mix below still needs it.
    PerformanceSlotBlock* block = GetZqjSlotBlock();
    if (suspendCount.load() == 0)
    {
        if (block != nullptr)
            for (int32_t i = 0; i < numCommonFxLfos; ++i)
                commonFxLfos[static_cast<size_t>(i)].ProcessBlock(&channelValues[1],
                                                                  block->lfo[static_cast<size_t>(i)]);
        ForEachTrack([](DynamicTrack& track, Track&) { track.MixBlock(); });
        // Each output's EQ meters show the peaks of its strip in the mixer's last block.
        EngineContext* context = EngineContextOf(GetObjectTree());
        MixerDsp* mixer = MixerDspOf(context);
        const int32_t slot = slotNumber.load();
        int32_t output = 0;
        audioOutputs.ForEachChannel(
            [&](AudioOutputChannel& channel)
            {
                InputOutputLevels levels;
                // Levels are asked for with the output index before it is advanced; when there is
                // no mixer or no reading, the channel receives null.
                const bool measured = mixer != nullptr && mixer->GetOutputStripLevels(slot, output, levels);
                if (block != nullptr && output < PerformanceSlotBlock::maxAudioPorts)
                    channel.ProcessBlock(block->outputs[static_cast<size_t>(output++)],
                                         measured ? &levels : nullptr);
            });
    }
    SlotMixState* stage = GetZqjMixBlock();
    // The stage mixes only while it is active and not cut off, whatever the suspension state.
    if (block != nullptr && stage != nullptr && stage->IsActive() && !stage->IsCutOff())
        stage->MixBlock(*block);
}

//==============================================================================
void Performance::ProcessPendingReload()
{
    // Released sounding data is collected first; the graph is rebuilt only when the routing-dirty
    // flag is taken.
    CollectReleasedSoundingData();
    if (TakeRoutingDirty())
        RebuildSignalGraph();
}

void Performance::RebuildSignalGraph()
{
    PerformanceSignalGraph::Result graph;
    CallOnEngineThread(
        [&]
        {
            // The analysis runs on the engine thread; its result is copied out for the feedback
            // publishing below.
            graph = PerformanceSignalGraph::Analyse(tracks, buses);
            EngineContext* context = EngineContextOf(GetObjectTree());
            MixerSlots* mixer = MixerSlotsOf(context);
            // Without a mixer the chain is left unchanged, but feedback is still published from
            // the analysis.
            if (mixer == nullptr)
                return;
            const int32_t chain = slotNumber.load();
            // The chain is rebuilt from empty in finish order, skipping data that is neither
            // active nor deactivating, and data with a negative mixer slot.
            mixer->ClearChannelChain(chain);
            for (SoundingTrackData* data : graph.finishOrder)
                if (data->IsActiveOrDeactivating() && data->GetMixerSlot() >= 0)
                    mixer->AppendToChannelChain(chain, data->GetMixerSlot());
        });

    std::vector<ServerObject*> selectors(graph.feedbackSelectors.begin(), graph.feedbackSelectors.end());
    PublishMixerFeedback(selectors);
}

void Performance::PublishMixerFeedback(const std::vector<ServerObject*>& objects)
{
    EngineContext* context = EngineContextOf(GetObjectTree());
    // Publishing needs the notification publisher to be a MixerFeedbackPublisher; otherwise
    // nothing is sent.
    auto* publisher = dynamic_cast<MixerFeedbackPublisher*>(
        context != nullptr ? context->GetObjectNotificationPublisher() : nullptr);
    if (publisher == nullptr)
        return;
    std::vector<int64_t> ids;
    ids.reserve(objects.size());
    // The IDs keep the order of the given objects.
    for (ServerObject* object : objects)
        ids.push_back(object->GetID());
    publisher->PublishMixerFeedback(ids);
}

void Performance::ClearMixerChain()
{
    EngineContext* context = EngineContextOf(GetObjectTree());
    // The chain index is the slot number.
    if (MixerSlots* mixer = MixerSlotsOf(context))
        mixer->ClearChannelChain(slotNumber.load());
}

//==============================================================================
void Performance::ResetPlayState()
{
    for (PerformanceChannelValues& values : channelValues)
        values.CopyFrom(*ChannelValuesPrototype::GetInstance());
    if (ArpeggiatorSlotBase* arpeggiatorSlot = arpeggiator.GetSlot())
        arpeggiatorSlot->Reset();
    // The physics state is reset only while a physics block is reachable.
    if (OrbikPhysicsSubRateParams* block = GetPhysicsBlock())
        *block = OrbikPhysicsSubRateParams();
    // The copy keeps the latched note-offs; a reset performance owes none.
    for (PerformanceChannelValues& values : channelValues)
        values.suppressedEvents.Clear();
    // Each track resets its own play state; then the input and output channels return both their
    // value sets to the prototype.
    ForEachTrack([](DynamicTrack&, Track& track) { track.ResetPlayState(); });
    audioInputs.ForEachChannel(
        [](AudioInputChannel& channel)
        {
            channel.GetLiveValues().CopyFrom(*ChannelValuesPrototype::GetInstance());
            channel.GetBlockValues().CopyFrom(*ChannelValuesPrototype::GetInstance());
        });
    audioOutputs.ForEachChannel(
        [](AudioOutputChannel& channel)
        {
            channel.GetLiveValues().CopyFrom(*ChannelValuesPrototype::GetInstance());
            channel.GetBlockValues().CopyFrom(*ChannelValuesPrototype::GetInstance());
        });
}

void Performance::DetachTracks(Track::SoundingDataList& records, bool resetChannelValues)
{
    // Free nodes at the front of the records are taken first; the detached data go to the back.
    ForEachTrack(
        [&](DynamicTrack& slot, Track& track)
        {
            // A track takes at most one node, and only when the front of the records is a free
            // null node; once the free nodes run out, a track starts with an empty list.
            Track::SoundingDataList own;
            if (!records.empty() && records.front() == nullptr)
                own.splice(own.begin(), records, records.begin());
            slot.DetachFromEngine(own, true);
            // Everything the track detached goes to the back, so free nodes still waiting at the
            // front stay reachable for the next track.
            records.splice(records.end(), own);
            if (resetChannelValues)
                track.GetTrackChannelValues().CopyFrom(*ChannelValuesPrototype::GetInstance());
        });
}

PerformanceSlotBlock* Performance::GetZqjSlotBlock()
{
    ZqjTransitions* manager = ZqjTransitionsOf(GetObjectTree());
    // The slot block is found through the transition manager by slot number; with no manager the
    // result is null.
    return manager != nullptr ? manager->GetPerformanceSlotBlock(slotNumber.load()) : nullptr;
}

SlotMixState* Performance::GetZqjMixBlock()
{
    ZqjTransitions* manager = ZqjTransitionsOf(GetObjectTree());
    return manager != nullptr ? manager->GetSlotMixState(slotNumber.load()) : nullptr;
}

VectorEGPool* Performance::GetVectorEGPool()
{
    ProductBase* product = ProductBase::GetCurrentProduct();
    // Products without the vector envelope get no pool, so every caller skips vector EG work.
    if (product == nullptr || !product->SupportsVectorEnvelope())
        return nullptr;
    ZqjTransitions* manager = ZqjTransitionsOf(GetObjectTree());
    return manager != nullptr ? manager->GetVectorEGPool() : nullptr;
}

//==============================================================================
OrbikPhysicsSubRateParams* Performance::GetPhysicsBlock()
{
    // The slot number outlives the stay in the slot, where another performance may sound by now.
    if (GetState() <= ZqjStateMachine::idle)
        return nullptr;
    // The physics state lives in the slot block shared with the transition manager.
    PerformanceSlotBlock* block = GetZqjSlotBlock();
    return block != nullptr ? &block->physics : nullptr;
}

int64_t Performance::GetClockAdvance(int32_t clockIndex) const
{
    // Finding the root changes nothing of the performance.
    EngineContext* context = EngineContextOf(const_cast<Performance*>(this)->GetObjectTree());
    const MidiSyncClocks* sync = context != nullptr ? context->GetMidiSyncManager() : nullptr;
    // This is the clock's delta, or 0 when no sync manager is reachable.
    return sync != nullptr ? sync->GetClockState(clockIndex).delta : 0;
}

float Performance::GetPhysicsOutput(int32_t outputIndex) const
{
    // Valid indices are 0 to 3; any other index reads 0.
    if (outputIndex < 0 || outputIndex >= numPhysicsOutputs)
        return 0.0f;
    // Finding the block changes nothing of the performance.
    const OrbikPhysicsSubRateParams* block = const_cast<Performance*>(this)->GetPhysicsBlock();
    // Only the first value of the chosen output is returned.
    return block != nullptr ? block->outputs[static_cast<size_t>(outputIndex)].values[0] : 0.0f;
}

float Performance::GetVectorEgOutput(int32_t outputIndex) const
{
    auto* self = const_cast<Performance*>(this);
    // An inactive performance reads 0, whether or not the product has a vector EG pool.
    VectorEGPool* vectorEGPool = self->IsActiveInEngine() ? self->GetVectorEGPool() : nullptr;
    return vectorEGPool != nullptr ? vectorEGPool->GetSlotOutput(*self, outputIndex)[0] : 0.0f;
}

bool Performance::SetPhysicsState(const OrbikPhysics::TouchState& state)
{
    // A figure that is no number would stay in the ball for good.
    for (const float figure : {state.x, state.y, state.velocityX, state.velocityY})
        if (!std::isfinite(figure))
            return false;
    OrbikPhysics::TouchState placed = state;
    // Position is clamped to 0..1, so x = 1.4 is placed at 1.0; velocities are passed through
    // unclamped.
    placed.x = std::clamp(state.x, 0.0f, 1.0f);
    placed.y = std::clamp(state.y, 0.0f, 1.0f);

    bool applied = false;
    // The touch is applied only while a physics block exists; the caller gets false otherwise.
    CallOnEngineThread(
        [&]
        {
            if (OrbikPhysicsSubRateParams* block = GetPhysicsBlock())
            {
                physics.SetTouchState(*block, placed);
                applied = true;
            }
        });
    return applied;
}

bool Performance::GetPhysicsState(OrbikPhysics::TouchState& state)
{
    bool read = false;
    CallOnEngineThread(
        [&]
        {
            const OrbikPhysicsSubRateParams* block = GetPhysicsBlock();
            if (block == nullptr)
                return;
            state.touch = block->heldFromOutside;
            // The block keeps a 0..100 field, so current.x = 50 is reported as 0.5, the same range
            // that SetPhysicsState accepts.
            state.x = block->current.x * physicsStateScale;
            state.y = block->current.y * physicsStateScale;
            state.velocityX = block->current.velocityX * physicsStateScale;
            state.velocityY = block->current.velocityY * physicsStateScale;
            read = true;
        });
    return read;
}

//==============================================================================
int32_t Performance::GetNoteCount(bool all)
{
    // Only the current sounding data of each track is counted; retiring data is not.
    int32_t count = 0;
    ForEachTrack(
        [&](DynamicTrack&, Track& track)
        {
            if (SoundingTrackData* current = track.GetCurrentData())
                count += current->GetNoteCount(all);
        });
    return count;
}

int32_t Performance::CountInsertEffects()
{
    // Output insert effects are counted whether they are in use or not.
    return tracks.CountInsertEffects() + CountOutputInsertEffects(audioOutputs);
}

int32_t Performance::CountEnabledInsertEffects()
{
    // The output channels are always on.
    return tracks.CountEnabledInsertEffects() + CountOutputInsertEffects(audioOutputs);
}

uint32_t Performance::GetTracksWithHeldNotes()
{
    uint32_t bits = 0;
    CallOnEngineThread(
        [&]
        {
            // Bits are numbered by instrument tracks only. For tracks [instrument, aux,
            // instrument], the second instrument is bit 1; instrument tracks past the 32nd are not
            // reported.
            int32_t instrument = 0;
            for (int32_t i = 0; i < tracks.GetNumChildren(); ++i)
            {
                DynamicTrack* slot = tracks.GetEntry(i);
                if (slot == nullptr || !IsInstrument(*slot))
                    continue;
                if (instrument < 32 && midiRouter.GetHeldNotes().HasEntryFor(slot->GetTrack()))
                    bits |= 1u << instrument;
                ++instrument;
            }
        });
    return bits;
}

//==============================================================================
void Performance::AttachVoiceVector(SoundingVoiceVector* vector)
{
    // The vector reaches the current and the retiring sounds of active instrument tracks only.
    ForEachTrack(
        [vector](DynamicTrack& slot, Track& track)
        {
            ForEachInstrumentSound(slot, track,
                                   [vector](SoundingTrackData& data) { data.AttachVoiceVector(vector); });
        });
}

void Performance::GiveUpVoices(StealRequest& request)
{
    ForEachTrack(
        [&request](DynamicTrack& slot, Track& track)
        {
            ForEachInstrumentSound(slot, track,
                                   [&request](SoundingTrackData& data) { data.GiveUpVoices(request); });
        });
}

void Performance::GetResourceUsage(CostRecord& costRecord)
{
    // The tracks' usage replaces the record; then the fixed cost of both racks of each output is
    // added, and the modulators' held fixed cost is added to the synthesis cost.
    costRecord = tracks.GetResourceUsage();
    audioOutputs.ForEachChannel(
        [&costRecord](AudioOutputChannel& channel)
        {
            costRecord += channel.GetPreFaderRack().GetFixedCost();
            costRecord += channel.GetPostFaderRack().GetFixedCost();
        });
    costRecord.synthesisCost += GetModulatorList().GetHeldFixedCost();
}

int32_t Performance::IsHoldingMixerSlot()
{
    // The value is a count of tracks holding a mixer slot, so it is nonzero when any track holds
    // one.
    return tracks.CountTracksWithMixerSlot();
}

int32_t Performance::GetNumActiveInsertEffects()
{
    int32_t count = tracks.CountActiveInsertEffects();
    audioOutputs.ForEachChannel([&count](AudioOutputChannel& channel)
                                { count += channel.CountActiveEffects(); });
    return count;
}

int32_t Performance::GetNumActivePatches()
{
    return tracks.CountActivePatches();
}

bool Performance::CanEnd()
{
    const bool holdOn = midiRouter.IsHoldOn();
    bool released = true;
    // Every track must be released, or, while hold is on, listen on the global channel. With no
    // tracks the result is true.
    ForEachTrack(
        [&](DynamicTrack&, Track& track)
        { released = released && (track.IsReleased() || (holdOn && track.ListensOnGlobalChannel())); });
    return released;
}

} // namespace Corvane
