#pragma once

#include "Parameter/Value.h"

namespace Corvane
{

class ParameterDescriptor;

/** Translates between the value a parameter holds and the form kept in stored files and messages.
    Converters are small stateless objects shared by many descriptors; the descriptor is passed for
    converters that need its range.
*/
class ParameterStorageConverter
{
public:
    virtual ~ParameterStorageConverter();

    virtual Value ConvertValueToStorage(const ParameterDescriptor& descriptor, const Value& value) const = 0;
    virtual Value ConvertValueFromStorage(const ParameterDescriptor& descriptor,
                                          const Value& storedValue) const = 0;
};

//==============================================================================
/** Stores the value unchanged: the default of descriptors built without a converter. */
class GenericParameterStorageConverter : public ParameterStorageConverter
{
public:
    Value ConvertValueToStorage(const ParameterDescriptor& descriptor, const Value& value) const override;
    Value ConvertValueFromStorage(const ParameterDescriptor& descriptor,
                                  const Value& storedValue) const override;

    static const GenericParameterStorageConverter& GetInstance();
};

//==============================================================================
/** Keeps an integer count of 1/Scale units in the parameter and the real number in storage: the
    integer 1500 of scale 1000 is stored as 1.5 and read back as 1500 (rounded half away from zero).

    A stored float that is NaN or infinite, or too large for the descriptor, reads as the nearest end
    of the descriptor's range (NaN as 0 within the range), never as an undefined integer.
*/
template <int Scale> class ScaledFloatParameterStorageConverter : public ParameterStorageConverter
{
public:
    Value ConvertValueToStorage(const ParameterDescriptor& descriptor, const Value& value) const override;
    Value ConvertValueFromStorage(const ParameterDescriptor& descriptor,
                                  const Value& storedValue) const override;

    static const ScaledFloatParameterStorageConverter& GetInstance()
    {
        static const ScaledFloatParameterStorageConverter instance;
        return instance;
    }
};

/** The stored float times the scale, clamped to the descriptor's range and rounded half away from
    zero; the safe core of every scaled read.
*/
int32_t ScaleStoredFloatIntoRange(float stored, double scale, const ParameterDescriptor& descriptor);

} // namespace Corvane
