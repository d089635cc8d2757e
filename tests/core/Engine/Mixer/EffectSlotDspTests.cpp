/*
 * Drives an effect slot's per-block state machine through delay clearing, init, dry-to-wet fade,
 * on, wet-to-dry fade and off, using a test algorithm that doubles its input. The fixture replaces
 * the algorithm manager singleton and registers three doublers with different work memory needs.
 * It then plays the model's side by stamping requests into a control block that each Run hands to
 * Process. Tests check how many blocks each phase takes, which algorithm index has a DSP, and when
 * the slot acknowledges the change count. They also cover hard bypass, the parameter copy and an
 * out-of-range request.
 */
#include "Engine/Mixer/EffectSlotDsp.h"

#include "Parameter/Descriptors/Effect/EffectAlgorithmBase.h"
#include "Parameter/Descriptors/Effect/EffectAlgorithmManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Corvane;

namespace
{

using State = EffectDspBlock::State;

/** Doubles its input, so that a fade shows between the dry and the wet signal. */
class DoublingDsp : public EffectDspBase
{
public:
    // Holds a reference to a counter owned by the algorithm, so the count survives each DSP object
    // built in slot memory.
    explicit DoublingDsp(int& initialisationCount)
        : initialisations(initialisationCount)
    {
    }

    // Ignores the slot block and writes twice the input on both channels for every frame. With the
    // constant 0.5 input, a fully wet output is 1.0.
    void ProcessBlock(EffectDspBlock&, const StereoBlock& input, StereoBlock& output) override
    {
        for (int32_t frame = 0; frame < StereoBlock::numFrames; ++frame)
            for (int32_t channel = 0; channel < 2; ++channel)
                output.frames[frame][channel] = 2.0f * input.frames[frame][channel];
    }

    // Counting calls lets tests see on which block the slot runs its init step.
    void Initialise(EffectDspBlock&) override { ++initialisations; }

    int& initialisations;
};

/** A doubling algorithm that needs the given delay memory. */
class DoublingAlgorithm : public EffectAlgorithmBase
{
public:
    // The id byte keeps the three registered doublers apart; the rest of the id is the same for
    // all of them.
    DoublingAlgorithm(uint8_t idByte, int32_t delaySamples)
        : EffectAlgorithmBase("Doubler", IdBytes{'Z', 'e', 'l', 'm', 0, 0, 0, 0, 0, 8, 0, 0, idByte})
        , delay(delaySamples)
    {
    }

    // Built with placement new in memory the slot hands in, so the slot, not this class, owns that
    // storage.
    EffectDspBase* ConstructDsp(void* memory) override { return new (memory) DoublingDsp(initialisations); }
    // The slot takes this as the delay memory to clear before init, and compares it against its
    // work area.
    int32_t GetRequiredWorkMemory() const override { return delay; }

    int32_t delay;
    int initialisations = 0;
};

// Indexes as registered: entry 0 is Off and the doublers follow in the order the fixture adds
// them, so doublers[i] has index i + 1.
constexpr int32_t noDelay = 1;
constexpr int32_t delay10000 = 2;
constexpr int32_t tooLarge = 3;

/** A slot taken by an insert effect, with "Off" and three doublers (no delay memory, 10000 samples,
    one sample more than the slot has) registered; the input is a constant 0.5.
*/
class EffectSlotDspTest : public ::testing::Test
{
protected:
    EffectSlotDspTest()
    {
        // The singleton is deleted and fetched again, so each test registers its doublers into a
        // new manager rather than one an earlier test filled.
        delete EffectAlgorithmManager::GetInstance();
        EffectAlgorithmManager& algorithms = *EffectAlgorithmManager::GetInstance();
        // The third size is one float more than the work area, which makes that doubler too large
        // for the slot.
        for (const int32_t delay : {0, 10000, static_cast<int32_t>(EffectDspBlock::workAreaFloats) + 1})
        {
            auto algorithm =
                std::make_unique<DoublingAlgorithm>(static_cast<uint8_t>(doublers.size() + 1), delay);
            doublers.push_back(algorithm.get());
            algorithms.RegisterAlgorithm(std::move(algorithm));
        }
        for (auto& frame : input.frames)
            frame[0] = frame[1] = 0.5f;
        // The slot is built only after the algorithms are registered. It starts on Off, with a
        // rack id applied so that it is not in hard bypass.
        slot = std::make_unique<EffectDspBlock>(4);
        control.SetAlgorithm(0);
        control.rackId = 3;
        slot->ApplyControlHeader(control);
    }

    ~EffectSlotDspTest() override
    {
        // The slot goes before the manager whose algorithms it points into.
        slot.reset();
        delete EffectAlgorithmManager::GetInstance();
    }

    /** The model's side: a new request or a running change, counted and stamped. */
    void Request(int32_t algorithm, bool running)
    {
        control.SetAlgorithm(algorithm);
        // changeCount moves only when running flips, not when only the algorithm changes.
        // blockNumber moves on every request, which is what makes the slot copy the control again.
        if (control.running != (running ? 1 : 0))
            ++control.changeCount;
        control.running = running ? 1 : 0;
        ++control.blockNumber;
    }

    State Run()
    {
        // One audio block: the fixture's control and constant input go in, and the state is read
        // after processing.
        slot->Process(nullptr, control, input, output);
        return slot->GetState();
    }

    /** Runs blocks until the state changes; returns how many ran, the one that left included. */
    int32_t RunWhile(State state)
    {
        int32_t blocks = 1;
        // The cap of 1000 blocks ends the loop if the state never changes, so a failing test still
        // finishes.
        while (blocks < 1000 && Run() == state)
            ++blocks;
        return blocks;
    }

    std::vector<DoublingAlgorithm*> doublers;
    std::unique_ptr<EffectDspBlock> slot;
    EffectSlotControlBlock control;
    StereoBlock input{};
    StereoBlock output{};
};

} // namespace

TEST_F(EffectSlotDspTest, ATenThousandSampleDelayIsClearedInFiveBlocksThenInitialisedOnce)
{
    // Filling with 9.0 shows exactly which floats the clearing zeroed.
    std::fill(slot->work, slot->work + EffectDspBlock::workAreaFloats, 9.0f);
    Request(delay10000, true);

    struct Step
    {
        State state;
        int32_t cleared;
        int initialisations;
    };
    // 2048 floats are cleared per block, so 10000 takes four full blocks and a partial fifth that
    // reports init. Initialise is only called on the sixth block, which also starts the fade.
    const Step steps[] = {
        {State::clearDelay, 2048, 0}, {State::clearDelay, 4096, 0}, {State::clearDelay, 6144, 0},
        {State::clearDelay, 8192, 0}, {State::init, 10000, 0},      {State::dryToWet, 10000, 1},
        {State::dryToWet, 10000, 1},
    };
    int32_t block = 0;
    for (const Step& step : steps)
    {
        SCOPED_TRACE("block " + std::to_string(++block));
        EXPECT_EQ(Run(), step.state);
        const float* work = slot->work;
        // Counting zeros and probing both sides of the boundary shows that the cleared floats are
        // a prefix of the work area.
        EXPECT_EQ(std::count(work, work + EffectDspBlock::workAreaFloats, 0.0f), step.cleared);
        EXPECT_EQ(work[step.cleared - 1], 0.0f);
        EXPECT_EQ(work[step.cleared], 9.0f);
        EXPECT_EQ(doublers[1]->initialisations, step.initialisations);
        if (step.state != State::dryToWet)
        {
            EXPECT_EQ(std::memcmp(&output, &input, sizeof(StereoBlock)), 0) << "dry until the fade";
        }
    }
}

TEST_F(EffectSlotDspTest, ARequestChangedWhileClearingResetsAfterTheClearing)
{
    Request(delay10000, true);
    // One clearing block runs for the first request before the second arrives.
    Run();
    Request(noDelay, true);
    EXPECT_EQ(RunWhile(State::clearDelay), 4) << "five clearing blocks in all";
    EXPECT_EQ(slot->GetState(), State::init) << "clearing completes before the control is read";
    EXPECT_EQ(Run(), State::off) << "nothing was heard, so no fade";
    EXPECT_EQ(doublers[1]->initialisations, 0);

    EXPECT_EQ(Run(), State::dryToWet) << "the new request is selected and initialised at once";
    EXPECT_EQ(doublers[0]->initialisations, 1);
    // Only the newly selected algorithm has a DSP. The one whose memory was cleared never got one.
    EXPECT_NE(slot->GetDspFor(noDelay), nullptr);
    EXPECT_EQ(slot->GetDspFor(delay10000), nullptr);
}

TEST_F(EffectSlotDspTest, FadesEndOnTheirLevelsAndTheSlotAcknowledgesOnlyOnceSettled)
{
    Request(noDelay, true);
    EXPECT_EQ(Run(), State::dryToWet);
    // The first fade block does not yet acknowledge the change.
    EXPECT_NE(slot->acknowledgedChangeCount, control.changeCount);

    // The DSP hears the input faded in, and its output is crossfaded with the dry input: between
    // dry (0.5) and wet (1.0) but for a dip while the level is low.
    int32_t fadeBlocks = 0;
    while (Run() == State::dryToWet)
    {
        ++fadeBlocks;
        EXPECT_GT(output.frames[63][0], 0.4f);
        EXPECT_LT(output.frames[63][0], 1.0f);
        EXPECT_NE(slot->acknowledgedChangeCount, control.changeCount);
    }
    // fadeBlocks misses the first fade block, which ran before the loop, hence the + 1. 55 blocks
    // of 64 frames end at frame 3520.
    EXPECT_EQ(fadeBlocks + 1, 55) << "the level passes 0.999999 at frame 3520";
    EXPECT_EQ(slot->GetState(), State::on);
    // The level is set to exactly 1.0 at the end, not left at the threshold.
    EXPECT_EQ(slot->crossfadeLevel, 1.0);
    EXPECT_EQ(slot->acknowledgedChangeCount, control.changeCount);
    Run();
    // Fully wet is 2 × 0.5.
    EXPECT_EQ(output.frames[0][0], 1.0f);
    EXPECT_EQ(slot->outputPeak[1], 1.0f);
    EXPECT_EQ(slot->inputPeak[0], 0.5f);

    Request(noDelay, false);
    // The count includes the block that leaves the fade: 56 blocks of 64 frames end at frame 3584,
    // past 3530.
    EXPECT_EQ(RunWhile(State::wetToDry), 56) << "the level passes 0.000001 at frame 3530";
    EXPECT_EQ(slot->GetState(), State::off);
    EXPECT_EQ(slot->acknowledgedChangeCount, control.changeCount);
    Run();
    EXPECT_EQ(std::memcmp(&output, &input, sizeof(StereoBlock)), 0);
}

TEST_F(EffectSlotDspTest, DisablingDuringTheFadeInFadesOutFromTheLevelReached)
{
    Request(noDelay, true);
    // Eleven blocks, 704 frames, stop the fade in the middle range that the asserts check.
    for (int32_t block = 0; block < 11; ++block)
        Run();
    const double reached = slot->crossfadeLevel;
    ASSERT_GT(reached, 0.5);
    ASSERT_LT(reached, 0.99);

    Request(noDelay, false);
    EXPECT_EQ(Run(), State::wetToDry);
    // The fade out starts from the level reached, not from 1.0, so it ends in fewer blocks than a
    // full fade.
    EXPECT_LT(slot->crossfadeLevel, reached);
    EXPECT_LT(RunWhile(State::wetToDry), 56);
    EXPECT_EQ(slot->GetState(), State::off);
}

TEST_F(EffectSlotDspTest, AChangedRequestFadesTheOldAlgorithmOutBeforeTheNewOneStarts)
{
    Request(noDelay, true);
    // Let the fade in finish so the slot is on.
    RunWhile(State::dryToWet);
    // A different algorithm with running unchanged, so changeCount stays and the old algorithm has
    // to fade out first.
    Request(delay10000, true);
    EXPECT_EQ(Run(), State::wetToDry);
    EXPECT_EQ(RunWhile(State::wetToDry), 55) << "56 blocks in all";
    EXPECT_EQ(slot->GetState(), State::off);
    // The old DSP is gone once the slot is off.
    EXPECT_EQ(slot->GetDspFor(noDelay), nullptr);
    // Only then does the new algorithm begin clearing its delay memory.
    EXPECT_EQ(Run(), State::clearDelay);
}

TEST_F(EffectSlotDspTest, HardBypassPassesTheInputBitExactEvenWithoutInput)
{
    Request(noDelay, true);
    Run();
    // noRack puts the slot in hard bypass. The header has to be applied again for the change to be
    // seen.
    control.rackId = EffectSlotControlBlock::noRack;
    slot->ApplyControlHeader(control);
    slot->hasInput = 0;

    // NaN, negative zero, a denormal and infinity are values that a float comparison could fail to
    // match, so memcmp checks the bits.
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), -0.0f, 1e-42f,
                         std::numeric_limits<float>::infinity(), -3.5f};
    for (int32_t frame = 0; frame < StereoBlock::numFrames; ++frame)
        for (int32_t channel = 0; channel < 2; ++channel)
            input.frames[frame][channel] = odd[(2 * frame + channel) % 5];
    for (int32_t block = 0; block < 3; ++block)
    {
        EXPECT_EQ(Run(), State::dryToWet) << "the state waits";
        EXPECT_EQ(std::memcmp(&output, &input, sizeof(StereoBlock)), 0);
    }
    EXPECT_EQ(slot->inputPeak[0], 0.0f) << "meters stay as the header left them";
    EXPECT_NE(slot->acknowledgedChangeCount, control.changeCount);

    // Out of bypass, the slot without input reads silence.
    control.rackId = 3;
    slot->ApplyControlHeader(control);
    Run();
    for (const auto& frame : output.frames)
        EXPECT_EQ(frame[0], 0.0f);
}

TEST_F(EffectSlotDspTest, AnAlgorithmTooLargeForTheSlotRunsOffWhileReportingTheRequest)
{
    Request(tooLarge, true);
    EXPECT_EQ(Run(), State::dryToWet) << "Off clears no delay memory";
    // The slot reports the requested index while its algorithm pointer is Off's entry.
    EXPECT_EQ(slot->dspAlgorithmIndex, tooLarge);
    EXPECT_EQ(slot->algorithm, EffectAlgorithmManager::GetInstance()->GetEntry(0).algorithm.get());
    EXPECT_EQ(slot->GetDspFor(tooLarge), nullptr) << "the effect gets no DSP of another algorithm";
    EXPECT_EQ(doublers[2]->initialisations, 0);

    // The fade in is completed with Off in place of the doubler.
    RunWhile(State::dryToWet);
    EXPECT_EQ(slot->GetState(), State::on) << "and it does not retry while the request stands";
    EXPECT_EQ(slot->acknowledgedChangeCount, control.changeCount);
    EXPECT_EQ(Run(), State::on);
    EXPECT_EQ(std::memcmp(&output, &input, sizeof(StereoBlock)), 0);
}

TEST_F(EffectSlotDspTest, TheParametersAreCopiedOnlyWhenTheBlockNumberChanges)
{
    control.SetAlgorithm(noDelay);
    // The gains are written into the control's own params before the request stamps a new block
    // number.
    control.params->wetGain = 0.25f;
    control.params->dryGain = 0.75f;
    Request(noDelay, true);
    Run();
    ASSERT_NE(slot->control.params, nullptr);
    EXPECT_EQ(slot->control.algorithmIndex, noDelay);
    EXPECT_EQ(slot->control.params->wetGain, 0.25f);
    // The slot keeps its own copy, not the control's pointer.
    EXPECT_NE(slot->control.params, control.params);
    // The DSP starts from the gains copied in that block.
    EXPECT_EQ(slot->GetDspFor(noDelay)->initialWetGain, 0.25);
    EXPECT_EQ(slot->GetDspFor(noDelay)->initialDryGain, 0.75);

    control.params->wetGain = 0.5f;
    Run();
    EXPECT_EQ(slot->control.params->wetGain, 0.25f) << "the same block number is applied once";
    ++control.blockNumber;
    Run();
    EXPECT_EQ(slot->control.params->wetGain, 0.5f);
    EXPECT_EQ(slot->control.blockNumber, control.blockNumber);
}

TEST_F(EffectSlotDspTest, ARequestOutsideTheListThrows)
{
    // Index 9 is past the four registered entries, and Process is expected to throw
    // std::out_of_range rather than hold it to the last entry.
    control.algorithmIndex = 9;
    control.running = 1;
    EXPECT_THROW(Run(), std::out_of_range);
}
