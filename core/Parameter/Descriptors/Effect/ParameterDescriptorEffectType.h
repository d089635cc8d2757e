#pragma once

#include "Parameter/Conversion/ParameterStorageConverter.h"
#include "Parameter/IntParameterDescriptor.h"

namespace Corvane
{

/** The choice of an effect algorithm: an index into the effect algorithm list, named after the
    algorithm and stored as the algorithm's identifier, so that files survive changes of the list.
    Its range and names follow the list at every call.
*/
class ParameterDescriptorEffectType : public IntParameterDescriptor
{
public:
    /** The algorithm's identifier as a UUID; an unknown identifier reads as the bypass algorithm. */
    class StorageConverter : public FunctionStorageConverter
    {
    public:
        using FunctionStorageConverter::FunctionStorageConverter;
    };

    explicit ParameterDescriptorEffectType(const char* descriptorName);

    int32_t GetMaxInt() const override;

    /** In range and not marked unavailable. */
    bool IsValidValue(const Value& value) const override;
    ValueType GetType() const override;

    /** The algorithm's name; the empty text for an index outside the list. */
    std::string ConvertValueToText(const Value& value) const override;

private:
    StorageConverter effectStorageConverter;
};

} // namespace Corvane
