#pragma once

#include "Parameter/Value.h"

#include <array>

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
        static constinit const ScaledFloatParameterStorageConverter instance{};
        return instance;
    }
};

/** Stores a list index as a fixed code per entry, so that files stay valid when the order of the
    entries changes. Reading a code back takes the first entry with that code; an unknown code reads
    as the not-found index. Without codes the entries store as their own index.
*/
template <int Count> class TableMappingStorageConverter : public ParameterStorageConverter
{
public:
    TableMappingStorageConverter()
    {
        for (int i = 0; i < Count; ++i)
            codes[static_cast<size_t>(i)] = i;
    }

    explicit TableMappingStorageConverter(const std::array<int32_t, Count>& entryCodes, int32_t notFound = 0)
        : codes(entryCodes)
        , notFoundIndex(notFound)
    {
    }

    Value ConvertValueToStorage(const ParameterDescriptor&, const Value& value) const override
    {
        // The descriptor clips first; an index outside the table still must not read beyond it.
        const int32_t index = value.GetInt();
        return Value(index >= 0 && index < Count ? codes[static_cast<size_t>(index)] : 0);
    }

    Value ConvertValueFromStorage(const ParameterDescriptor&, const Value& storedValue) const override
    {
        const int32_t code = storedValue.GetInt();
        for (int i = 0; i < Count; ++i)
            if (codes[static_cast<size_t>(i)] == code)
                return Value(i);
        return Value(notFoundIndex);
    }

private:
    std::array<int32_t, Count> codes;
    int32_t notFoundIndex = 0;
};

//==============================================================================
/** A converter made of two functions of the value alone, for a descriptor whose stored form is its
    own (a list entry's key, a time in minutes): the descriptor defines the two beside it, and names
    its converter by deriving it from this one with the constructor inherited.
*/
class FunctionStorageConverter : public ParameterStorageConverter
{
public:
    using Conversion = Value (*)(const Value& value);

    constexpr FunctionStorageConverter(Conversion toStorage, Conversion fromStorage)
        : store(toStorage)
        , read(fromStorage)
    {
    }

    Value ConvertValueToStorage(const ParameterDescriptor&, const Value& value) const override
    {
        return store(value);
    }

    Value ConvertValueFromStorage(const ParameterDescriptor&, const Value& storedValue) const override
    {
        return read(storedValue);
    }

private:
    Conversion store;
    Conversion read;
};

//==============================================================================
/** Stores a value-type index as its wire number (the orders differ from index 6 on). */
class ParameterTypeStorageConverter : public TableMappingStorageConverter<9>
{
public:
    ParameterTypeStorageConverter();

    static const ParameterTypeStorageConverter& GetInstance();
};

//==============================================================================
/** The stored float times the scale, clamped to the descriptor's range and rounded half away from
    zero; the safe core of every scaled read.
*/
int32_t ScaleStoredFloatIntoRange(float stored, double scale, const ParameterDescriptor& descriptor);

} // namespace Corvane
