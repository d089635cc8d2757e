#pragma once

// Audio and aux tracks in the slots of a performance's track list, on the engine services' test
// double: the engine has two input ports ("In 1-2", and "In 3-4" also answering to "Line") beside
// its main output, and the performance one bus, so an input selector's values are 0 "None",
// 1 and 2 the inputs, 3 the bus and 4 the output.

#include "Bank/ModelServices.h"
#include "Bank/Track/AudioTrack.h"
#include "Bank/Track/AuxTrack.h"
#include "Bank/Track/SoundingAudioTrackData.h"
#include "Engine/Mixer/MixerChannelRecord.h"
#include "TrackTesting.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace AudioTrackTesting
{

using namespace TrackTesting;

constexpr int32_t audioType = DynamicTrack::audioType;
constexpr int32_t auxType = DynamicTrack::auxType;

constexpr int32_t firstInputValue = 1;
constexpr int32_t busValue = 3;
constexpr int32_t outputValue = 4;

class AudioTrackFixture
{
public:
    AudioTrackFixture()
        : root(engine.GetContextPointer())
        , performance(engine.GetContextPointer())
    {
        // The ports exist before any selector is built, as a product adds them at start-up.
        MixerSlots& mixer = *MixerSlotsOf(&engine.GetContext());
        mixer.inputs.Add(std::make_unique<AudioInput>("In 1-2", "Input 1/2"));
        auto line = std::make_unique<AudioInput>("In 3-4", "Input 3/4");
        line->AddAlias("Line");
        mixer.inputs.Add(std::move(line));
        root.AddChild(&performance);
        performance.buses.CreateChild(-1, 1, ServerObject::directChangeMode);
    }

    /** A new slot at the end of the list, of the type. */
    DynamicTrack& AddTrack(int32_t type)
    {
        TrackList& tracks = performance.tracks;
        const int32_t index = tracks.GetNumChildren();
        if (tracks.CreateChild(-1, 1, ServerObject::directChangeMode) != 1)
            throw std::runtime_error("the track list refused a slot");
        DynamicTrack& slot = *tracks.GetEntry(index);
        slot.GetTypeParameter().SetValue(Value(type), ServerObject::directChangeMode);
        return slot;
    }

    template <typename Kind> static Kind& TrackOf(DynamicTrack& slot)
    {
        auto* track = dynamic_cast<Kind*>(slot.GetTrack());
        if (track == nullptr)
            throw std::runtime_error("the slot holds another kind");
        return *track;
    }

    /** The track's new sounding data, installed by the slot (which is then active) and started. */
    static SoundingAudioTrackData& Install(DynamicTrack& slot)
    {
        std::unique_ptr<SoundingTrackData> data;
        slot.GetTrack()->CreateSoundingData(data, 1);
        slot.InstallSoundingData(data, 0);
        return dynamic_cast<SoundingAudioTrackData&>(*slot.GetTrack()->GetCurrentData());
    }

    static int32_t Get(ServerObject& parameter) { return parameter.GetValue().GetInt(); }

    /** The named child, which must be a server object. */
    static ServerObject& Child(ServerObject& owner, const char* name)
    {
        auto* child = dynamic_cast<ServerObject*>(owner.FindChild(name));
        if (child == nullptr)
            throw std::runtime_error(std::string("no child ") + name);
        return *child;
    }

    EngineTesting::TestEngine engine;
    ModelTesting::TestRoot root;
    TestTrackPerformance performance;
};

} // namespace AudioTrackTesting
