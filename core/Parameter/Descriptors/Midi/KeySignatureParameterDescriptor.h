#pragma once

#include "Parameter/BasicParameterDescriptor.h"

namespace Corvane
{

/** The key of a scale, 0..11, shown as a note name without octave ("C" to "B", sharps only). */
class KeySignatureParameterDescriptor : public IntegerParameterDescriptor
{
public:
    explicit KeySignatureParameterDescriptor(const char* descriptorName);

    std::string ConvertValueToText(const Value& value) const override;

    /** The note name the text begins with; 0 ("C") when none. */
    Value ConvertTextToValue(const std::string& text) const override;
};

} // namespace Corvane
