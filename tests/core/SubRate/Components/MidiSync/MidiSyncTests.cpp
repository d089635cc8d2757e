/*
 * Checks MidiSync's three children, their defaults and their round trip through the MidiSync
 * protocol message. Written captures the present state as a message. Stored messages are read back
 * both directly and from serialized bytes. A missing note length resets it and drops its
 * modulations, and the multiplier is clamped to 1 to 32 on read.
 */
#include "SubRate/Components/MidiSync/MidiSync.h"

#include "ParameterTesting.h"

#include "Parameter/Descriptors/Tempo/NoteLengthParameterDescriptor.h"

#include <gtest/gtest.h>

// A namespace of its own: the test sources are compiled in batches.
namespace MidiSyncTests
{

using namespace ParameterTesting;

// Turns a note-length item number into the integer the message stores, through the note-length
// descriptor's storage converter. The converter call takes a descriptor, and a static placeholder
// integer descriptor fills that argument.
int32_t StoredNoteLength(int32_t item)
{
    static const IntegerParameterDescriptor unused("Unused", 0, 1, false, false);
    return NoteLengthParameterDescriptor::GetStorageConverter()
        .ConvertValueToStorage(unused, Value(item))
        .GetInt();
}

class MidiSyncTest : public ::testing::Test, public ParameterFixture
{
protected:
    // Hooks the sync object under the fixture's performance before any test body runs.
    MidiSyncTest() { performance.AddChild(&sync); }

    // Serializes the object's present state into a new message, so a test can compare it with what
    // was stored.
    ZelmProtocolMessage::MidiSync Written()
    {
        ZelmProtocolMessage::MidiSync message;
        sync.WriteToMessage(message);
        return message;
    }

    MidiSync sync;
};

TEST_F(MidiSyncTest, ANewObjectStoresNoSyncAQuarterNoteOnceUnderItsMessageName)
{
    EXPECT_STREQ(sync.GetStorageTypeName(), "MidiSync");
    EXPECT_STREQ(sync.GetName(), "MIDI Sync");
    ASSERT_EQ(sync.GetNumChildren(), 3);
    EXPECT_STREQ(sync.GetChild(0)->GetName(), "Tempo Sync");
    EXPECT_STREQ(sync.GetChild(1)->GetName(), "Note Length");
    EXPECT_STREQ(sync.GetChild(2)->GetName(), "Note Length Multiplier");
    IntParameter& noteLength = sync.GetNoteLengthParameter();
    EXPECT_EQ(noteLength.GetValueAsText(noteLength.GetValue()), "1/4");

    const ZelmProtocolMessage::MidiSync message = Written();
    ASSERT_TRUE(message.has_midi_sync_on());
    ASSERT_TRUE(message.has_duration());
    ASSERT_TRUE(message.has_times());
    EXPECT_FALSE(message.midi_sync_on().value());
    // The duration holds the converted storage value of the default note length, not the item
    // number itself.
    EXPECT_EQ(message.duration().value(), StoredNoteLength(MidiSync::defaultNoteLength));
    EXPECT_EQ(message.times().value(), 1);
    // With a null voice the lane query still gives four lanes, all 0 while sync is off.
    EXPECT_EQ(sync.GetTempoSync(nullptr), (IntLanes{0, 0, 0, 0}));
}

TEST_F(MidiSyncTest, StoredSettingsReadBackUnchanged)
{
    // As written, with other values.
    ZelmProtocolMessage::MidiSync stored = Written();
    stored.mutable_midi_sync_on()->set_value(true);
    stored.mutable_duration()->set_value(StoredNoteLength(9)); // "1/8"
    stored.mutable_times()->set_value(3);
    // The settings go through serialized bytes and ReadFromBuffer, which returns true when they
    // parse.
    ASSERT_TRUE(sync.ReadFromBuffer(stored.SerializeAsString()));

    EXPECT_EQ(sync.GetTempoSync(nullptr), (IntLanes{1, 1, 1, 1}));
    EXPECT_EQ(sync.GetNoteLength(nullptr), (IntLanes{9, 9, 9, 9}));
    EXPECT_EQ(sync.GetNoteLengthMultiplier(nullptr), (IntLanes{3, 3, 3, 3}));
    // Writing again yields the same bytes, so no field changed on the way in or out.
    EXPECT_EQ(Written().SerializeAsString(), stored.SerializeAsString());

    // A buffer that does not parse changes nothing.
    EXPECT_FALSE(sync.ReadFromBuffer(std::string("\x12\x7F\x01", 3)));
    // The state stays byte for byte as it was after the good read.
    EXPECT_EQ(Written().SerializeAsString(), stored.SerializeAsString());
}

TEST_F(MidiSyncTest, AMessageWithoutNoteLengthResetsItToAQuarterAndDropsItsModulations)
{
    sync.GetNoteLengthParameter().SetValue(Value(9), ServerObject::directChangeMode);
    // One modulation on the note length shows up as its single child.
    AddModulation(sync.GetNoteLengthParameter(), 1, 10);
    ASSERT_EQ(sync.GetNoteLengthParameter().GetNumChildren(), 1);

    ZelmProtocolMessage::MidiSync stored;
    stored.mutable_midi_sync_on()->set_value(true);
    stored.mutable_times()->set_value(4);
    // The message has no duration, so the note length falls back to the default quarter and its
    // modulation child is removed. The fields that are present still load.
    sync.ReadFromMessage(stored);
    EXPECT_EQ(sync.GetNoteLengthParameter().GetValue().GetInt(), MidiSync::defaultNoteLength);
    EXPECT_EQ(sync.GetNoteLengthParameter().GetNumChildren(), 0);
    EXPECT_TRUE(sync.GetTempoSyncParameter().GetValue().GetInt() != 0);
    EXPECT_EQ(sync.GetNoteLengthMultiplierParameter().GetValue().GetInt(), 4);

    // The default message resets everything.
    sync.GetNoteLengthParameter().SetValue(Value(9), ServerObject::directChangeMode);
    // An empty message also turns tempo sync off.
    sync.ReadFromMessage(ZelmProtocolMessage::MidiSync::default_instance());
    EXPECT_EQ(sync.GetNoteLengthParameter().GetValue().GetInt(), MidiSync::defaultNoteLength);
    EXPECT_EQ(sync.GetTempoSyncParameter().GetValue().GetInt(), 0);
}

TEST_F(MidiSyncTest, TheMultiplierStaysWithinOneTo32)
{
    struct Case
    {
        int32_t stored;
        int32_t read;
    };
    // 0 and negative values read as 1, anything above 32 reads as 32, and values in range stay
    // unchanged.
    for (const Case& c : {Case{0, 1}, Case{-5, 1}, Case{1, 1}, Case{32, 32}, Case{33, 32}, Case{1000000, 32}})
    {
        SCOPED_TRACE(c.stored);
        ZelmProtocolMessage::MidiSync stored;
        stored.mutable_times()->set_value(c.stored);
        // Each read reuses the same object, so each case must overwrite the previous multiplier.
        sync.ReadFromMessage(stored);
        EXPECT_EQ(sync.GetNoteLengthMultiplierParameter().GetValue().GetInt(), c.read);
    }
}

} // namespace MidiSyncTests
