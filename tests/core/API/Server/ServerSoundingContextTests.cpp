#include "API/Server/Server.h"

#include "../../Bank/Program/VoiceModelTesting.h"
#include "../../Bank/Track/TrackTesting.h"
#include "Bank/Track/SoundingInstrumentTrackData.h"
#include "Bank/Voices/TimbreVoiceAllocator.h"
#include "Bank/Voices/VoicePool.h"
#include "ManualClock.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Corvane;
using TrackTesting::Midi;

namespace
{

/** Opens the server's choice of the context a patch's values are read in. */
class ContextServer : public Server
{
public:
    explicit ContextServer(EngineContext* context)
        : Server(context, "_zelm-synth._tcp")
    {
    }

    using Server::FindSoundingModulationContext;
};

/** A program with one patch of the sounding model, sounding on a track through a timbre voice
    allocator whose starts the test runs.
*/
class SoundingContextTest : public ::testing::Test, public TrackTesting::TrackFixture
{
protected:
    SoundingContextTest()
        : limits(4, 8)
        , installedClock(clock)
        , programTrack(engine.GetContextPointer())
        , pool(engine.GetContextPointer(), 32)
        , server(engine.GetContextPointer())
    {
        VoiceModelTesting::QuietCost(engine.GetContext());
        pool.SetMaxVoicesToStart(8);
        program = VoiceModelTesting::MakeSoundingProgram(engine.GetContextPointer(), &programTrack,
                                                         models.model, 1, &pool);
        auto made = std::make_unique<TimbreVoiceAllocator>(engine.GetContextPointer());
        allocator = made.get();
        data = &Install(std::make_unique<SoundingInstrumentTrackData>(*track, program, std::move(made), 1));
    }

    // The sound holds the program, which sits below the program track: the sound goes first.
    ~SoundingContextTest() override { RemoveTrack(); }

    ProgramPatchBase& Patch() { return *program->GetPatches().GetEntry(0)->GetPatch(); }

    void Press(uint8_t note)
    {
        data->HandleMidiMessage({}, Midi({0x90, note, 100}));
        while (pool.GetStartQueueSize() > 0 && pool.StartQueuedVoices(UINT64_MAX) > 0)
        {
        }
    }

    Server::SoundingContext Context() { return server.FindSoundingModulationContext(performance, &Patch()); }

    VoiceModelTesting::ScopedSoundingModel models;
    PatchTesting::ScopedPatchLimits limits;
    EngineTesting::ManualClock clock;
    EngineTesting::InstalledClock installedClock;
    EngineTesting::ManualCycleCounter cycles;
    PatchTesting::TestProgramTrack programTrack;
    VoicePool pool;
    ContextServer server;
    std::shared_ptr<Program> program;
    SoundingInstrumentTrackData* data = nullptr;
    TimbreVoiceAllocator* allocator = nullptr;
};

} // namespace

TEST_F(SoundingContextTest, APatchIsReadInItsSoundingVoicesVectorAtItsLaneElseInTheProgramsSound)
{
    ASSERT_EQ(program->GetSoundingData(), data);
    Server::SoundingContext context = Context();
    EXPECT_EQ(context.data, data->GetChannelValues()) << "no voice sounds yet";
    EXPECT_EQ(context.lane, 0);

    // Two notes, so the newest voice sits in a lane other than the first of its vector.
    Press(60);
    Press(62);
    ProgramVoice* voice = allocator->FindSoundingVoice(Patch(), false);
    ASSERT_NE(voice, nullptr);
    ASSERT_TRUE(voice->HasStarted());
    context = Context();
    EXPECT_EQ(context.data, voice->GetVoiceVector());
    EXPECT_EQ(context.lane, voice->GetLane());

    allocator->QuickReleaseAllVoices();
    EXPECT_EQ(Context().data, data->GetChannelValues()) << "cut voices are no longer read";
}
