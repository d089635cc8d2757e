/*
 * Drives an Arpeggiator through ArpeggiatorDriver and checks, by what the recording owner
 * receives, the notes each mode and octave count plays, the ticks at which steps, gates and swing
 * fall, latch chords, velocities, the key and velocity zone outside which keys sound directly,
 * stopping, settings changes, sync-offset queries and the dropping of out-of-range keys and
 * velocities. Settings go in through the pending settings before any key is pressed, and the
 * driver advances at 480 ticks per quarter, so a resolution-3 step is 120 ticks.
 */
#include "ArpeggiatorTesting.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace ArpeggiatorTesting;

namespace
{

// The mode numbers the tests write into settings.mode.
enum Mode : uint16_t
{
    modeUp = 0,
    modeDown = 1,
    modeAlt1 = 2,
    modeAlt2 = 3,
    modeRandom = 4
};

} // namespace

TEST(Arpeggiator, PatternsByModeAndOctaves)
{
    struct Pattern
    {
        const char* what;
        Mode mode;
        int32_t octaves;
        std::vector<int32_t> keys;
        std::vector<int32_t> notes;
    };
    // Octaves counts the added octaves: 1 repeats the keys 12 up. Alt1 turns at each end without
    // repeating the end note, alt2 repeats it. A note above 127 comes down by octaves into range,
    // so 120 + 12 = 132 plays as 120, and 118 with two octaves up plays 118 at every step.
    const std::vector<Pattern> patterns{
        {"up over an octave", modeUp, 1, {60, 64, 67}, {60, 64, 67, 72, 76, 79, 60, 64, 67, 72}},
        {"down over an octave", modeDown, 1, {60, 64, 67}, {79, 76, 72, 67, 64, 60, 79, 76, 72, 67}},
        {"keys sorted however struck", modeUp, 0, {67, 60, 64}, {60, 64, 67, 60, 64, 67}},
        {"alt1 turns once", modeAlt1, 0, {60, 64}, {60, 64, 60, 64, 60, 64}},
        {"alt1 over three keys", modeAlt1, 0, {60, 64, 67}, {60, 64, 67, 64, 60, 64, 67, 64, 60}},
        {"alt1 with one key", modeAlt1, 2, {60}, {60, 72, 84, 72, 60, 72, 84, 72, 60}},
        {"alt1 with one key and one octave up", modeAlt1, 1, {60}, {60, 72, 60, 72, 60}},
        {"alt1 with one key in one octave", modeAlt1, 0, {60}, {60, 60, 60}},
        {"alt2 turns twice", modeAlt2, 0, {60, 64}, {60, 64, 64, 60, 60, 64, 64, 60}},
        {"alt2 over an octave", modeAlt2, 1, {60, 64}, {60, 64, 72, 76, 76, 72, 64, 60, 60, 64}},
        {"notes above 127 fold into the top octave", modeUp, 1, {120, 125}, {120, 125, 120, 125, 120}},
        {"down folds too", modeDown, 2, {118}, {118, 118, 118, 118}},
    };
    for (const Pattern& pattern : patterns)
    {
        SCOPED_TRACE(pattern.what);
        ArpeggiatorDriver driver;
        driver.Start(
            [&](ArpSettings& settings)
            {
                settings.mode = pattern.mode;
                settings.octaves = pattern.octaves;
            });
        for (const int32_t key : pattern.keys)
            driver.Press(key);
        // FirstNotes runs until that many note-ons have come, so this comparison ignores step
        // timing.
        EXPECT_EQ(driver.FirstNotes(pattern.notes.size()), pattern.notes);
    }

    // Unsorted keys play in the order they came.
    ArpeggiatorDriver unsorted;
    unsorted.Start([](ArpSettings& settings) { settings.sort = 0; });
    unsorted.Press({67, 60, 64});
    EXPECT_EQ(unsorted.FirstNotes(6), (std::vector<int32_t>{67, 60, 64, 67, 60, 64}));
}

TEST(Arpeggiator, RandomPlaysEveryKeyInEveryOctaveAndNothingElse)
{
    ArpeggiatorDriver driver;
    driver.Start(
        [](ArpSettings& settings)
        {
            settings.mode = modeRandom;
            settings.octaves = 2;
        });
    driver.Press({60, 64, 67});
    // Only the set of notes is compared, since the order varies; two octaves add +12 and +24 to
    // each key.
    const std::vector<int32_t> notes = driver.FirstNotes(300);
    const std::set<int32_t> played(notes.begin(), notes.end());
    EXPECT_EQ(played, (std::set<int32_t>{60, 64, 67, 72, 76, 79, 84, 88, 91}));
}

TEST(Arpeggiator, StepsGatesAndSwingAsTicks)
{
    struct Timing
    {
        const char* what;
        int32_t resolution;
        int32_t swing;
        uint8_t gate;
        std::vector<Sent> sent;
    };
    // Resolution 3 is 120 ticks. A note-off comes at gate percent of the time to the next swung
    // step, so with swing 50 step 0 ends at 0.8 × 180 = 144 and step 1, 60 ticks long, at 180 + 48
    // = 228. Resolution 4 is 160 ticks and 7 is 480. Every note-off the arpeggiator sends carries
    // velocity 64.
    const std::vector<Timing> timings{
        {"1/16 at gate 80",
         3,
         0,
         80,
         {{0, true, 60, 100}, {96, false, 60, 64}, {120, true, 64, 100}, {216, false, 64, 64}}},
        {"swing 50 delays every second step by half a step",
         3,
         50,
         80,
         {{0, true, 60, 100},
          {144, false, 60, 64},
          {180, true, 64, 100},
          {228, false, 64, 64},
          {240, true, 60, 100},
          {384, false, 60, 64},
          {420, true, 64, 100}}},
        {"swing -50 brings it forward",
         3,
         -50,
         80,
         {{0, true, 60, 100},
          {48, false, 60, 64},
          {60, true, 64, 100},
          {204, false, 64, 64},
          {240, true, 60, 100},
          {288, false, 60, 64},
          {300, true, 64, 100}}},
        {"gate 100 ends at the next step, before it starts",
         3,
         0,
         100,
         {{0, true, 60, 100}, {120, false, 60, 64}, {120, true, 64, 100}, {240, false, 64, 64}}},
        {"gate over 100 counts as 100",
         3,
         0,
         200,
         {{0, true, 60, 100}, {120, false, 60, 64}, {120, true, 64, 100}, {240, false, 64, 64}}},
        {"gate 0 sounds for no time",
         3,
         0,
         0,
         {{0, true, 60, 100}, {0, false, 60, 64}, {120, true, 64, 100}, {120, false, 64, 64}}},
        {"1/8 triplet", 4, 0, 50, {{0, true, 60, 100}, {80, false, 60, 64}, {160, true, 64, 100}}},
        {"1/4", 7, 0, 50, {{0, true, 60, 100}, {240, false, 60, 64}, {480, true, 64, 100}}},
    };
    for (const Timing& timing : timings)
    {
        SCOPED_TRACE(timing.what);
        ArpeggiatorDriver driver;
        driver.Start(
            [&](ArpSettings& settings)
            {
                settings.resolution = timing.resolution;
                settings.swing = static_cast<int8_t>(timing.swing);
                settings.gate = timing.gate;
            });
        driver.Press({60, 64});
        // Press left the clock at −1, so running the last tick + 1 ticks covers tick 0 through the
        // last expected one.
        driver.Run(timing.sent.back().tick + 1);
        std::vector<Sent> sent = driver.owner.sent;
        // Only the expected prefix is compared; events after the last listed one may also have
        // been sent.
        sent.resize(std::min(sent.size(), timing.sent.size()));
        EXPECT_EQ(sent, timing.sent);
    }
}

TEST(Arpeggiator, AOneKeyArpeggioAtGate100EndsAndStrikesTheNoteAtEachStep)
{
    ArpeggiatorDriver driver;
    driver.Start([](ArpSettings& settings) { settings.gate = 100; });
    driver.Press(60);
    driver.Run(361);
    // At gate 100 the note-off comes before the next note-on at the same tick, so the repeated key
    // is struck again rather than cut off by its own note-off.
    const std::vector<Sent> expected{{0, true, 60, 100},   {120, false, 60, 64}, {120, true, 60, 100},
                                     {240, false, 60, 64}, {240, true, 60, 100}, {360, false, 60, 64},
                                     {360, true, 60, 100}};
    EXPECT_EQ(driver.owner.sent, expected);
}

TEST(Arpeggiator, TheAdvanceAnswerWakesItForEveryEvent)
{
    // Moving on by exactly the ticks each Advance returns plays what one-tick steps play.
    ArpeggiatorDriver byTicks;
    ArpeggiatorDriver byAnswers;
    for (ArpeggiatorDriver* driver : {&byTicks, &byAnswers})
    {
        driver->Start(
            [](ArpSettings& settings)
            {
                settings.swing = 30;
                settings.gate = 70;
                settings.octaves = 1;
            });
        driver->Press({60, 64, 67});
    }
    byTicks.Run(2000);

    std::vector<uint32_t> answers;
    uint32_t wait = 1;
    // Each Advance is given the wait the previous one returned, with the clock moved on by the
    // same amount; the loop stops before tick 2000 so the one-tick run covers every event it
    // sends.
    while (byAnswers.owner.now + static_cast<int32_t>(wait) < 2000)
    {
        byAnswers.owner.now += static_cast<int32_t>(wait);
        wait = byAnswers.arpeggiator.Advance(static_cast<int32_t>(wait), 0, 480, false);
        ASSERT_GE(wait, 1u);
        // 156 is the longest gap here: swing 30 puts step 1 at 120 + 36 = 156.
        ASSERT_LE(wait, 156u) << "never beyond the next step";
        answers.push_back(wait);
    }
    // byAnswers stops short of tick 2000, so it is compared with the start of byTicks of the same
    // length.
    EXPECT_EQ(byAnswers.owner.sent,
              std::vector<Sent>(byTicks.owner.sent.begin(),
                                byTicks.owner.sent.begin() +
                                    static_cast<std::ptrdiff_t>(byAnswers.owner.sent.size())));
    EXPECT_GT(byAnswers.owner.sent.size(), 20u);
    // The first answers: to the gate end at 109 (70 % of the swung step to 156), then to that step.
    ASSERT_GE(answers.size(), 2u);
    // 0.7 × 156 = 109.2, truncated to 109; then 156 − 109 = 47.
    EXPECT_EQ(answers[0], 109u);
    EXPECT_EQ(answers[1], 47u);
}

TEST(Arpeggiator, LatchedKeysBuildOneChordWithinTheWindow)
{
    ArpeggiatorDriver driver;
    driver.Start([](ArpSettings& settings) { settings.latch = 1; });
    ArpEngine& core = driver.arpeggiator.GetCore();
    auto order = [&core]
    {
        std::vector<int32_t> keys;
        for (int32_t i = 0; i < core.GetOrderCount(); ++i)
            keys.push_back(core.GetOrderKey(i));
        return keys;
    };

    // GetAudioBlockCount stamps each key: latched keys within 37 blocks of the last one join the
    // chord, and 38 blocks start a new one.
    driver.owner.blocks = 100;
    driver.Press(60);
    driver.Release(60);
    driver.owner.blocks = 137; // 37 blocks later: still the same chord
    driver.Press(64);
    driver.Release(64);
    EXPECT_EQ(order(), (std::vector<int32_t>{60, 64}));
    // Released latched keys stay in the order while the held count drops to 0.
    EXPECT_EQ(core.GetHeldCount(), 0);
    driver.Run(300);
    // Steps fall at ticks 0, 120 and 240 of the 300 run.
    EXPECT_EQ(driver.owner.NoteOns(), (std::vector<int32_t>{60, 64, 60}));

    driver.owner.blocks = 175; // 38 blocks after the last key: a new chord
    driver.Press(67);
    EXPECT_EQ(order(), (std::vector<int32_t>{67}));
    // 5 blocks after 67, so 62 joins its chord, and the sorted order puts 62 first.
    driver.owner.blocks = 180;
    driver.Press(62);
    EXPECT_EQ(order(), (std::vector<int32_t>{62, 67}));

    // Switching latch off keeps only the keys still held.
    driver.Release(62);
    driver.Configure([](ArpSettings& settings) { settings.latch = 0; });
    // 62 was released and 67 is still down.
    EXPECT_EQ(order(), (std::vector<int32_t>{67}));
}

TEST(Arpeggiator, KeyVelocitiesOrAFixedOne)
{
    ArpeggiatorDriver own;
    own.Start([](ArpSettings& settings) { settings.latch = 1; });
    own.Press(60, 30);
    own.Press(64, 90);
    own.Release(60);
    own.Release(64, 10);
    own.Run(500);
    std::vector<int32_t> velocities;
    for (const Sent& sent : own.owner.sent)
        if (sent.on)
            velocities.push_back(sent.velocity);
    // Latched notes keep their strike velocities; the release velocity 10 plays no part.
    EXPECT_EQ(velocities, (std::vector<int32_t>{30, 90, 30, 90, 30}));

    ArpeggiatorDriver fixed;
    fixed.Start([](ArpSettings& settings) { settings.velocity = 77; });
    fixed.Press(60, 30);
    fixed.Run(1);
    ASSERT_FALSE(fixed.owner.sent.empty());
    // settings.velocity 77 replaces the struck 30.
    EXPECT_EQ(fixed.owner.sent.front(), (Sent{0, true, 60, 77}));
}

TEST(Arpeggiator, LatchNeverOverfillsTheKeyOrder)
{
    ArpeggiatorDriver driver;
    driver.Start([](ArpSettings& settings) { settings.latch = 1; });
    ArpEngine& core = driver.arpeggiator.GetCore();

    // A trill within the latch window inserts the key again and again.
    for (int32_t i = 0; i < 300; ++i)
    {
        driver.Press(60);
        driver.Release(60);
        // numKeys bounds the order however often the same key is inserted.
        ASSERT_LE(core.GetOrderCount(), ArpEngine::numKeys) << i;
        ASSERT_GE(core.GetOrderCount(), 1) << i;
    }
    driver.Run(1);
    EXPECT_EQ(driver.owner.NoteOns(), (std::vector<int32_t>{60}));

    // All 128 keys, struck twice within the window: each keeps its place once the order is full.
    ArpeggiatorDriver everyKey;
    everyKey.Start([](ArpSettings& settings) { settings.latch = 1; });
    ArpEngine& all = everyKey.arpeggiator.GetCore();
    for (int32_t pass = 0; pass < 2; ++pass)
        for (int32_t key = 0; key < 128; ++key)
        {
            everyKey.Press(key);
            everyKey.Release(key);
        }
    // The second pass finds the order full, and each key appears once at its own index.
    ASSERT_EQ(all.GetOrderCount(), 128);
    for (int32_t i = 0; i < 128; ++i)
        EXPECT_EQ(all.GetOrderKey(i), i);
    // Steps at 0 to 127 × 120 = 15240 fall within the 15360 ticks run, and the next at 15360 does
    // not, so exactly 128 note-ons.
    everyKey.Run(128 * 120);
    EXPECT_EQ(everyKey.owner.NoteOns().size(), 128u);
}

TEST(Arpeggiator, KeysOutsideTheZoneSoundDirectly)
{
    ArpeggiatorDriver driver;
    driver.Start(
        [](ArpSettings& settings)
        {
            settings.keyBottom = 36;
            settings.keyTop = 96;
            settings.velocityBottom = 20;
        });
    // Press returns true when the key bypasses the arpeggiator: 30 lies below keyBottom 36 and
    // velocity 10 below velocityBottom 20, while 64 at 100 is taken into the order.
    EXPECT_TRUE(driver.Press(30));
    EXPECT_TRUE(driver.Press(60, 10)) << "too soft for the zone";
    EXPECT_FALSE(driver.Press(64));
    EXPECT_EQ(driver.arpeggiator.GetCore().GetOrderCount(), 1);

    // The zone changes before the note-offs: those whose note-on passed still pass.
    driver.Configure(
        [](ArpSettings& settings)
        {
            settings.keyBottom = 0;
            settings.velocityBottom = 1;
        });
    // Whether a release passes is settled by its note-on, through a pass count per key, not by the
    // zone now in force.
    EXPECT_TRUE(driver.Release(30));
    EXPECT_TRUE(driver.Release(60));
    EXPECT_FALSE(driver.Release(64));

    // A release velocity outside the zone passes as well.
    driver.Press(64);
    EXPECT_TRUE(driver.Release(64, 0));
}

TEST(Arpeggiator, TheKeyboardSwitchAndTheStoppedArpeggiator)
{
    ArpeggiatorDriver keyboard;
    keyboard.Start([](ArpSettings& settings) { settings.keyboard = 1; });
    // keyboard set to 1 lets key 60 pass both ways.
    EXPECT_TRUE(keyboard.Press(60));
    EXPECT_TRUE(keyboard.Release(60));

    // Stopped, keys pass, once per passed note-on.
    ArpeggiatorDriver stopped;
    EXPECT_TRUE(stopped.Press(60));
    EXPECT_TRUE(stopped.Press(60));
    // A stopped arpeggiator passes every note-on and counts them per key, so two presses of 60
    // allow two passed releases even after Start.
    EXPECT_EQ(stopped.arpeggiator.GetCore().GetPassCount(60), 2);
    stopped.arpeggiator.Start();
    EXPECT_TRUE(stopped.Release(60));
    EXPECT_TRUE(stopped.Release(60));
    EXPECT_FALSE(stopped.Release(60)) << "no passed note-on left";
    stopped.Run(200);
    EXPECT_TRUE(stopped.owner.sent.empty()) << "a stopped arpeggiator plays nothing";
}

TEST(Arpeggiator, StopEndsTheNotesAndForgetsTheKeys)
{
    ArpeggiatorDriver driver;
    driver.Start();
    driver.Press({60, 64});
    driver.Run(10);
    ASSERT_EQ(driver.owner.sent, (std::vector<Sent>{{0, true, 60, 100}}));
    driver.arpeggiator.Stop();
    // Run(10) from −1 ends at tick 9, where Stop ends the sounding 60 at once.
    EXPECT_EQ(driver.owner.sent.back(), (Sent{9, false, 60, 64}));
    EXPECT_EQ(driver.arpeggiator.GetCore().GetOrderCount(), 0);
    EXPECT_FALSE(driver.arpeggiator.IsStarted());

    // Started again with the keys still down, it waits for a key to be struck.
    driver.owner.sent.clear();
    driver.arpeggiator.Start();
    // 60 and 64 were never released, yet nothing plays until a newly struck key restarts the
    // pattern.
    driver.Run(500);
    EXPECT_TRUE(driver.owner.sent.empty());
    driver.Press(67);
    driver.Run(1);
    EXPECT_EQ(driver.owner.sent, (std::vector<Sent>{{0, true, 67, 100}}));
}

TEST(Arpeggiator, AChangedSettingEndsTheSoundingNoteAtTheNextAdvance)
{
    ArpeggiatorDriver driver;
    driver.Start();
    driver.Press(60);
    driver.Run(10);
    ASSERT_EQ(driver.owner.sent.size(), 1u);
    // Writing the pending settings directly, unlike Configure, runs no Advance, so the change
    // waits for the next one.
    driver.arpeggiator.GetPendingSettings().octaves = 1;
    driver.arpeggiator.GetPendingSettings().changed = 1;
    driver.Run(1);
    // That next Advance, at tick 10, ends the note, copies the pending settings into the applied
    // ones and clears changed.
    EXPECT_EQ(driver.owner.sent.back(), (Sent{10, false, 60, 64}));
    EXPECT_EQ(driver.arpeggiator.GetAppliedSettings().octaves, 1);
    EXPECT_EQ(driver.arpeggiator.GetPendingSettings().changed, 0);
}

TEST(Arpeggiator, TheFirstKeyOfASynchronisedPatternAsksForAStartOffset)
{
    ArpeggiatorDriver driver;
    driver.owner.syncOffset = 1.5;
    driver.Start([](ArpSettings& settings) { settings.resolution = 5; });
    bool restarted = false;
    double offset = 0.0;
    // With engineSlot 1 and freeRun off, the first key restarts the pattern, asks the owner for an
    // offset with the step length in clocks, and returns false because the arpeggiator takes the
    // key.
    EXPECT_FALSE(driver.arpeggiator.NoteOn(60, 100, restarted, 1, offset));
    EXPECT_TRUE(restarted);
    EXPECT_EQ(offset, 1.5);
    ASSERT_EQ(driver.owner.syncQueries.size(), 1u);
    // Resolution 5 is 12 clocks, which is 240 ticks at 480 per quarter.
    EXPECT_EQ(driver.owner.syncQueries[0].stepLengthInClocks, 12); // "1/8"
    EXPECT_EQ(driver.owner.syncQueries[0].engineSlot, 1);

    // A second key neither asks nor restarts; without an answer the offset stays.
    driver.owner.syncOffset.reset();
    offset = 0.0;
    driver.arpeggiator.NoteOn(64, 100, restarted, 1, offset);
    EXPECT_FALSE(restarted);
    EXPECT_EQ(driver.owner.syncQueries.size(), 1u);

    // Free-running, the first held key restarts without asking.
    ArpeggiatorDriver freeRun;
    // With freeRun on, once the only key is released, the next key restarts the pattern, and no
    // query is ever made.
    freeRun.Start([](ArpSettings& settings) { settings.freeRun = 1; });
    freeRun.Press(60);
    freeRun.Release(60);
    freeRun.Run(50);
    EXPECT_TRUE(freeRun.owner.syncQueries.empty());
    freeRun.arpeggiator.NoteOn(62, 100, restarted, 0, offset);
    EXPECT_TRUE(restarted);
}

TEST(Arpeggiator, KeysAndVelocitiesThatAreNoDataBytesAreDropped)
{
    ArpeggiatorDriver driver;
    driver.Start();
    // Keys and velocities outside 0 to 127 must leave no trace; the lowest int32_t is spelled
    // −2147483647 − 1 because 2147483648 does not fit an int.
    const std::pair<int32_t, int32_t> hostile[] = {{128, 100}, {255, 100}, {-1, 100},  {1000, 100},
                                                   {60, 128},  {60, 255},  {60, -100}, {-2147483647 - 1, 1}};
    for (const auto& [key, velocity] : hostile)
    {
        SCOPED_TRACE(std::to_string(key) + " " + std::to_string(velocity));
        // restarted starts true to show that NoteOn writes false even when it drops the event.
        bool restarted = true;
        double offset = 0.0;
        EXPECT_FALSE(driver.arpeggiator.NoteOn(key, velocity, restarted, 0, offset));
        EXPECT_FALSE(restarted);
        EXPECT_FALSE(driver.Release(key, velocity));
    }
    EXPECT_EQ(driver.arpeggiator.GetCore().GetOrderCount(), 0);
    EXPECT_EQ(driver.arpeggiator.GetCore().GetHeldCount(), 0);
    for (int32_t key = 0; key < 128; ++key)
        ASSERT_EQ(driver.arpeggiator.GetCore().GetPassCount(key), 0);
    driver.Run(300);
    EXPECT_TRUE(driver.owner.sent.empty());

    // Velocity 0 is a note-off.
    driver.Press(60);
    EXPECT_EQ(driver.arpeggiator.GetCore().GetHeldCount(), 1);
    // Velocity 0 releases the held 60 and returns false, as the arpeggiator took that key.
    EXPECT_FALSE(driver.Press(60, 0));
    EXPECT_EQ(driver.arpeggiator.GetCore().GetHeldCount(), 0);
}
