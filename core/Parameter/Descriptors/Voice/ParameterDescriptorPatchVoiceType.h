#pragma once

#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/Conversion/ParameterStorageConverter.h"

namespace Corvane
{

/** The voice model of a program patch: an index into the voice model list, shown as the model's
    name and stored as its key, so that files survive changes of the list. Its range follows the
    list at every call.
*/
class ParameterDescriptorPatchVoiceType : public IntegerParameterDescriptor
{
public:
    /** The model's key as a UUID; an unknown key reads as the first (off) model. */
    class StorageConverter : public FunctionStorageConverter
    {
    public:
        using FunctionStorageConverter::FunctionStorageConverter;
    };

    explicit ParameterDescriptorPatchVoiceType(const char* descriptorName);

    int32_t GetMaxInt() const override;

    /** The model's name; the empty text outside the list. */
    std::string ConvertValueToText(const Value& value) const override;

    /** The index of the model of that name; the first model when none has it. */
    Value ConvertTextToValue(const std::string& text) const override;
};

} // namespace Corvane
