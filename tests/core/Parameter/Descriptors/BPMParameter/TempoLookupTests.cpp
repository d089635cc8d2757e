/*
 * Checks that a tempo lookup reads tempo and phase increment from one of two tables of an engine
 * tempo state. The third constructor argument picks the table: the per-track table when true, the
 * MIDI clock table when false. Both tables are indexed by the second argument.
 */
#include "Parameter/Descriptors/BPMParameter/TempoLookup.h"

#include <gtest/gtest.h>

using namespace Corvane;

namespace
{

/** Track entry i runs at 100 + i BPM, the MIDI clock's at 60 + i; increments tell the tables apart. */
class TestTempoState : public EngineTempoState
{
public:
    double GetTrackTempoBpm(int32_t index) const override { return 100.0 + index; }
    int64_t GetTrackPhaseIncrement(int32_t index) const override { return (int64_t{1} << 32) + index; }
    double GetMidiSyncTempoBpm(int32_t index) const override { return 60.0 + index; }
    int64_t GetMidiClockPhaseIncrement(int32_t index) const override { return (int64_t{3} << 31) + index; }
};

} // namespace

TEST(TempoLookup, PerTrackTableOrMidiClock)
{
    const TestTempoState state;
    const TempoLookup track(state, 2, true);
    EXPECT_DOUBLE_EQ(track.GetTempoBpm(), 102.0);
    // The times-100 form is the BPM scaled by 100 as a float, so 102 becomes 10200.
    EXPECT_FLOAT_EQ(track.GetTempoBpmTimes100(), 10200.0f);
    EXPECT_EQ(track.GetTempoPhaseIncrement(), (int64_t{1} << 32) + 2);

    const TempoLookup clock(state, 3, false);
    EXPECT_DOUBLE_EQ(clock.GetTempoBpm(), 63.0);
    EXPECT_FLOAT_EQ(clock.GetTempoBpmTimes100(), 6300.0f);
    EXPECT_EQ(clock.GetTempoPhaseIncrement(), (int64_t{3} << 31) + 3);
}
