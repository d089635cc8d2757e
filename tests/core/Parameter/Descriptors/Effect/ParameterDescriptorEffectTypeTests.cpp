/*
 * Checks the effect type descriptor, a string list whose entries come from the shared effect
 * algorithm manager. Values are list indices. Storage holds the algorithm's 16-byte identifier as
 * a UUID value, and reading maps an identifier back to its index, falling back to 0 for anything
 * unknown or of another kind.
 */
#include "Parameter/Descriptors/Effect/ParameterDescriptorEffectType.h"

#include "Parameter/Descriptors/Effect/EffectAlgorithmManager.h"

#include <gtest/gtest.h>

using namespace Corvane;

namespace
{

// Builds a UUID value from 16 raw identifier bytes, the form the descriptor stores.
Value UuidValue(const EffectAlgorithmBase::IdBytes& bytes)
{
    Poco::UUID uuid;
    uuid.copyFrom(reinterpret_cast<const char*>(bytes.data()));
    Value value;
    value.SetUuid(uuid);
    return value;
}

/** Each test starts from a list holding only the bypass algorithm. */
class EffectTypeTest : public ::testing::Test
{
protected:
    // Deleting the instance makes the next GetInstance build a fresh manager, so algorithms
    // registered in one test do not carry into the next.
    EffectTypeTest() { delete EffectAlgorithmManager::GetInstance(); }
    ~EffectTypeTest() override { delete EffectAlgorithmManager::GetInstance(); }

    ParameterDescriptorEffectType effectType{"Test Effect Type"};
    const EffectAlgorithmBase::IdBytes delayId{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Only three bytes are given; the rest of the array is zero.
    const EffectAlgorithmBase::IdBytes chorusId{16, 15, 14};
};

} // namespace

TEST_F(EffectTypeTest, OnlyTheBypassAlgorithm)
{
    EXPECT_EQ(effectType.GetMaxInt(), 0);
    EXPECT_EQ(effectType.GetMinInt(), 0);
    EXPECT_EQ(effectType.GetType(), ParameterDescriptor::StringList);
    EXPECT_EQ(effectType.ConvertValueToText(Value(0)), "Off");
    // "Off" is stored as the factory effect identifier of number 0; the nil identifier still reads
    // as "Off".
    EXPECT_EQ(effectType.ConvertValueToStorage(Value(0)),
              UuidValue({0x5a, 0x65, 0x6c, 0x6d, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(effectType.ConvertValueFromStorage(UuidValue({})), Value(0));
    EXPECT_EQ(effectType.ConvertValueFromStorage(UuidValue(delayId)), Value(0));
    EXPECT_EQ(effectType.ConvertValueFromStorage(Value()), Value(0));
    EXPECT_EQ(effectType.ConvertValueFromStorage(Value(std::string("not a uuid"))), Value(0));
}

TEST_F(EffectTypeTest, AlgorithmsByIndexNameAndIdentifier)
{
    EffectAlgorithmManager& manager = *EffectAlgorithmManager::GetInstance();
    EXPECT_EQ(manager.RegisterAlgorithm(std::make_unique<EffectAlgorithmBase>("Delay", delayId)), 1);
    // Registration returns the new list index. Chorus is registered with the extra flag set, and
    // it is the entry later reported as listed but not a valid choice.
    EXPECT_EQ(manager.RegisterAlgorithm(std::make_unique<EffectAlgorithmBase>("Chorus", chorusId), true), 2);
    EXPECT_EQ(manager.GetEntry(2).algorithm->GetListIndex(), 2);

    EXPECT_EQ(effectType.GetMaxInt(), 2);
    EXPECT_EQ(effectType.ConvertValueToText(Value(1)), "Delay");
    EXPECT_EQ(effectType.ConvertValueToText(Value(2)), "Chorus");
    EXPECT_EQ(effectType.ConvertValueToStorage(Value(1)), UuidValue(delayId));
    EXPECT_EQ(effectType.ConvertValueToStorage(Value(9)), UuidValue(chorusId)); // clipped first
    EXPECT_EQ(effectType.ConvertValueFromStorage(UuidValue(chorusId)), Value(2));
    // Storage also accepts the identifier written as text.
    EXPECT_EQ(effectType.ConvertValueFromStorage(Value(UuidValue(delayId).ToText())), Value(1));
    EXPECT_EQ(effectType.ConvertTextToValue("1"), Value(1));
    // Text is parsed as an index and clipped to the list, so 7 becomes 2.
    EXPECT_EQ(effectType.ConvertTextToValue("7"), Value(2));

    // An unavailable algorithm stays listed but cannot be chosen.
    EXPECT_TRUE(effectType.IsValidValue(Value(1)));
    EXPECT_FALSE(effectType.IsValidValue(Value(2)));
    EXPECT_FALSE(effectType.IsValidValue(Value(3)));
    EXPECT_FALSE(effectType.IsValidValue(Value(-1)));
}

TEST_F(EffectTypeTest, IndexOutsideTheListHasNoName)
{
    EXPECT_EQ(effectType.ConvertValueToText(Value(1)), "");
    EXPECT_EQ(effectType.ConvertValueToText(Value(-1)), "");
    EXPECT_EQ(effectType.ConvertValueToText(Value(2147483647)), "");
    // A non-integer value reads as index 0, Off.
    EXPECT_EQ(effectType.ConvertValueToText(Value(std::string("x"))), "Off");
    // With only the bypass entry, index 1 is past the end, and GetEntry throws instead of
    // returning a default.
    EXPECT_THROW(EffectAlgorithmManager::GetInstance()->GetEntry(1), std::out_of_range);
}
