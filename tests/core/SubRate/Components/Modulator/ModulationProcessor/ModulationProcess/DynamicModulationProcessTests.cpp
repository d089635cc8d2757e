/*
 * Tests DynamicModulationProcess, a slot whose children are a bypass, a type parameter and one
 * process object of the kind that type selects. Changing the type, or reading a message whose
 * one-of member is another kind, replaces the object. Reading a message of the same kind keeps the
 * object and updates its settings. Reading and writing go through the ModulationProcess one-of
 * message. A slot is written back after reading so the result can be compared with what was
 * stored.
 */
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/DynamicModulationProcess.h"

#include "ChildNames.h"
#include "Parameter/Static/ModulationProcessorDescriptors.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessOff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvane;

namespace
{

using ObjectTesting::ChildNames;

// Sets the type index through the type parameter. Index 0 is Off and 7 is Quantize, in the order
// of the rows below.
void SetType(DynamicModulationProcess& slot, int32_t type)
{
    slot.GetTypeParameter().SetValue(Value(type), ServerObject::directChangeMode);
}

// Writes into a fresh message, so only fields the slot sets are present.
ZelmProtocolMessage::ModulationProcess Written(DynamicModulationProcess& slot)
{
    ZelmProtocolMessage::ModulationProcess message;
    slot.WriteToMessage(message);
    return message;
}

using Case = ZelmProtocolMessage::ModulationProcess::ModulationProcessTypeCase;

} // namespace

TEST(DynamicModulationProcess, StartsAsAnOffProcessAfterBypassAndType)
{
    DynamicModulationProcess slot("0");
    // Child 2 is the process object, which later tests compare with GetTypedObject.
    EXPECT_EQ(ChildNames(slot), (std::vector<std::string>{"Bypass", "Type", "Object"}));
    EXPECT_EQ(slot.GetType(), ModulationProcessType::Off);
    EXPECT_FALSE(slot.IsBypassed());
    EXPECT_EQ(slot.GetTypeParameter().GetParameterDescriptor(),
              &ModulationProcessorDescriptors::Get().processType);
    EXPECT_NE(dynamic_cast<ModulationProcessOff*>(slot.GetTypedObject()), nullptr);
    EXPECT_STREQ(slot.GetStorageTypeName(), "ModulationProcess");

    // Even the Off kind writes its one-of member, and the bypass is always written.
    const ZelmProtocolMessage::ModulationProcess message = Written(slot);
    EXPECT_EQ(message.modulation_process_type_case(), ZelmProtocolMessage::ModulationProcess::kOff);
    EXPECT_TRUE(message.has_bypass());
}

TEST(DynamicModulationProcess, EachTypeIsStoredAsItsMemberAndReadBack)
{
    struct Row
    {
        const char* text;
        Case stored;
    };
    const Row rows[] = {
        {"Off", ZelmProtocolMessage::ModulationProcess::kOff},
        {"Gate", ZelmProtocolMessage::ModulationProcess::kGate},
        {"Offset", ZelmProtocolMessage::ModulationProcess::kOffset},
        {"Scale", ZelmProtocolMessage::ModulationProcess::kScale},
        {"Shape", ZelmProtocolMessage::ModulationProcess::kShape},
        {"Smooth", ZelmProtocolMessage::ModulationProcess::kSmooth},
        {"Sum", ZelmProtocolMessage::ModulationProcess::kSum},
        {"Quantize", ZelmProtocolMessage::ModulationProcess::kQuantize},
    };
    // The type index matches the row position, both for the type parameter's text and for the
    // stored member.
    for (int32_t type = 0; type < 8; ++type)
    {
        const Row& row = rows[type];
        SCOPED_TRACE(row.text);
        DynamicModulationProcess slot("0");
        SetType(slot, type);
        EXPECT_EQ(slot.GetTypeParameter().GetValueAsText(slot.GetTypeParameter().GetValue()), row.text);
        const ZelmProtocolMessage::ModulationProcess message = Written(slot);
        EXPECT_EQ(message.modulation_process_type_case(), row.stored);

        DynamicModulationProcess read("1");
        // The reader starts as Scale or Shape (Shape when the type itself is Scale), so
        // ReadFromMessage must switch kinds. Writing it again must give a byte-identical message.
        SetType(read, type == 3 ? 4 : 3); // read from another kind
        read.ReadFromMessage(message);
        EXPECT_EQ(static_cast<int32_t>(read.GetType()), type);
        EXPECT_EQ(Written(read).SerializeAsString(), message.SerializeAsString());
    }
}

TEST(DynamicModulationProcess, AProcessIsReadBackWithItsSettings)
{
    // The stored message holds a bypass and Smooth settings, which the slot must take in full.
    ZelmProtocolMessage::ModulationProcess stored;
    stored.mutable_bypass()->set_value(true);
    stored.mutable_smooth()->set_attack_secs(0.2f);
    stored.mutable_smooth()->set_decay_secs(1.5f);

    DynamicModulationProcess slot("0");
    ModulationProcessBase* before = slot.GetTypedObject();
    // ReadFromBuffer parses the bytes first and returns true only when they parse.
    ASSERT_TRUE(slot.ReadFromBuffer(stored.SerializeAsString()));
    EXPECT_EQ(slot.GetType(), ModulationProcessType::Smooth);
    EXPECT_TRUE(slot.IsBypassed());
    // Reading a different kind builds a new object, and child 2 follows it.
    EXPECT_NE(slot.GetTypedObject(), before) << "a new kind replaces the process";
    EXPECT_EQ(slot.GetChild(2), slot.GetTypedObject());

    const ZelmProtocolMessage::ModulationProcess written = Written(slot);
    EXPECT_EQ(written.modulation_process_type_case(), ZelmProtocolMessage::ModulationProcess::kSmooth);
    EXPECT_FLOAT_EQ(written.smooth().attack_secs(), 0.2f);
    EXPECT_FLOAT_EQ(written.smooth().decay_secs(), 1.5f);
    EXPECT_TRUE(written.bypass().value());

    // Another process of the same kind keeps the object and takes the new settings.
    ModulationProcessBase* smooth = slot.GetTypedObject();
    // Without a bypass field the bypass reads as off, while the Smooth object stays and takes the
    // new attack.
    stored.clear_bypass();
    stored.mutable_smooth()->set_attack_secs(2.0f);
    slot.ReadFromMessage(stored);
    EXPECT_EQ(slot.GetTypedObject(), smooth);
    EXPECT_FALSE(slot.IsBypassed()) << "an absent bypass reads as off";
    EXPECT_FLOAT_EQ(Written(slot).smooth().attack_secs(), 2.0f);

    // A type change starts the new kind from its defaults.
    SetType(slot, 7);
    // Quantize's default of 2 steps shows that the new object does not carry over the Smooth
    // settings.
    EXPECT_EQ(Written(slot).quantize().steps(), 2);
}

TEST(DynamicModulationProcess, AMessageWithoutAKnownMemberReadsAsOff)
{
    // Field 4 is no member of the one-of: it stays an unknown field.
    const std::string unknownMember("\x22\x00", 2);
    // The empty buffer and the one with only a non-member field both parse. Each resets the slot
    // from Sum with bypass on to Off with bypass off.
    for (const std::string& buffer : {std::string(), unknownMember})
    {
        SCOPED_TRACE(buffer.size());
        DynamicModulationProcess slot("0");
        SetType(slot, 6);
        slot.GetBypassParameter().SetValue(Value(1), ServerObject::directChangeMode);
        ASSERT_TRUE(slot.ReadFromBuffer(buffer));
        EXPECT_EQ(slot.GetType(), ModulationProcessType::Off);
        EXPECT_NE(dynamic_cast<ModulationProcessOff*>(slot.GetTypedObject()), nullptr);
        EXPECT_FALSE(slot.IsBypassed());
    }

    // A buffer that does not parse changes nothing.
    DynamicModulationProcess slot("0");
    SetType(slot, 2);
    // This buffer fails to parse, so the result is false and the type stays Offset (2).
    EXPECT_FALSE(slot.ReadFromBuffer(std::string("\x4a\x05\x0d", 3)));
    EXPECT_EQ(slot.GetType(), ModulationProcessType::Offset);
}

TEST(DynamicModulationProcess, TheOffProcessPassesItsInputThrough)
{
    // Off has no children and no voice sources.
    ModulationProcessOff off;
    EXPECT_EQ(off.GetNumChildren(), 0);
    EXPECT_FALSE(off.UsesVoiceSources());
    // Its per-lane state is placement-constructed in caller storage of roomSize bytes, so the test
    // destroys it explicitly at the end.
    alignas(std::max_align_t) unsigned char room[ModulationProcessBaseSubRateParams::roomSize];
    ModulationProcessBaseSubRateParams* state = off.ConstructSubRateParams(room);
    const FloatLanes input{-1.0f, -0.25f, 0.5f, 1.0f};
    off.Start(input, nullptr, state, IntLanes{-1, -1, -1, -1});
    FloatLanes output{};
    // Every lane's output equals its input, whatever the integer lanes hold.
    off.Process(output, input, nullptr, state, IntLanes{-1, 0, -1, 0});
    EXPECT_EQ(output, input);
    state->~ModulationProcessBaseSubRateParams();
}
