#pragma once

#include "Parameter/BasicParameterDescriptor.h"

namespace Corvane
{

/** A number of loop repeats: 0 reads "Off" and the maximum "Inf" (endless), so a range of 0 to 127
    offers 1 to 126 repeats besides.
*/
class LoopCountParameterDescriptor : public BasicParameterDescriptor
{
public:
    LoopCountParameterDescriptor(const char* descriptorName, int32_t minimum, int32_t maximum,
                                 bool modulatable);

    std::string ConvertValueToText(const Value& value) const override;
};

} // namespace Corvane
