/*
 * Checks the storage converters, which turn a descriptor's Int32 value into the form written to
 * storage and back. Scaled-float converters store the value divided by the scale and read it back
 * by multiplying and rounding. Table converters swap indices and codes, while the quantized
 * converter covers float steps and the generic one passes values through. Scaled reads are kept
 * within the descriptor's bounds, so a wide descriptor is used where only the arithmetic is
 * checked.
 */
#include "Parameter/Conversion/ParameterStorageConverter.h"

#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/QuantizedValueParameterDescriptor.h"
#include "ValueTesting.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace Corvane;
using namespace ValueTesting;

namespace
{

const IntegerParameterDescriptor& Wide()
{
    // Bounds of ±2e9 are wide enough that no row here is clipped.
    static IntegerParameterDescriptor descriptor("Test Storage Wide", -2000000000, 2000000000, false, true);
    return descriptor;
}

} // namespace

TEST(ParameterStorageConverter, ScaledFloatsPerScale)
{
    struct Row
    {
        const ParameterStorageConverter& converter;
        int32_t value;
        float stored;
        float readBack;
        int32_t read;
    };
    // The stored form is value/scale, for example 255/10 = 25.5. Reading back is readBack*scale,
    // rounded: 2.5 gives 3, 1.25*2 = 2.5 gives 3, -0.05*10 = -0.5 gives -1, and 0.0015*1000 = 1.5
    // gives 2.
    const std::vector<Row> rows{
        {ScaledFloatParameterStorageConverter<1>::GetInstance(), -7, -7.0f, 2.5f, 3},
        {ScaledFloatParameterStorageConverter<2>::GetInstance(), 3, 1.5f, 1.25f, 3},
        {ScaledFloatParameterStorageConverter<10>::GetInstance(), 255, 25.5f, -0.05f, -1},
        {ScaledFloatParameterStorageConverter<100>::GetInstance(), 2550, 25.5f, 0.005f, 1},
        {ScaledFloatParameterStorageConverter<1000>::GetInstance(), 1500, 1.5f, 0.0015f, 2},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.value);
        EXPECT_FLOAT_EQ(row.converter.ConvertValueToStorage(Wide(), Value(row.value)).GetFloat(), row.stored);
        EXPECT_EQ(row.converter.ConvertValueFromStorage(Wide(), FloatValue(row.readBack)), Value(row.read));
        EXPECT_EQ(row.converter.ConvertValueFromStorage(Wide(), Value(5)), Value(0)) << "an Int32 reads as 0";
    }
}

TEST(ParameterStorageConverter, HostileStoredFloatsStayInRange)
{
    IntegerParameterDescriptor percent("Test Storage Percent", 0, 1000, false, true);
    const auto& tenths = ScaledFloatParameterStorageConverter<10>::GetInstance();
    // NaN, both infinities and floats far beyond 32 bits; every one of them must land inside
    // 0..1000.
    const float hostile[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 3e38f, -3e38f};
    for (const float stored : hostile)
    {
        const int32_t read = tenths.ConvertValueFromStorage(percent, FloatValue(stored)).GetInt();
        EXPECT_GE(read, 0) << stored;
        EXPECT_LE(read, 1000) << stored;
    }
}

TEST(ParameterStorageConverter, TypeTableAndThreeCodes)
{
    const auto& types = ParameterTypeStorageConverter::GetInstance();
    struct Row
    {
        int32_t index, code;
    };
    // Indices 0..5 keep their own code, while 6, 7 and 8 are stored as 8, 6 and 7; each pair is
    // checked in both directions.
    for (const Row& row : std::vector<Row>{{0, 0}, {5, 5}, {6, 8}, {7, 6}, {8, 7}})
    {
        EXPECT_EQ(types.ConvertValueToStorage(Wide(), Value(row.index)), Value(row.code));
        EXPECT_EQ(types.ConvertValueFromStorage(Wide(), Value(row.code)), Value(row.index));
    }
    // A code with no index reads as index 0.
    EXPECT_EQ(types.ConvertValueFromStorage(Wide(), Value(9)), Value(0));

    // Built by default, the table maps each index to itself; code 3 lies outside it, so it reads
    // as 0.
    const TableMappingStorageConverter<3> identity;
    EXPECT_EQ(identity.ConvertValueFromStorage(Wide(), Value(2)), Value(2));
    EXPECT_EQ(identity.ConvertValueFromStorage(Wide(), Value(3)), Value(0));

    // Repeated codes read back to the lower index; an unknown code to the not-found index.
    const TableMappingStorageConverter<3> repeated({4, 9, 4}, 2);
    // Codes are {4, 9, 4} with not-found index 2: index 2 stores 4, but code 4 reads back as index
    // 0.
    EXPECT_EQ(repeated.ConvertValueToStorage(Wide(), Value(2)), Value(4));
    EXPECT_EQ(repeated.ConvertValueFromStorage(Wide(), Value(4)), Value(0));
    EXPECT_EQ(repeated.ConvertValueFromStorage(Wide(), Value(-1)), Value(2));
    EXPECT_EQ(repeated.ConvertValueToStorage(Wide(), Value(7)), Value(0)) << "never reads beyond the table";
}

TEST(ParameterStorageConverter, QuantizedAndGeneric)
{
    // Steps of 750: 1500 stores as 2.0, 1.0 reads as 750, and 0.002*750 = 1.5 rounds up to 2.
    const QuantizedValueParameterDescriptorSupport::StorageConverter quantized(750.0f);
    EXPECT_FLOAT_EQ(quantized.ConvertValueToStorage(Wide(), Value(1500)).GetFloat(), 2.0f);
    EXPECT_EQ(quantized.ConvertValueFromStorage(Wide(), FloatValue(1.0f)), Value(750));
    EXPECT_EQ(quantized.ConvertValueFromStorage(Wide(), FloatValue(0.002f)), Value(2)) << "1.5 rounds up";

    const auto& generic = GenericParameterStorageConverter::GetInstance();
    // Eighty characters of text go both ways unchanged.
    const Value text(std::string(80, 't'));
    EXPECT_EQ(generic.ConvertValueToStorage(Wide(), text), text);
    EXPECT_EQ(generic.ConvertValueFromStorage(Wide(), text), text);
}
