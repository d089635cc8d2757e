#pragma once

#include "Parameter/FixedStringListParameterDescriptor.h"

namespace Corvane
{

/** What a modulation process gate passes while open: a fixed value, the control source's value or the process
 * input's value. */
class GateOutputModeParameterDescriptor : public FixedStringListParameterDescriptor
{
public:
    /** The storage converter is not owned. */
    GateOutputModeParameterDescriptor(const char* descriptorName,
                                      const ParameterStorageConverter* storageConverter);
};

} // namespace Corvane
