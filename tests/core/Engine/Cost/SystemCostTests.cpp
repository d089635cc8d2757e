#include "Engine/Cost/SystemCost.h"

#include "Engine/Cost/VoiceStealer.h"
#include "Engine/EngineContext.h"
#include "Engine/Ports/ZqjManager.h"
#include "Engine/Threads/AudioThreadManager.h"
#include "EngineStyleThread.h"
#include "NoTrackZqjManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

using namespace Corvane;

namespace
{

// Cycles per block of the processors the budgets are given for: the clock in MHz times 1333.33.
constexpr int32_t cyclesAt1200MHz = 1600000;
constexpr int32_t cyclesAt1800MHz = 2400000;
constexpr int32_t cpuModeOne = 1;
constexpr int32_t otherMode = 0;

/** The voice pool: records what it is asked to steal. */
class RecordingStealer : public VoiceStealer
{
public:
    int32_t StealVoices(int32_t amount) override
    {
        steals.push_back(amount);
        return 1;
    }
    int32_t StealVoicesForCost(int32_t amount) override
    {
        stealsForCost.push_back(amount);
        return 1;
    }
    int32_t GetQueuedStartCost(int32_t count) override
    {
        askedStarts = count;
        return queuedStartCost;
    }
    int32_t GetStartsPerBlock() override { return startsPerBlock; }
    int32_t TakeStolenWhileSounding() override { return std::exchange(stolenWhileSounding, 0); }

    std::vector<int32_t> steals;
    std::vector<int32_t> stealsForCost;
    int32_t queuedStartCost = 0;
    int32_t askedStarts = 0;
    int32_t startsPerBlock = 2;
    int32_t stolenWhileSounding = 0;
};

/** A system cost at a processor, with the recording voice pool installed. */
struct CostAt
{
    CostAt(int32_t cycles, int32_t mode, EngineContext* context = nullptr)
        : cost(context, cycles, mode)
    {
        cost.SetVoiceStealer(&stealer);
    }

    RecordingStealer stealer;
    SystemCost cost;
};

} // namespace

TEST(SystemCostTest, BudgetsFollowTheProcessorInSingleOrDoublePrecisionAsTabled)
{
    // A factor marked f in the table is single precision, with the product formed in it: 0.65f,
    // 0.82f and 0.79999995f are not their decimal values, so those budgets differ by one from what
    // the decimal factor gives. In the CPU mode 1 the synthesis budget truncates twice.
    const struct
    {
        const char* processor;
        int32_t cycles;
        int32_t mode;
        int32_t fixedSynthesis;
        int32_t fixedMixer;
        int32_t voice;
        int32_t reactiveThreshold;
    } cases[] = {
        {"1200 MHz, mode 1", cyclesAt1200MHz, cpuModeOne, 640000, 480000, 1200000, 1279999},
        {"1200 MHz, other mode", cyclesAt1200MHz, otherMode, 1039999, 1312000, 4400000, 1312000},
        {"1800 MHz, mode 1", cyclesAt1800MHz, cpuModeOne, 960000, 720000, 1800000, 1919999},
        {"1800 MHz, other mode", cyclesAt1800MHz, otherMode, 1560000, 1967999, 6600000, 1968000},
        {"1800 MHz, mode 2 as any other", cyclesAt1800MHz, 2, 1560000, 1967999, 6600000, 1968000},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.processor);
        SystemCost cost(nullptr, row.cycles, row.mode);
        EXPECT_EQ(cost.GetFixedSynthesisBudget(), row.fixedSynthesis);
        EXPECT_EQ(cost.GetFixedMixerBudget(), row.fixedMixer);
        EXPECT_EQ(cost.GetVoiceBudget(), row.voice);
        EXPECT_EQ(cost.GetReactiveThreshold(), row.reactiveThreshold);

        cost.ResetBudgets();
        EXPECT_EQ(cost.GetFixedSynthesisBudget(), row.fixedSynthesis);
        EXPECT_EQ(cost.GetReactiveThreshold(), row.reactiveThreshold);
    }
}

TEST(SystemCostTest, LongOverloadStealsOnceAtTheEighthUpdateUnlessTheHeadroomIsAmple)
{
    // The callback thread's cycles equal the load, so the reactive step sees no excess; the load stays
    // above a full block, so the overload count grows by one per update.
    const int32_t callbackCycles = static_cast<int32_t>(static_cast<float>(cyclesAt1200MHz) * 1.2f);
    const struct
    {
        float headroom;
        std::vector<int32_t> expectedSteals;
        int32_t emergencyCooldown;
    } cases[] = {{3.0f, {10000}, 2}, {3.9f, {}, 0}};
    for (const auto& row : cases)
    {
        SCOPED_TRACE("headroom " + std::to_string(row.headroom));
        CostAt at(cyclesAt1200MHz, cpuModeOne);
        for (int32_t update = 1; update <= 7; ++update)
            at.cost.Update(1.2f, row.headroom, static_cast<uint32_t>(callbackCycles));
        EXPECT_TRUE(at.stealer.steals.empty()) << "no steal in the first seven updates";
        EXPECT_EQ(at.cost.GetOverloadCount(), 7);

        at.cost.Update(1.2f, row.headroom, static_cast<uint32_t>(callbackCycles));
        EXPECT_EQ(at.stealer.steals, row.expectedSteals);
        EXPECT_EQ(at.cost.GetEmergencyCooldown(), row.emergencyCooldown);
        EXPECT_EQ(at.cost.GetProportionalCooldown(), 0);
    }
}

TEST(SystemCostTest, EmergencyCooldownHoldsTheNextStealForTwoUpdates)
{
    CostAt at(cyclesAt1200MHz, cpuModeOne);
    for (int32_t update = 1; update <= 11; ++update)
        at.cost.Update(1.2f, 3.0f, 1920000);
    // The eighth steals; the ninth and tenth count the cooldown down; the eleventh steals again.
    EXPECT_EQ(at.stealer.steals, (std::vector<int32_t>{10000, 10000}));
}

TEST(SystemCostTest, StealsAreClampedToTenThousandToThreeHundredThousandCycles)
{
    // One update at a headroom with no proportional or emergency steal: the reactive step steals
    // what the load exceeds the callback thread's cycles by beyond the threshold (1279999 here).
    const struct
    {
        const char* name;
        float load;
        uint32_t callbackCycles;
        int32_t expected;
    } cases[] = {
        {"5000 raised", 1.0f, 1600000 - 1279999 - 5000, 10000},
        {"20000 kept", 1.0f, 1600000 - 1279999 - 20000, 20000},
        {"500000 cut", 1.5f, 2400000 - 1279999 - 500000, 300000},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        CostAt at(cyclesAt1200MHz, cpuModeOne);
        at.cost.Update(row.load, 4.0f, row.callbackCycles);
        EXPECT_EQ(at.stealer.steals, std::vector<int32_t>{row.expected});
        EXPECT_EQ(at.cost.GetReactiveCooldown(), 4);
    }
}

TEST(SystemCostTest, LowHeadroomStealsAShareOfTheVoiceCostAndTheNextQueuedStarts)
{
    CostAt at(cyclesAt1200MHz, otherMode);
    at.stealer.queuedStartCost = 7000;
    at.stealer.startsPerBlock = 3;
    SystemCost::VoiceCost& voices = at.cost.GetVoiceCost();
    voices.inUse = 300000;
    voices.requested = 50000;
    voices.beingFreed = 30000;

    // Headroom 1.4 is half of the 2.8 at which the share starts: half of the 320000 sounding and
    // about to start, 160000, plus the next 2 x 3 queued starts.
    at.cost.Update(1.1f, 1.4f, 1760000);
    ASSERT_EQ(at.stealer.steals.size(), 1u);
    EXPECT_EQ(at.stealer.steals[0], 160000 + 7000);
    EXPECT_EQ(at.stealer.askedStarts, 6);
    EXPECT_EQ(at.cost.GetProportionalCooldown(), 2);

    // The cooldown holds the next two updates back.
    at.cost.Update(1.1f, 1.4f, 1760000);
    at.cost.Update(1.1f, 1.4f, 1760000);
    EXPECT_EQ(at.stealer.steals.size(), 1u);
    at.cost.Update(1.1f, 1.4f, 1760000);
    EXPECT_EQ(at.stealer.steals.size(), 2u);
}

TEST(SystemCostTest, LoadAverageIsTheMeanOfTheFirstFourUpdatesThenWeighsTheNewestAQuarter)
{
    CostAt at(cyclesAt1200MHz, cpuModeOne);
    at.cost.SetReactiveStealingEnabled(false);
    EXPECT_EQ(at.cost.GetLoadAverage(), 0u);
    const struct
    {
        float load;
        uint32_t callbackCycles;
        uint32_t loadAverage;
        uint32_t callbackAverage;
    } updates[] = {
        {0.25f, 100, 400000, 100}, // 400000
        {0.5f, 300, 600000, 200},  // 800000
        {0.75f, 500, 800000, 300}, // 1200000
        {1.0f, 700, 1000000, 400}, // 1600000: the mean of four
        {0.0f, 0, 750000, 300},    // (0 + 3 x 1000000) / 4
        {0.5f, 1201, 762500, 525}, // (800000 + 3 x 750000) / 4, and (1201 + 900) / 4 truncated
    };
    for (const auto& update : updates)
    {
        at.cost.Update(update.load, 4.0f, update.callbackCycles);
        EXPECT_EQ(at.cost.GetLoadAverage(), update.loadAverage);
        EXPECT_EQ(at.cost.GetCallbackCycleAverage(), update.callbackAverage);
    }
}

TEST(SystemCostTest, UpdateRaisesTheUsageMeterAndAddsTheVoicesStolenWhileSounding)
{
    CostAt at(cyclesAt1200MHz, cpuModeOne);
    std::atomic<int32_t> usage{500000};
    std::atomic<int32_t> stealing{2};
    at.cost.SetMeterCells(&usage, &stealing);

    at.stealer.stolenWhileSounding = 3;
    at.cost.Update(0.25f, 4.0f, 0); // an average of 400000 is below what the meter shows
    EXPECT_EQ(usage.load(), 500000);
    EXPECT_EQ(stealing.load(), 5);
    EXPECT_EQ(at.stealer.stolenWhileSounding, 0);

    at.cost.Update(0.5f, 4.0f, 0); // (400000 + 800000) / 2
    EXPECT_EQ(usage.load(), 600000);
    EXPECT_EQ(stealing.load(), 5);
}

TEST(SystemCostTest, ReactiveStealingDisabledStealsNothing)
{
    CostAt at(cyclesAt1200MHz, cpuModeOne);
    at.cost.SetReactiveStealingEnabled(false);
    for (int32_t update = 0; update < 10; ++update)
        at.cost.Update(1.5f, 1.0f, 0);
    EXPECT_TRUE(at.stealer.steals.empty());
    EXPECT_EQ(at.cost.GetOverloadCount(), 0);
}

//==============================================================================
TEST(SystemCostTest, ReservationsBeyondTheBudgetFailUnlessForcedOrUnlimited)
{
    // The mode 1's budgets at 1200 MHz: synthesis 640000, mixer 480000.
    const struct
    {
        const char* name;
        bool mixer;
        bool force;
        bool stealingEnabled;
        bool accepted;
    } cases[] = {
        {"synthesis", false, false, true, false},           {"synthesis forced", false, true, true, true},
        {"synthesis unlimited", false, false, false, true}, {"mixer", true, false, true, false},
        {"mixer forced", true, true, true, true},           {"mixer unlimited", true, false, false, true},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        CostAt at(cyclesAt1200MHz, cpuModeOne);
        at.cost.SetFixedCostStealingEnabled(row.stealingEnabled);
        const int32_t budget = row.mixer ? 480000 : 640000;
        bool over = false;
        const auto reserve = [&](int32_t amount)
        {
            return row.mixer ? at.cost.ReserveMixerCost(amount, row.force, over)
                             : at.cost.ReserveSynthesisCost(amount, row.force, over);
        };
        ASSERT_TRUE(reserve(budget - 1000));
        EXPECT_FALSE(over);

        EXPECT_EQ(reserve(1001), row.accepted);
        EXPECT_EQ(over, row.accepted);
        const int32_t reserved =
            row.mixer ? at.cost.GetFixedMixerReserved() : at.cost.GetFixedSynthesisReserved();
        EXPECT_EQ(reserved, row.accepted ? budget + 1 : budget - 1000);
    }
}

TEST(SystemCostTest, FiguresNeverGoBelowZero)
{
    CostAt at(cyclesAt1200MHz, cpuModeOne);
    bool over = false;
    ASSERT_TRUE(at.cost.ReserveSynthesisCost(1000, false, over));
    at.cost.AddPendingRelease({0, 500, 300});
    at.cost.CommitSynthesisCost(3000, true); // more than was reserved
    EXPECT_EQ(at.cost.GetFixedSynthesisReserved(), 0);
    EXPECT_EQ(at.cost.GetFixedSynthesisAllocated(), 3000);

    at.cost.ReleaseSynthesisCost(4000);
    EXPECT_EQ(at.cost.GetFixedSynthesisAllocated(), 0);
    EXPECT_EQ(at.cost.GetFixedSynthesisPendingRelease(), 0);

    at.cost.CancelMixerReservation(100);
    EXPECT_EQ(at.cost.GetFixedMixerReserved(), 0);
    EXPECT_EQ(at.cost.GetFixedMixerPendingRelease(), 200);
}

TEST(SystemCostTest, SynthesisReservationBeyondTheVoiceBudgetStealsTheExcess)
{
    // Voice budget 1200000 in the CPU mode 1 at 1200 MHz.
    CostAt at(cyclesAt1200MHz, cpuModeOne);
    SystemCost::VoiceCost& voices = at.cost.GetVoiceCost();
    voices.inUse = 1000000;
    voices.requested = 100000;
    voices.beingFreed = 50000;
    bool over = false;
    ASSERT_TRUE(at.cost.ReserveSynthesisCost(100000, false, over));
    EXPECT_TRUE(at.stealer.stealsForCost.empty());
    EXPECT_FALSE(over);

    // 1000000 + 100000 - 50000 + 100000 reserved + 100000 more is 50000 beyond the voice budget.
    ASSERT_TRUE(at.cost.ReserveSynthesisCost(100000, false, over));
    EXPECT_EQ(at.stealer.stealsForCost, std::vector<int32_t>{50000});
    EXPECT_TRUE(over);

    // The mixer steals no voices.
    over = false;
    ASSERT_TRUE(at.cost.ReserveMixerCost(100000, false, over));
    EXPECT_EQ(at.stealer.stealsForCost.size(), 1u);
    EXPECT_FALSE(over);
}

namespace
{
/** Held sounds that give back a fixed cost each when asked to end, through the system cost. */
class HeldSounds : public EngineTesting::NoTrackZqjManager
{
public:
    explicit HeldSounds(SystemCost& systemCost)
        : cost(systemCost)
    {
    }

    void ReleaseHeldFixedCosts(int32_t synthesis, int32_t mixer) override
    {
        asked.push_back({synthesis, mixer});
        CostRecord freed;
        while (!held.empty() && (freed.synthesisCost < synthesis || freed.mixerCost < mixer))
        {
            freed += held.back();
            held.pop_back();
        }
        cost.AddPendingRelease(freed);
    }

    SystemCost& cost;
    std::vector<CostRecord> held;
    std::vector<std::pair<int32_t, int32_t>> asked;
};
} // namespace

TEST(SystemCostTest, AReservationThatFindsTheBudgetShortEndsHeldSoundsFirst)
{
    auto context = ObjectTesting::MakeEngineContext();
    CostAt at(cyclesAt1200MHz, cpuModeOne, context.get());
    HeldSounds heldSounds(at.cost);
    context->SetZqjManager(&heldSounds);
    AudioThreadManager& threads = *context->GetAudioThreadManager();

    bool over = false;
    ASSERT_TRUE(at.cost.ReserveSynthesisCost(600000, false, over));
    at.cost.CommitSynthesisCost(600000, true);
    ASSERT_TRUE(at.cost.ReserveMixerCost(450000, false, over));
    at.cost.CommitMixerCost(450000, true);
    EXPECT_TRUE(heldSounds.asked.empty());
    EXPECT_TRUE(threads.IsThreadAssignmentRequested()) << "a synthesis reservation moves thread loads";

    // 60000 more is 20000 beyond the synthesis budget: one held sound of 30000 makes room.
    heldSounds.held = {{0, 30000, 0}, {0, 30000, 0}};
    EXPECT_TRUE(at.cost.ReserveSynthesisCost(60000, false, over));
    EXPECT_EQ(heldSounds.asked, (std::vector<std::pair<int32_t, int32_t>>{{20000, 0}}));
    EXPECT_EQ(heldSounds.held.size(), 1u);
    EXPECT_EQ(at.cost.GetFixedSynthesisPendingRelease(), 30000);

    // 40000 more on the mixer, 10000 beyond its budget, with nothing held that it could end.
    heldSounds.held.clear();
    EXPECT_FALSE(at.cost.ReserveMixerCost(40000, false, over));
    EXPECT_EQ(heldSounds.asked.back(), (std::pair<int32_t, int32_t>{0, 10000}));
    EXPECT_EQ(at.cost.GetFixedMixerReserved(), 0);

    // Releasing synthesis cost asks for the thread loads to be checked again; mixer cost does not.
    context->GetAudioThreadManager()->GetLoadBalancer().AssignPendingPatchCosts();
    ASSERT_FALSE(threads.IsThreadAssignmentRequested());
    at.cost.ReleaseMixerCost(450000);
    EXPECT_FALSE(threads.IsThreadAssignmentRequested());
    at.cost.ReleaseSynthesisCost(600000);
    EXPECT_TRUE(threads.IsThreadAssignmentRequested());
    EXPECT_EQ(at.cost.GetFixedSynthesisPendingRelease(), 0);

    context->SetZqjManager(nullptr);
}
