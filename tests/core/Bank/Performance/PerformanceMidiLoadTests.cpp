#include "Bank/Performance/Performance.h"

#include "../Program/VoiceModelTesting.h"
#include "Bank/ModelServices.h"
#include "Bank/Performance/ZqjTransitionManager.h"
#include "Bank/Track/InstrumentTrack.h"
#include "Bank/Voices/TimbreVoiceAllocatorList.h"
#include "Bank/Voices/VoicePool.h"
#include "Engine/Cost/SubrateEventProcessor.h"
#include "Engine/Engine.h"
#include "Engine/EngineCallQueue.h"
#include "Engine/EngineContext.h"
#include "LoopbackMidiDeviceType.h"
#include "MIDI/Devices/MidiDeviceGroup.h"
#include "ModelTesting.h"
#include "ObjectValueTesting.h"
#include "RootAudioDriver.h"
#include "TestSystemCost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

// A namespace of its own: the test sources are compiled in batches.
namespace PerformanceMidiLoadTests
{

using namespace Corvane;

/** What is left once every key is up, read on the engine thread. */
struct Leftovers
{
    int32_t voices = 0;
    size_t heldNotes = 0;
    int32_t waitingNotes = 0;
    /** The tracks' notes not yet released. */
    int32_t notes = 0;

    bool IsSilent() const { return voices == 0 && heldNotes == 0 && waitingNotes == 0 && notes == 0; }

    std::string Describe() const
    {
        return std::to_string(heldNotes) + " held-note entries, " + std::to_string(notes) + " notes, " +
               std::to_string(voices) + " voices";
    }
};

/** How a keyboard plays: a run of note events over a range of keys, with at most so many keys down. */
struct Playing
{
    const char* name;
    int32_t events;
    int32_t keys;
    int32_t mostDown;
    bool strikeKeysDownAgain;
    /** Between two events; 0 plays them as fast as the input takes them. */
    std::chrono::microseconds pause;
};

/** A real root whose audio driver runs blocks as fast as they come, with a performance of four
    instrument tracks whose voices end as soon as they are released, played by a keyboard on a
    loopback input of "Internal MIDI".
*/
class PerformanceMidiLoadTest : public ::testing::Test
{
protected:
    static constexpr int32_t numTracks = 4;
    static constexpr uint8_t lowestKey = 48;
    static constexpr uint8_t modulationWheel = 1;

    PerformanceMidiLoadTest()
    {
        models.model.finishWhenReleased = true;
        context = std::make_unique<EngineContext>(0, "", 0, 0, 0.0, 0, false, false);
        // Budgets with room for every sound, whatever the machine's clock.
        context->SetSystemCost(&cost);
        type.SetPorts({"Keyboard"}, {});
        type.RefreshDeviceLists();
        keyboard = type.OpenInputDevice(context.get(), "Keyboard");
        context->GetEngine()->GetInternalMidiGroup().AddInput(keyboard.get());

        root = std::make_unique<ModelTesting::TestRoot>(context.get());
        performance = std::make_unique<Performance>(context.get());
        root->AddChild(performance.get());
        TrackList& tracks = performance->GetTrackList();
        tracks.CreateChild(-1, numTracks, ServerObject::directChangeMode);
        for (int32_t i = 0; i < numTracks; ++i)
        {
            ObjectTesting::Set(tracks.GetEntry(i)->GetTypeParameter(), DynamicTrack::instrumentType);
            auto& track = dynamic_cast<InstrumentTrack&>(*tracks.GetEntry(i)->GetTrack());
            VoiceModelTesting::AddSoundingPatches(track.GetContainer().GetProgram(), models.model);
        }
    }

    ~PerformanceMidiLoadTest() override
    {
        driver.reset();
        ZqjTransitionManagerOf(context.get())->Shutdown();
        context->GetEngine()->GetInternalMidiGroup().RemoveInput(keyboard.get());
        {
            // As the performance pool does: edits the engine posted for the tracks may still be
            // queued, and the edit thread looks their objects up under this lock.
            ObjectTree::EditLock editLock(*context);
            root->RemoveChildren(root->IndexOfChild(performance.get()), 1, false);
            performance.reset();
        }
        root.reset();
        context.reset();
    }

    /** Starts the driver and waits until the performance sounds on every track. */
    void Start()
    {
        driver = std::make_unique<EngineTesting::RootAudioDriver>(*context);
        driver->Start();
        performance->NotifyLoadStatus(PoolObject::Loaded);
        ZqjTransitionManagerOf(context.get())->SelectPerformance(performance.get());
        ASSERT_TRUE(ModelTesting::WaitUntil([this] { return AllTracksSound(); }));
    }

    bool AllTracksSound()
    {
        bool sounding = true;
        context->GetEngineCallQueue()->CallOnEngineThread(
            [&]
            {
                TrackList& tracks = performance->GetTrackList();
                for (int32_t i = 0; i < tracks.GetNumChildren(); ++i)
                    sounding = sounding && tracks.GetEntry(i)->GetTrack()->IsActiveInEngine();
            });
        return sounding;
    }

    /** The keyboard's driver delivers the message. */
    void Deliver(uint8_t status, uint8_t key, uint8_t velocity)
    {
        type.Deliver("Keyboard", MidiTesting::Message({status, key, velocity}));
    }

    /** Plays the run, then lets go of every key still down. */
    void Play(const Playing& playing)
    {
        std::mt19937 random(20240611);
        const auto anyKey = [&]
        { return static_cast<int32_t>(random() % static_cast<uint32_t>(playing.keys)); };
        std::vector<int32_t> down;
        for (int32_t event = 0; event < playing.events; ++event)
        {
            const bool press =
                down.empty() || (static_cast<int32_t>(down.size()) < playing.mostDown && random() % 2 == 0);
            if (press)
            {
                int32_t key = anyKey();
                while (!playing.strikeKeysDownAgain && std::find(down.begin(), down.end(), key) != down.end())
                    key = anyKey();
                down.push_back(key);
                Deliver(0x90, static_cast<uint8_t>(lowestKey + key),
                        static_cast<uint8_t>(1 + random() % 127));
            }
            else
            {
                const auto released = down.begin() + static_cast<std::ptrdiff_t>(random() % down.size());
                Deliver(0x80, static_cast<uint8_t>(lowestKey + *released), 64);
                down.erase(released);
            }
            if (playing.pause.count() > 0)
                std::this_thread::sleep_for(playing.pause);
        }
        for (const int32_t key : down)
            Deliver(0x80, static_cast<uint8_t>(lowestKey + key), 64);
    }

    Leftovers Read()
    {
        Leftovers left;
        context->GetEngineCallQueue()->CallOnEngineThread(
            [&]
            {
                auto& pool = dynamic_cast<VoicePool&>(*context->GetEngineVoicePool());
                left.voices =
                    pool.CountVoices(VoicePool::Usage::inUse) + pool.CountVoices(VoicePool::Usage::finishing);
                left.heldNotes = performance->GetMidiRouter().GetHeldNotes().GetSize();
                left.waitingNotes = dynamic_cast<TimbreVoiceAllocatorList&>(*context->GetVoiceAllocatorList())
                                        .GetPendingNoteOns();
                left.notes = performance->GetNoteCount(false);
            });
        return left;
    }

    /** The modulation wheel's position in the performance's channel values, read on the engine thread. */
    uint8_t ReadModulationWheel()
    {
        uint8_t value = 0;
        context->GetEngineCallQueue()->CallOnEngineThread(
            [&] { value = performance->GetLiveChannelValues().controllers[modulationWheel].value; });
        return value;
    }

    /** Waits until everything the keyboard sent so far was handled, then until the voices that were
        released are gone: a modulation wheel position sent last arrives after everything before it.
    */
    Leftovers Settle(uint8_t marker)
    {
        Deliver(0xB0, modulationWheel, marker);
        EXPECT_TRUE(ModelTesting::WaitUntil([&] { return ReadModulationWheel() == marker; }));
        Leftovers left = Read();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (left.voices != left.notes && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::yield();
            left = Read();
        }
        return left;
    }

    /** Waits, generously, for the voices to end, the entries to go and the waiting notes to start. */
    Leftovers WaitForSilence()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        Leftovers left = Read();
        while (!left.IsSilent() && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::yield();
            left = Read();
        }
        return left;
    }

    // The model and the limits outlive the root; the devices too, whose groups let them go as the
    // root's engine stops.
    VoiceModelTesting::ScopedSoundingModel models;
    PatchTesting::ScopedPatchLimits limits{4, 8};
    MidiTesting::LoopbackMidiDeviceType type;
    std::shared_ptr<MidiInputDevice> keyboard;
    EngineTesting::TestSystemCost cost{1000000, 1000000, 1000000, 1000000};
    std::unique_ptr<EngineContext> context;
    std::unique_ptr<ModelTesting::TestRoot> root;
    std::unique_ptr<Performance> performance;
    std::unique_ptr<EngineTesting::RootAudioDriver> driver;
};

TEST_F(PerformanceMidiLoadTest, AHeldKeyLeavesOneEntryPerTrackAndItsReleaseEndsEveryVoice)
{
    Start();
    Deliver(0x90, 60, 100);
    ASSERT_TRUE(ModelTesting::WaitUntil([this] { return Read().voices == numTracks; }));
    EXPECT_EQ(Read().heldNotes, static_cast<size_t>(numTracks));
    Deliver(0x80, 60, 64);
    const Leftovers left = WaitForSilence();
    EXPECT_EQ(left.voices, 0);
    EXPECT_EQ(left.heldNotes, 0u);
}

TEST_F(PerformanceMidiLoadTest, AfterManyOverlappingNotesNothingSoundsNothingIsHeldAndNothingWaits)
{
    Start();
    using std::chrono::microseconds;
    const Playing runs[] = {
        {"as fast as the input takes them, keys struck again while down", 3000, 24, 16, true,
         microseconds(0)},
        {"as fast as the input takes them, no key struck twice", 3000, 24, 16, false, microseconds(0)},
        {"one event a millisecond, at most 8 keys down", 1000, 24, 8, true, microseconds(1000)},
    };
    for (const Playing& playing : runs)
    {
        SCOPED_TRACE(playing.name);
        Play(playing);
        const Leftovers left = WaitForSilence();
        EXPECT_EQ(left.voices, 0);
        EXPECT_EQ(left.heldNotes, 0u);
        EXPECT_EQ(left.waitingNotes, 0);
    }
}

/** A keyboard's burst of more messages than the MIDI queue holds: under the damper, keys struck (the
    first of them twice) and the aftertouch the playing sends fill the queue; the releases of the keys,
    an all-notes-off for the keys on the second channel and the damper's release come after. Each key
    is released once, so only the first key's second strike stays held.
*/
std::vector<MidiMessage> BurstBeyondTheQueue(uint8_t lowestKey)
{
    std::vector<MidiMessage> burst;
    const auto add = [&burst](std::vector<uint8_t> bytes) { burst.push_back(MidiTesting::Message(bytes)); };
    const auto key = [lowestKey](int32_t offset) { return static_cast<uint8_t>(lowestKey + offset); };
    add({0xB0, 64, 127});
    for (int32_t offset = 0; offset < 8; ++offset)
        add({0x90, key(offset), 100});
    add({0x90, key(0), 90});
    for (int32_t offset = 12; offset < 16; ++offset)
        add({0x91, key(offset), 100});
    while (burst.size() < static_cast<size_t>(SubrateEventProcessor::numQueueSlots - 1))
        add({0xD0, static_cast<uint8_t>(burst.size() & 0x7F)});
    for (int32_t offset = 0; offset < 7; ++offset)
        add({0x80, key(offset), 64});
    add({0x90, key(7), 0});
    add({0xB1, 123, 0});
    add({0xB0, 64, 0});
    return burst;
}

TEST_F(PerformanceMidiLoadTest, ReleasesThatArriveWhileTheBlocksAreHeldBackEndTheirNotes)
{
    // Held back far longer than a message waits for room: every message beyond the queue finds it
    // full. On a plain thread it waits that long first; on the audio side it cannot wait.
    Start();
    const std::vector<MidiMessage> burst = BurstBeyondTheQueue(lowestKey);
    const auto play = [this, &burst]
    {
        for (const MidiMessage& message : burst)
            type.Deliver("Keyboard", message);
    };
    const struct
    {
        const char* name;
        bool onTheAudioSide;
    } cases[] = {
        {"plainThread", false},
        {"audioThread", true},
    };
    uint8_t marker = 100;
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        if (row.onTheAudioSide)
            driver->HoldBlocks(play);
        else
        {
            driver->HoldBlocks();
            play();
        }
        driver->ResumeBlocks();

        const Leftovers left = Settle(++marker);
        RecordProperty(row.name, left.Describe());
        EXPECT_EQ(left.heldNotes, static_cast<size_t>(numTracks)) << left.Describe();
        EXPECT_EQ(left.notes, numTracks) << left.Describe();
        EXPECT_EQ(left.voices, numTracks) << left.Describe();

        // Everything ends before the next burst, whatever this one left.
        Deliver(0xB0, 123, 0);
        Deliver(0xB1, 123, 0);
        Deliver(0xB0, 64, 0);
        EXPECT_TRUE(WaitForSilence().IsSilent());
    }
}

} // namespace PerformanceMidiLoadTests
