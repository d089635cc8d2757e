#include "Bank/Performance/ZqjMidiPort.h"

#include "../Track/TrackTesting.h"
#include "Bank/ModelServices.h"
#include "Bank/Performance/Performance.h"
#include "Bank/Performance/ZqjTransitionManager.h"
#include "Engine/Cost/SystemCost.h"
#include "Engine/Engine.h"
#include "Engine/EngineCallQueue.h"
#include "Engine/EngineContext.h"
#include "Engine/Threads/AudioThreadManager.h"
#include "LoopbackMidiDeviceType.h"
#include "MIDI/Devices/MidiDeviceGroup.h"
#include "ModelTesting.h"
#include "Parameter/Objects/IntParameter.h"
#include "TestSystemCost.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// A namespace of its own: the test sources are compiled in batches.
namespace ZqjMidiPortTests
{

using namespace Corvane;
using TrackTesting::Bytes;

/** A slot whose instrument track records the MIDI that reaches it while it plays. */
class RecordingSlot : public DynamicTrack
{
public:
    using DynamicTrack::DynamicTrack;

    Track* CreateObjectForType(int32_t type) override
    {
        if (type == offType)
            return DynamicTrack::CreateObjectForType(type);
        return new TrackTesting::TestTrack(this, false);
    }
};

/** A root with its own transition manager and MIDI input, whose blocks the test runs on its own
    thread: the own keyboard "K" plays into "Internal MIDI", and "External MIDI" sends to "O".
*/
class ZqjMidiPortTest : public ::testing::Test
{
protected:
    ZqjMidiPortTest()
    {
        context = std::make_unique<EngineContext>(0, "", 0, 0, 0.0, 0, false, false);
        // Budgets with room for every sound, whatever the machine's clock.
        context->SetSystemCost(&cost);
        // The slots change only when the test ticks; engine calls run on the test thread.
        Manager().StopTimer();
        context->GetEngineCallQueue()->SetWaitLimit(1);
        Audio().Start();
        Audio().RegisterCallbackThread();

        type.SetPorts({"K"}, {"O"});
        type.RefreshDeviceLists();
        keyboard = type.OpenInputDevice(context.get(), "K");
        output = std::dynamic_pointer_cast<MidiTesting::LoopbackMidiDeviceType::Output>(
            type.OpenOutputDevice("O"));
        context->GetEngine()->GetInternalMidiGroup().AddInput(keyboard.get());
        context->GetEngine()->GetExternalMidiGroup().AddOutput(output);

        root = std::make_unique<ModelTesting::TestRoot>(context.get());
        for (auto& performance : performances)
        {
            performance = std::make_unique<Performance>(context.get());
            root->AddChild(performance.get());
            tracks.push_back(&AddRecordingTrack(*performance));
        }
    }

    ~ZqjMidiPortTest() override
    {
        Manager().Shutdown();
        Audio().Stop();
        for (auto& performance : performances)
        {
            root->RemoveChildren(root->IndexOfChild(performance.get()), 1, false);
            performance.reset();
        }
        root.reset();
        context.reset();
    }

    ZqjTransitionManager& Manager() { return *ZqjTransitionManagerOf(context.get()); }
    AudioThreadManager& Audio() { return *context->GetAudioThreadManager(); }

    static TrackTesting::TestTrack& AddRecordingTrack(Performance& performance)
    {
        TrackList& list = performance.GetTrackList();
        ServerObject* slot = new RecordingSlot("Slot", &performance);
        list.InsertChildren(&slot, 1, list.GetNumChildren());
        DynamicTrack* dynamicTrack = list.GetEntry(list.GetNumChildren() - 1);
        ObjectTesting::Set(dynamicTrack->GetTypeParameter(), DynamicTrack::instrumentType);
        return dynamic_cast<TrackTesting::TestTrack&>(*dynamicTrack->GetTrack());
    }

    /** Selects the loaded performance, installs it and runs blocks until its track plays. */
    void Install(size_t index)
    {
        Performance& performance = *performances[index];
        performance.NotifyLoadStatus(PoolObject::Loaded);
        Manager().SelectPerformance(&performance);
        Manager().OnTimer();
        ASSERT_EQ(Manager().GetSlotPerformance(Manager().GetCurrentSlot()), &performance);
        for (int32_t block = 0; block < 1000 && !tracks[index]->IsActiveInEngine(); ++block)
            RunBlock();
        ASSERT_TRUE(tracks[index]->IsActiveInEngine());
    }

    void RunBlock()
    {
        // The engine's own budgets hear of an idle block too, so that it takes the queued MIDI.
        context->GetEngine()->GetSystemCost()->Update(0.0f, 3.0f, 0);
        Audio().ProcessBlock(&input, &audioOutput, 0.0f, 3.0f);
    }

    /** The keyboard plays the message; the next block hands it to the performances. */
    void Play(const Bytes& bytes)
    {
        keyboard->HandleIncomingMessage(keyboard.get(), MidiTesting::Message(bytes), 0);
        RunBlock();
    }

    std::vector<Bytes> Notes(size_t index) const
    {
        std::vector<Bytes> notes;
        for (const Bytes& bytes : tracks[index]->hooked)
            if ((bytes[0] & 0xE0) == 0x80)
                notes.push_back(bytes);
        return notes;
    }

    // The devices outlive the root, whose groups let them go as its engine stops.
    MidiTesting::LoopbackMidiDeviceType type;
    std::shared_ptr<MidiInputDevice> keyboard;
    std::shared_ptr<MidiTesting::LoopbackMidiDeviceType::Output> output;
    EngineTesting::TestSystemCost cost{1000000, 1000000, 1000000, 1000000};
    std::unique_ptr<EngineContext> context;
    std::unique_ptr<ModelTesting::TestRoot> root;
    std::array<std::unique_ptr<Performance>, 2> performances;
    std::vector<TrackTesting::TestTrack*> tracks;
    AudioInputSet input;
    AudioOutputSet audioOutput;
};

TEST_F(ZqjMidiPortTest, TheKeyboardPlaysTheCurrentPerformancesTrackAndIsEchoedWithItsTranspose)
{
    Install(0);
    ObjectTesting::Set(performances[0]->GetTransposeParameter(), 5);

    Play({0x90, 60, 100});
    EXPECT_EQ(Notes(0), (std::vector<Bytes>{{0x90, 65, 100}}));
    EXPECT_GT(performances[0]->GetMidiRouter().GetHeldNotes().GetSize(), 0u);
    EXPECT_EQ(output->GetSent(), (std::vector<Bytes>{{0x90, 65, 100}}));

    Play({0x80, 60, 64});
    EXPECT_EQ(Notes(0).size(), 2u);
    EXPECT_EQ(performances[0]->GetMidiRouter().GetHeldNotes().GetSize(), 0u);
    EXPECT_EQ(output->GetSent().back(), (Bytes{0x80, 65, 64}));
}

TEST_F(ZqjMidiPortTest, APerformanceInASlotWithoutTransitionStateGetsNothing)
{
    Install(0);
    Install(1);
    ASSERT_EQ(Manager().GetSlotPerformance(0), performances[0].get());
    ASSERT_EQ(Manager().GetSlotPerformance(1), performances[1].get());
    performances[1]->ZqjStateMachine::Reset();
    ASSERT_EQ(performances[1]->GetState(), ZqjStateMachine::idle);
    ASSERT_GT(performances[0]->GetState(), ZqjStateMachine::idle);
    for (TrackTesting::TestTrack* track : tracks)
        track->hooked.clear();

    // The held performance in slot 0 still hears the pedal; the idle one in slot 1 hears nothing.
    Play({0x90, 60, 100});
    Play({0xB0, 64, 127});
    EXPECT_EQ(tracks[0]->hooked, (std::vector<Bytes>{{0xB0, 64, 127}}));
    EXPECT_TRUE(tracks[1]->hooked.empty());
    EXPECT_EQ(performances[1]->GetMidiRouter().GetHeldNotes().GetSize(), 0u);
    // Nor is a note echoed while the current performance is not live.
    EXPECT_TRUE(output->GetSent().empty());
}

TEST_F(ZqjMidiPortTest, DeviceControlFromTheKeyboardTunesTheSystemPreferences)
{
    auto* transpose =
        dynamic_cast<IntParameter*>(context->GetEngine()->GetSystemPreferences()->FindChild("Transpose"));
    ASSERT_NE(transpose, nullptr);

    // Master coarse tuning two semitones up, for every device.
    keyboard->HandleIncomingMessage(
        keyboard.get(), MidiTesting::Message({0xF0, 0x7F, 0x7F, 0x04, 0x04, 0x00, 0x42, 0xF7}), 0);
    EXPECT_EQ(transpose->GetIntValue(), 2);
}

} // namespace ZqjMidiPortTests
