/*
 * Checks how a remapping built from a protocol message moves values between a server-side range,
 * held as a ParameterDescriptorStorage, and its own target range. UnmapValue takes a value from
 * the server range into the target range, and MapValue goes back the other way. The linear
 * transform scales and rounds, while the table transform looks values up. Each helper below fills
 * a message and goes through CreateFromMessage, so parsing is covered too, and a nullptr result
 * means the message was refused. The last test feeds non-finite and extreme float bounds, whose
 * results must be held rather than wrap or overflow.
 */
#include "Parameter/Conversion/ParameterDescriptorRemapping.h"

#include "API/Client/ParameterDescriptorRemapping.pb.h"
#include "Parameter/Conversion/ParameterTextConverter.h"
#include "ValueTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

using namespace Corvane;
using namespace ValueTesting;
using RemappingMessage = ZelmProtocolMessage::ParameterDescriptorRemapping;

namespace
{

// The 32-bit ends, used by the rows that check saturation.
constexpr int32_t lowest = std::numeric_limits<int32_t>::min();
constexpr int32_t highest = std::numeric_limits<int32_t>::max();

// Writes both bounds into the message in the kind each Value carries, so float bounds stay floats.
void SetBounds(ZelmProtocolMessage::ParameterDescriptor& message, const Value& minimum, const Value& maximum)
{
    minimum.ToMessage(*message.mutable_min_value());
    maximum.ToMessage(*message.mutable_max_value());
}

/** A server-side range read as the client keeps it. */
std::unique_ptr<ParameterDescriptorStorage> Reference(const Value& minimum, const Value& maximum)
{
    ZelmProtocolMessage::ParameterDescriptor message;
    SetBounds(message, minimum, maximum);
    auto storage = std::make_unique<ParameterDescriptorStorage>();
    storage->ReadFromMessage(message);
    return storage;
}

std::shared_ptr<ParameterDescriptorRemapping> Linear(const Value& minimum, const Value& maximum)
{
    RemappingMessage message;
    // The source descriptor name is fixed here; MessagesAndConverters reads it back through
    // WriteToMessage.
    message.set_remap_from_descriptor_name("Cutoff");
    message.set_transform_type(RemappingMessage::TRANSFORM_LINEAR);
    // Only the target bounds are set; a NaN bound here makes CreateFromMessage return nullptr, as
    // HostileFloatBounds checks.
    SetBounds(*message.mutable_remap_to_descriptor(), minimum, maximum);
    return ParameterDescriptorRemapping::CreateFromMessage(message);
}

std::shared_ptr<ParameterDescriptorRemapping> Table(const std::vector<std::pair<int32_t, int32_t>>& entries)
{
    RemappingMessage message;
    // No source name or target descriptor is set, and every entry is written as an Int32 pair,
    // which matters when UnmapValue compares kinds.
    message.set_transform_type(RemappingMessage::TRANSFORM_TABLE);
    for (const auto& [from, to] : entries)
    {
        auto* entry = message.add_transform_table();
        entry->mutable_from()->set_int_value(from);
        entry->mutable_to()->set_int_value(to);
    }
    return ParameterDescriptorRemapping::CreateFromMessage(message);
}

} // namespace

TEST(ParameterDescriptorRemapping, LinearTable)
{
    struct Row
    {
        const char* name;
        Value referenceMin, referenceMax, targetMin, targetMax;
        bool unmap;
        Value value, expected;
    };
    // Worked cases: unmapping 64 from 0..127 onto 0..100 gives 64*100/127 = 50.39, so 50. Mapping
    // 50 back gives 50*127/100 = 63.5, which rounds up to 64. The text reads as 0, so
    // (0-10)*100/10 = -100. A reference or target with equal bounds holds or gives its single
    // value instead of scaling.
    const std::vector<Row> rows{
        {"top onto top", Value(0), Value(127), Value(0), Value(100), true, Value(127), Value(100)},
        {"middle rounds", Value(0), Value(127), Value(0), Value(100), true, Value(64), Value(50)},
        {"back rounds half up", Value(0), Value(127), Value(0), Value(100), false, Value(50), Value(64)},
        {"offset ranges", Value(-64), Value(63), Value(0), Value(127), true, Value(0), Value(64)},
        {"floats stay floats", FloatValue(0.0f), FloatValue(1.0f), FloatValue(0.0f), FloatValue(10.0f), true,
         FloatValue(0.5f), FloatValue(5.0f)},
        {"floats back", FloatValue(0.0f), FloatValue(1.0f), FloatValue(0.0f), FloatValue(10.0f), false,
         FloatValue(2.5f), FloatValue(0.25f)},
        {"a text counts as 0", Value(10), Value(20), Value(0), Value(100), true, Value(std::string("x")),
         Value(-100)},
        {"single-value reference", Value(5), Value(5), Value(0), Value(100), true, Value(5), Value(5)},
        {"single-value target", Value(0), Value(127), Value(3), Value(3), false, Value(3), Value(3)},
        {"single-value float range", FloatValue(1.0f), FloatValue(1.0f), FloatValue(0.0f), FloatValue(2.0f),
         true, FloatValue(1.0f), FloatValue(1.0f)},
        // A peer's range or value at the 32-bit ends saturates instead of wrapping round.
        {"onto a range ending at the top", Value(10), Value(highest), Value(0), Value(100), false, Value(100),
         Value(highest)},
        {"far above a small range", Value(0), Value(1), Value(5), Value(105), true, Value(highest),
         Value(highest)},
        {"far below a small range", Value(0), Value(1), Value(-5), Value(95), true, Value(lowest),
         Value(lowest)},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The remapping is rebuilt for each row because its target range differs; ASSERT ends the
        // test if a message was refused.
        const auto remapping = Linear(row.targetMin, row.targetMax);
        ASSERT_NE(remapping, nullptr);
        const auto reference = Reference(row.referenceMin, row.referenceMax);
        // UnmapValue goes from the reference range to the target range, and MapValue from the
        // target back to the reference.
        const Value result = row.unmap ? remapping->UnmapValue(*reference, row.value)
                                       : remapping->MapValue(*reference, row.value);
        EXPECT_EQ(result, row.expected);
    }
}

TEST(ParameterDescriptorRemapping, TableLookups)
{
    // The entries are out of order, so the smallest from value, 1, is the second entry, not the
    // first.
    const auto remapping = Table({{2, 20}, {1, 10}});
    // A default storage, with both bounds 0, is passed as the reference.
    const ParameterDescriptorStorage reference;
    struct Row
    {
        const char* name;
        bool unmap;
        Value value, expected;
    };
    // Map finds 2 in the from column and gives 20, and a value with no entry comes back unchanged.
    // The float is looked up as 0, which has no entry, so it returns as the same float. Unmap
    // searches the to column: 20 gives 2, while 30 and an Int64 20, which doesn't match the Int32
    // entry, both fall back to the smallest from, 1.
    const std::vector<Row> rows{
        {"mapped", false, Value(2), Value(20)},
        {"no entry maps unchanged", false, Value(3), Value(3)},
        {"float reads as entry 0", false, FloatValue(2.0f), FloatValue(2.0f)},
        {"unmapped", true, Value(20), Value(2)},
        {"unknown unmaps to the smallest from", true, Value(30), Value(1)},
        {"kinds must match", true, Int64Value(20), Value(1)},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.unmap ? remapping->UnmapValue(reference, row.value)
                            : remapping->MapValue(reference, row.value),
                  row.expected);
    }

    // With no entries there is no smallest from value, so both directions return the input
    // unchanged.
    const auto empty = Table({});
    EXPECT_EQ(empty->UnmapValue(reference, Value(7)), Value(7));
    EXPECT_EQ(empty->MapValue(reference, Value(7)), Value(7));
}

TEST(ParameterDescriptorRemapping, MessagesAndConverters)
{
    // Both entries share the from value 5; the later one wins, so the written table holds one
    // entry mapping to 9.
    const auto repeated = Table({{5, 7}, {5, 9}});
    RemappingMessage written;
    repeated->WriteToMessage(written);
    ASSERT_EQ(written.transform_table_size(), 1);
    EXPECT_EQ(written.transform_table(0).to().int_value(), 9);
    EXPECT_EQ(written.transform_type(), RemappingMessage::TRANSFORM_TABLE);

    RemappingMessage unknown;
    // A transform type that CreateFromMessage does not accept yields nullptr rather than a default
    // remapping.
    unknown.set_transform_type(static_cast<RemappingMessage::TransformType>(2));
    EXPECT_EQ(ParameterDescriptorRemapping::CreateFromMessage(unknown), nullptr);

    RemappingMessage list;
    list.set_remap_from_descriptor_name("Waveform");
    // No bounds or transform type are set; a STRING_LIST target gets no text converter.
    list.mutable_remap_to_descriptor()->set_type(ZelmProtocolMessage::ParameterDescriptor::STRING_LIST);
    const auto listRemapping = ParameterDescriptorRemapping::CreateFromMessage(list);
    EXPECT_EQ(listRemapping->GetTextConverter(), nullptr);
    EXPECT_EQ(listRemapping->GetRemapFromDescriptorName(), "Waveform");

    const auto numeric = Linear(Value(0), Value(100));
    // A numeric target uses the plain integer converter singleton, compared here by address.
    EXPECT_EQ(numeric->GetTextConverter(), &IntegerNumberParameterTextConverter<0>::GetInstance());
    RemappingMessage numericMessage;
    numeric->WriteToMessage(numericMessage);
    EXPECT_EQ(numericMessage.remap_to_descriptor().max_value().int_value(), 100);
    EXPECT_EQ(numericMessage.remap_from_descriptor_name(), "Cutoff");

    // Read in place: the table follows the new message.
    repeated->ReadFromMessage(numericMessage);
    // Under the old table, 5 would map to 9. The message read in is now linear, and the default
    // reference has equal bounds, so 5 is held.
    EXPECT_EQ(repeated->GetTargetDescriptor().GetMaxInt(), 100);
    EXPECT_EQ(repeated->MapValue(ParameterDescriptorStorage(), Value(5)), Value(5));
}

TEST(ParameterDescriptorRemapping, HostileFloatBounds)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float endless = std::numeric_limits<float>::infinity();
    // 2^31 as a float, the value at which results are held at the top.
    const float top = 2147483648.0f;

    // A remapping whose target bound is not a number makes none.
    for (const auto& [minimum, maximum] : std::vector<std::pair<float, float>>{{nan, 1.0f}, {0.0f, nan}})
    {
        SCOPED_TRACE(std::isnan(minimum) ? "NaN minimum" : "NaN maximum");
        EXPECT_EQ(Linear(FloatValue(minimum), FloatValue(maximum)), nullptr);
    }

    struct Row
    {
        const char* name;
        float referenceMin, referenceMax, targetMin, targetMax;
        bool unmap;
        float value, expected;
    };
    // Worked cases: a huge reference range is first held to about ±2^31, so 0 sits at its middle
    // and maps to 0.5. Stretching 1 over a 1e-30-wide range onto 0..1 would give 1e30, which is
    // held to 2^31, and -1 is held to -2^31. A target with equal bounds gives its single value, 5.
    const std::vector<Row> rows{
        {"a server bound that is not a number holds the value", nan, 1.0f, 0.0f, 10.0f, true, 0.5f, 0.5f},
        {"and back", 0.0f, nan, 0.0f, 10.0f, false, 5.0f, 5.0f},
        {"a value that is not a number stays one", 0.0f, 1.0f, 0.0f, 10.0f, true, nan, nan},
        {"an endless target is held at the top", 0.0f, 1.0f, 0.0f, endless, true, 1.0f, top},
        {"an endless value is held at the top", 0.0f, 1.0f, 0.0f, 1.0f, true, endless, top},
        {"a huge server range is held to the 32-bit ends", -3e38f, 3e38f, 0.0f, 1.0f, true, 0.0f, 0.5f},
        {"a tiny range onto a single value", 0.0f, 1e-30f, 5.0f, 5.0f, true, 1.0f, 5.0f},
        {"a tiny range stretched far is held", 0.0f, 1e-30f, 0.0f, 1.0f, true, 1.0f, top},
        {"below a tiny range is held at the bottom", 0.0f, 1e-30f, 0.0f, 1.0f, true, -1.0f, -top},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto remapping = Linear(FloatValue(row.targetMin), FloatValue(row.targetMax));
        ASSERT_NE(remapping, nullptr);
        const auto reference = Reference(FloatValue(row.referenceMin), FloatValue(row.referenceMax));
        const Value result = row.unmap ? remapping->UnmapValue(*reference, FloatValue(row.value))
                                       : remapping->MapValue(*reference, FloatValue(row.value));
        // Whatever the input, the result keeps the Float kind.
        ASSERT_EQ(result.GetKind(), Value::Float);
        // NaN never compares equal, so it is checked with isnan.
        if (std::isnan(row.expected))
            EXPECT_TRUE(std::isnan(result.GetFloat()));
        else
            EXPECT_EQ(result.GetFloat(), row.expected);
    }
}
