#pragma once

#include "Bank/Effect/EffectRackOwner.h"
#include "Bank/Mixer/OutputBusSelector.h"
#include "Bank/TrackCommon.pb.h"
#include "Object/DynamicSizeObjectGroup.h"
#include "Object/ServerObject.h"
#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "Parameter/Range/SlopedDiscreteRange.h"
#include "SubRate/Components/EQ/ThreeBandEQTrack.h"
#include "SubRate/Modulation/ChannelValues/ChannelValues.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>

namespace Corvane
{

class DynamicTrack;
class EngineContext;
class MidiMessage;
class SoundingTrackData;
class TrackPerformance;
struct MidiMessageContext;
struct MixerChannelRecord;

/** The common base of every track of a performance: "Enable", "Mute", "Solo", the MIDI reception
    settings, a key and a velocity zone, the output path "Output" with up to four "Sends", the track's
    own controller state and its sounding data.

    Sounding data is the engine side of one sound of the track: the current one, and the retiring ones
    that still fade out after a program change. Once per engine block the track writes the mixer
    routing of each of them (ComputeOutputs).

    A kind builds the base with its parameters unnamed, then calls InitialiseParameters from its own
    constructor once its own children are in place. The track is created and owned by its slot in
    "Tracks", through which it reaches the engine and the performance.

    The sounding-data holders change only on the engine thread; MIDI and the block phases run on the
    engine's audio threads.
*/
class Track : public ServerObject, public ThreeBandEQTrack, public EffectRackOwner
{
public:
    using SoundingDataList = std::list<std::unique_ptr<SoundingTrackData>>;

    //==============================================================================
    /** One routing of the track's signal: "Bus" (the target), "Volume" and "Pan". */
    class OutputPath : public ServerObject
    {
    public:
        OutputPath(const char* name, Track* owner);
        ~OutputPath() override;

        void WriteToMessage(ZelmProtocolMessage::TrackCommon_OutputPath& message);

        /** Volume and pan from their fields (defaults when absent); the target from its field, or,
            when absent, the first engine output (resetTargetWhenAbsent) or nothing.
        */
        void ReadFromMessage(const ZelmProtocolMessage::TrackCommon_OutputPath& message,
                             bool resetTargetWhenAbsent);

        /** "Volume" to the level, without modulations, directly. */
        void ResetVolume(int32_t tenths);

        /** The linear gain of "Volume" with its modulation; 0 for silence. */
        float GetLinearGain(const ModulationSourceData* values);

        /** The pan position -1 .. +1 with its modulation. */
        float GetPanPosition(const ModulationSourceData* values);

        Track* GetTrack() const { return track; }
        void SetTrack(Track* owningTrack) { track = owningTrack; }

        OutputBusSelector& GetBusSelector() { return bus; }
        IntParameter& GetVolumeParameter() { return volume; }
        IntParameter& GetPanParameter() { return pan; }

        /** The stored form's type name, which the storable kinds answer. */
        static const char* GetPathStorageTypeName();

    protected:
        Track* track;
        OutputBusSelector bus;
        IntParameter volume;
        IntParameter pan;
    };

    /** The track's "Output"; it keeps the last linear gain it computed. */
    class TrackOutput
        : public StorableServerObject<ZelmProtocolMessage::TrackCommon_OutputPath, OutputPath, false>
    {
    public:
        TrackOutput(const char* name, Track* owner);

        const char* GetStorageTypeName() const override { return GetPathStorageTypeName(); }
        int32_t GetStorageVersion() const override { return 0; }
        void WriteToMessage(ZelmProtocolMessage::TrackCommon_OutputPath& message) override;
        void ReadFromMessage(const ZelmProtocolMessage::TrackCommon_OutputPath& message) override;
        using OutputPath::ReadFromMessage;

        float outputGain = 0.0f;
    };

    /** One send: an output path with "Routing" ("Post-Fader" or "Pre-Fader"). */
    class TrackSend
        : public StorableServerObject<ZelmProtocolMessage::TrackCommon_OutputPath, OutputPath, false>
    {
    public:
        static constexpr int32_t postFader = 0;
        static constexpr int32_t preFader = 1;

        explicit TrackSend(const char* name, Track* owner = nullptr);

        const char* GetStorageTypeName() const override { return GetPathStorageTypeName(); }
        int32_t GetStorageVersion() const override { return 0; }
        void WriteToMessage(ZelmProtocolMessage::TrackCommon_OutputPath& message) override;
        void ReadFromMessage(const ZelmProtocolMessage::TrackCommon_OutputPath& message) override;

        /** The path with routing; the target as the path reads it without a reset. */
        void ReadSendFromMessage(const ZelmProtocolMessage::TrackCommon_OutputPath& message,
                                 bool resetTargetWhenAbsent);

        bool IsPreFader() const { return routing.GetIntValue() == preFader; }
        IntParameter& GetRoutingParameter() { return routing; }

    private:
        IntParameter routing;
    };

    /** "Sends": at most four sends, named "0" to "3". */
    class SendList : public DynamicSizeObjectGroup<TrackSend, 4>
    {
    public:
        SendList(const char* name, Track* owner);

        const char* GetChildStorageTypeName() override { return "Send"; }

        /** A send of the track, silent, following the performance's signal lists. */
        ServerObject* CreateNewChild(int32_t index) override;

        TrackSend* GetSend(int32_t index);

    private:
        Track* track;
    };

    /** The track's controller state, bank 0; its performance data is the track's performance. */
    class TrackChannelValues : public ChannelValues
    {
    public:
        TrackChannelValues(EngineContext* context, Track& owner);

        const PerformanceData* GetPerformanceData() const override;

    private:
        Track& track;
    };

    //==============================================================================
    static constexpr int32_t maxNumSends = 4;

    /** Builds the members with the parameters unnamed; the owner's engine builds the channel values. */
    explicit Track(DynamicTrack* owner);

    /** Deletes the retiring and current data, then the sends. */
    ~Track() override;

    /** Names and attaches the parameters (withSolo: "Solo" is one of them). */
    void InitialiseParameters(bool withSolo);

    //==============================================================================
    // The operations of the kinds.
    virtual int32_t GetTransposeSemitones() { return 0; }
    virtual float GetFineTuneSemitones() { return 0.0f; }
    bool CanPlay() override { return true; }
    virtual void ProcessArpeggiatorBlock() {}
    virtual int32_t GetNumInsertEffects() { return 0; }
    virtual int32_t GetNumPatches() { return 0; }
    virtual void CreateSoundingData(std::unique_ptr<SoundingTrackData>& result, int32_t mode) = 0;

    /** The track's new sounding data is about to be installed: a kind that plays samples starts
        loading them. Nothing by default.
    */
    virtual void StartSampleLoading() {}
    virtual void SetGateLed(bool) {}
    virtual bool SmoothControllerBlock() = 0;
    virtual bool ComputeMixerOutputs() = 0;
    virtual void HandleMidiHook(const MidiMessage& message) = 0;
    virtual void SoundingDataAttached() = 0;
    virtual void SoundingDataDetached() = 0;
    virtual void BeginBlockHook() = 0;
    virtual void ProcessBlockHook() = 0;
    virtual void MixBlockHook() = 0;

    /** The hook, then the current data, then the retiring data when the message may reach them. */
    virtual void DispatchMidiMessage(const MidiMessageContext& context, const MidiMessage& message);

    virtual void ResetPlayStateHook() = 0;
    virtual bool IsReleased() = 0;
    virtual void ReceiveFilterChanged() = 0;
    virtual void ClearPolyPressureHook() = 0;

    //==============================================================================
    ServerObject* GetPerformance() const;

    /** The performance as a track sees it; null without one. */
    TrackPerformance* GetTrackPerformance() const;

    ObjectTree* GetObjectTree() override;

    /** True while the track's slot is active or deactivating in the engine. */
    bool IsActiveInEngine() override;

    DynamicTrack* GetOwner() const { return owner; }

    //==============================================================================
    // MIDI.

    /** -1 when the track cannot play; else the global channel or "MIDI Input Channel". */
    int32_t GetEffectiveMidiChannel();

    bool ListensOnGlobalChannel();

    /** The entry for a message the performance routes to this track. */
    void HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message);

    /** The messages that still reach retiring sounds: note-offs, pitch bend, and the damper,
        sostenuto, all-sound-off and all-notes-off controllers.
    */
    static bool PassesToRetiringSounds(const MidiMessage& message);

    //==============================================================================
    // Sounding data, on the engine thread.

    /** Only when the track can play: swaps in the given data (the old current one goes back), tells
        the kind, and starts the new one.
    */
    void SetSoundingData(std::unique_ptr<SoundingTrackData>& data, uint8_t startFlag);

    /** Deactivates every data and hands them out: the current one into the list's one free node, the
        retiring ones after it.
    */
    void DetachSoundingData(SoundingDataList& released);

    /** Moves the current data to the retiring list; at most three retiring data decay naturally.
        The data moves in the first node of room, made off the engine thread, so that the engine
        thread allocates nothing; only an empty room makes a node here.
    */
    void RetireSoundingData(SoundingDataList& room);

    /** Puts every data into fast release. */
    void ForceReleaseAllSoundingData();

    /** Deletes the retiring data that have become idle or finished. */
    void CollectReleasedSoundingData();

    bool AreAllSoundingDataSilent();

    SoundingTrackData* GetCurrentData() const { return currentData.get(); }
    const SoundingDataList& GetRetiringData() const { return retiringData; }
    int32_t GetNumRetiringData() const { return static_cast<int32_t>(retiringData.size()); }

    //==============================================================================
    // Block phases, while the track is active in the engine.
    void BeginBlock();
    bool ProcessBlock();
    bool MixBlock();
    void ResetPlayState();
    void ClearPolyPressure();

    /** Writes the routing of the current and every retiring data for this block. */
    void ComputeOutputs(const ModulationSourceData* values);

    //==============================================================================
    void ChildValueChanged(Object* child, ChangeMode changeMode) override;

    /** Output, sends, switches, zones and MIDI settings. */
    void WriteCommonToMessage(ZelmProtocolMessage::TrackCommon& message);

    /** Tolerant: absent fields take their defaults, old key zones are migrated, crossed zones are
        put the right way round, and sends beyond four are dropped.
    */
    void ReadCommonFromMessage(const ZelmProtocolMessage::TrackCommon& message);

    // As the owner of a track EQ and an effect rack.
    bool IsTrackEnabled() override { return enable.GetIntValue() != 0; }
    void ReportResourceWarning(const std::string& text) override;
    InsertEffectPerformance* GetEffectRackPerformance() override;

    //==============================================================================
    bool HasSolo() { return solo.GetParent() == this; }
    bool IsSoloed() const { return solo.GetIntValue() != 0; }

    TrackOutput& GetOutput() { return output; }
    SendList& GetSends() { return sends; }
    BoolParameter& GetEnableParameter() { return enable; }
    BoolParameter& GetMuteParameter() { return mute; }
    BoolParameter& GetSoloParameter() { return solo; }
    BoolParameter& GetEnableDamperParameter() { return enableDamper; }
    BoolParameter& GetEnableOtherControllersParameter() { return enableOtherControllers; }
    SlopedDiscreteRange& GetKeyZone() { return keyZone; }
    SlopedDiscreteRange& GetVelocityZone() { return velocityZone; }
    BoolParameter& GetUseGlobalMidiChannelParameter() { return useGlobalMidiChannel; }
    IntParameter& GetMidiInputChannelParameter() { return midiInputChannel; }
    TrackChannelValues& GetTrackChannelValues() { return *channelValues; }

    /** The receive filter of "Enable Damper" and "Enable Other Controllers". */
    ChannelValuesBase::ReceiveFilter GetReceiveFilter() const;

private:
    static constexpr int32_t naturallyDecayingLimit = 3;

    /** The current data first, then the retiring ones, oldest first. */
    template <typename Function> void ForEachSoundingData(Function function)
    {
        if (currentData != nullptr)
            function(*currentData);
        for (auto& data : retiringData)
            function(*data);
    }

    void UpdateMidiChannelEnablement();
    static void PutBoundsInOrder(SlopedDiscreteRange& zone);
    void ResetAllControllers(const MidiMessageContext& context, const MidiMessage& message);
    void WriteRouting(SoundingTrackData& data, bool muted, const ModulationSourceData* values);

    DynamicTrack* owner;
    BoolParameter mute;
    BoolParameter solo;
    BoolParameter enable;
    BoolParameter enableDamper;
    BoolParameter enableOtherControllers;
    SlopedDiscreteRange keyZone;
    SlopedDiscreteRange velocityZone;
    BoolParameter useGlobalMidiChannel;
    IntParameter midiInputChannel;
    TrackOutput output;
    SendList sends;
    std::unique_ptr<SoundingTrackData> currentData;
    SoundingDataList retiringData;
    std::unique_ptr<TrackChannelValues> channelValues;
};

} // namespace Corvane
