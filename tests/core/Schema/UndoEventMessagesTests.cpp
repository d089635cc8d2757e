// Undo and event messages.

#include "WireBytes.h"

#include "API/Message/EventMessages.pb.h"
#include "API/Message/UndoMessages.pb.h"

#include <gtest/gtest.h>

using namespace ZelmProtocolMessage;
using SchemaTest::Bytes;
using SchemaTest::Wire;

// mutable_status() alone creates the submessage and marks it present. It therefore serializes as a
// tag with zero length, although every field is at its default.
TEST(GetStatusResponse, StatusOfAnExistingManagerIsPresentEvenWhenEmpty)
{
    GetStatusResponse response;
    response.mutable_status();
    EXPECT_EQ(Wire(response), Bytes({0x12, 0x00}));

    GetStatusResponse parsed;
    ASSERT_TRUE(parsed.ParseFromString(Bytes({0x12, 0x00})));
    EXPECT_EQ(parsed.result(), RESULT_OK);
    EXPECT_TRUE(parsed.has_status());

    // RESULT_NO_OBJECT carries no status.
    ASSERT_TRUE(parsed.ParseFromString(Bytes({0x08, 0x01})));
    EXPECT_EQ(parsed.result(), RESULT_NO_OBJECT);
    // ParseFromString clears the object first, so the status from the previous parse is gone and
    // status() falls back to the shared default instance.
    EXPECT_FALSE(parsed.has_status());
    EXPECT_EQ(&parsed.status(), &UndoStatus::default_instance());
}

TEST(GetStatusResponse, FullStatusReadsBack)
{
    GetStatusResponse response;
    UndoStatus* status = response.mutable_status();
    status->set_can_undo(true);
    status->set_undo_description("Change Cutoff");
    status->set_can_redo(true);
    status->set_redo_description("Rename");
    status->set_is_dirty(true);

    GetStatusResponse parsed;
    ASSERT_TRUE(parsed.ParseFromString(Wire(response)));
    EXPECT_TRUE(parsed.status().can_undo());
    EXPECT_EQ(parsed.status().undo_description(), "Change Cutoff");
    EXPECT_TRUE(parsed.status().can_redo());
    EXPECT_EQ(parsed.status().redo_description(), "Rename");
    EXPECT_TRUE(parsed.status().is_dirty());
}

// The id sets bits above the low 32, so the round trip shows the field keeps all 64 bits; the flag
// that was never set reads back false.
TEST(UndoMessages, ManagerIdsAreFull64BitValues)
{
    // Undo manager ids are addresses in the server's memory.
    const std::int64_t id = 0x00007F12345678F0;
    UndoRequest request;
    request.set_undo_manager_id(id);
    UndoRequest parsed;
    ASSERT_TRUE(parsed.ParseFromString(Wire(request)));
    EXPECT_EQ(parsed.undo_manager_id(), id);
    EXPECT_FALSE(parsed.current_transaction_only());
}

// The sysex bytes include values above 0x7F, which the bytes field carries unchanged; is_internal
// was never set and reads false.
TEST(RawMidiMessageRequest, CarriesAnyBytesIncludingSystemExclusive)
{
    const std::string sysex = Bytes({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
    RawMidiMessageRequest request;
    request.set_midi_message(sysex);
    RawMidiMessageRequest parsed;
    ASSERT_TRUE(parsed.ParseFromString(Wire(request)));
    EXPECT_EQ(parsed.midi_message(), sysex);
    EXPECT_FALSE(parsed.is_internal());
}

// Velocity 64 is set first so the test can see that parsing clears it: the input has no velocity,
// so it reads back 0, not 64.
TEST(NoteOffRequest, ZeroVelocityReadsBackAsZero)
{
    NoteOffRequest parsed;
    parsed.set_velocity(64);
    ASSERT_TRUE(parsed.ParseFromString(Bytes({0x08, 0x01, 0x10, 0x3C})));
    EXPECT_EQ(parsed.channel(), 1);
    EXPECT_EQ(parsed.note(), 60);
    EXPECT_EQ(parsed.velocity(), 0);
}
