/*
 * Tests NoteTable, a table of 128 signed entries in hundredths of a percent, one per MIDI note.
 * Each lane looks up the entry of its voice's note, clamped to 0..127, and writes it as a
 * fraction: 10000 gives 1.0 and -5000 gives -0.5. Lanes are started by ResetLane and refreshed by
 * Process within a mask. Stored messages carry one signed percent per entry and may be of any
 * length.
 */
#include "SubRate/Modulation/Modulators/NoteTable.h"

#include "ModulationDataTesting.h"

#include "Parameter/ScaledValueParameterDescriptor.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace ModulationDataTesting;

namespace
{

ParameterDescriptor* EntryDescriptor()
{
    // A static, so it outlives every table that uses it. Its range of -100..100 percent in
    // hundredths makes an entry of 10000 read as 100 %.
    static PercentHundredthsParameterDescriptor descriptor("PercentHundredths Signed", -100.0f, 100.0f, true);
    return &descriptor;
}

class NoteTableTest : public ::testing::Test
{
protected:
    NoteTableSubRateParams& Block()
    {
        // Builds the sub-rate block inside the fixture's buffer, which is aligned for any type and
        // sized by bufferSize. The cast relies on NoteTable constructing its own block type there.
        return *static_cast<NoteTableSubRateParams*>(table.ConstructSubRateParams(buffer));
    }

    NoteTable table{EntryDescriptor()};
    FakeVoices voices;
    alignas(std::max_align_t) unsigned char buffer[ModulatorBaseSubRateParams::bufferSize];
};

} // namespace

TEST_F(NoteTableTest, EntriesAreNamedByNote)
{
    const struct
    {
        int32_t note;
        const char* name;
    } names[] = {{0, "C-1"}, {1, "C#-1"}, {11, "B-1"}, {60, "C4"}, {61, "C#4"}, {127, "G9"}};
    // The octave is note / 12 - 1: 60 is C4, and 127 gives 10 - 1 = 9 with remainder 7, so G9.
    for (const auto& n : names)
        EXPECT_STREQ(table.GetChild(n.note)->GetName(), n.name);
    EXPECT_EQ(table.GetNumChildren(), 128);
    EXPECT_EQ(table.GetTypeName(), "Note Table");
    EXPECT_EQ(table.GetCategory(), 3);
}

TEST_F(NoteTableTest, LanesLookTheirNoteUpAndWaitForTheNextNote)
{
    table.GetEntry(60).SetValue(Value(10000), ServerObject::directChangeMode);
    table.GetEntry(127).SetValue(Value(-5000), ServerObject::directChangeMode);
    table.GetEntry(0).SetValue(Value(2500), ServerObject::directChangeMode);

    NoteTableSubRateParams& block = Block();
    voices.notes = {60, 200, -3, 64};
    // Lane 1's note 200 is clamped to 127, and the clamped note is what lastNotes keeps.
    table.ResetLane(&voices, &block, 0);
    table.ResetLane(&voices, &block, 1);
    EXPECT_FLOAT_EQ(block.outputs[0].values[0], 1.0f);
    EXPECT_FLOAT_EQ(block.outputs[0].values[1], -0.5f) << "200 looks up 127";
    EXPECT_EQ(block.lastNotes[1], 127);

    table.Process(&voices, &block, {-1, -1, -1, 0});
    EXPECT_FLOAT_EQ(block.outputs[0].values[2], 0.25f) << "a negative note looks up 0";
    EXPECT_EQ(block.outputs[0].values[3], 0.0f) << "outside the mask";

    // An edit reaches the lane only at its next note.
    table.GetEntry(60).SetValue(Value(5000), ServerObject::directChangeMode);
    table.Process(&voices, &block, {-1, -1, -1, -1});
    EXPECT_FLOAT_EQ(block.outputs[0].values[0], 1.0f);
    voices.notes[3] = 65;
    table.Process(&voices, &block, {-1, -1, -1, -1});
    EXPECT_FLOAT_EQ(block.outputs[0].values[0], 0.5f);

    NoteTableSubRateParams other;
    other.lastNotes[2] = 42;
    // CopyLane copies lane 2 of other into lane 0 of this block, lastNotes included.
    block.CopyLane(0, 2, other);
    EXPECT_EQ(block.lastNotes[0], 42);
}

TEST_F(NoteTableTest, StoredTablesOfAnyLength)
{
    ZelmProtocolMessage::NoteTable written;
    table.GetEntry(5).SetValue(Value(1234), ServerObject::directChangeMode);
    table.WriteToMessage(written);
    // Every entry is written, 1234 hundredths as 12.34 %. A second write replaces the items rather
    // than appending.
    ASSERT_EQ(written.table_value_signed_percent_size(), 128);
    EXPECT_FLOAT_EQ(written.table_value_signed_percent(5).value(), 12.34f);
    table.WriteToMessage(written);
    EXPECT_EQ(written.table_value_signed_percent_size(), 128) << "written afresh";

    for (IntParameter* entry : {&table.GetEntry(100), &table.GetEntry(127)})
        entry->SetValue(Value(777), ServerObject::directChangeMode);
    ZelmProtocolMessage::NoteTable shorter;
    for (int i = 0; i < 100; ++i)
        shorter.add_table_value_signed_percent()->set_value(1.0f);
    // 100 items fill entries 0 to 99 with 1 % each, which is 100 hundredths. Entries beyond the
    // message are set to 0, overwriting the 777. A 300-item message fills all 128 entries and
    // drops the rest.
    table.ReadFromMessage(shorter);
    EXPECT_EQ(table.GetEntry(99).GetValue().GetInt(), 100);
    EXPECT_EQ(table.GetEntry(100).GetValue().GetInt(), 0);
    EXPECT_EQ(table.GetEntry(127).GetValue().GetInt(), 0);

    ZelmProtocolMessage::NoteTable longer;
    for (int i = 0; i < 300; ++i)
        longer.add_table_value_signed_percent()->set_value(-1.0f);
    table.ReadFromMessage(longer); // surplus items ignored
    EXPECT_EQ(table.GetEntry(127).GetValue().GetInt(), -100);
}
