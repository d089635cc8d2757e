#pragma once

#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/Conversion/ParameterStorageConverter.h"
#include "Parameter/Conversion/ParameterTextConverter.h"

namespace Corvane
{

/** The converters of values that count steps of 1/scale of a real unit, where the scale need not be
    a whole power of ten (750 steps per second, say).
*/
struct QuantizedValueParameterDescriptorSupport
{
    /** Stores the real number (value / scale) and reads it back rounded half away from zero. */
    class StorageConverter : public ParameterStorageConverter
    {
    public:
        explicit StorageConverter(float scale);

        Value ConvertValueToStorage(const ParameterDescriptor& descriptor, const Value& value) const override;
        Value ConvertValueFromStorage(const ParameterDescriptor& descriptor,
                                      const Value& storedValue) const override;

    private:
        float scale;
    };

    /** Shows value / scale with a fixed number of decimals ("+" on positive values when asked) and
        reads a number back in the real unit; a text that is not a number gives 0.
    */
    class DefaultParameterTextConverter : public ParameterTextConverter
    {
    public:
        DefaultParameterTextConverter(float scale, int32_t decimals, bool showPlus);

        std::string ConvertValueToText(int32_t value) const override;
        int32_t ConvertTextToValue(const std::string& text) const override;

    private:
        float scale;
        int32_t decimals;
        bool showPlus;
    };
};

//==============================================================================
/** An integer range of steps of 1/scale of a real unit, shown and stored in that unit through its
    own quantised converters.
*/
class QuantizedValueParameterDescriptor : public BasicParameterDescriptor
{
public:
    QuantizedValueParameterDescriptor(const char* descriptorName, int32_t minimum, int32_t maximum,
                                      float scale, int32_t decimals, bool showPlus, bool modulatable);

    float GetScale() const { return scale; }

protected:
    float scale;
    QuantizedValueParameterDescriptorSupport::DefaultParameterTextConverter quantizedTextConverter;
    QuantizedValueParameterDescriptorSupport::StorageConverter quantizedStorageConverter;
};

} // namespace Corvane
