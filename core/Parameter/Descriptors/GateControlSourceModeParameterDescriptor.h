#pragma once

#include "Parameter/FixedStringListParameterDescriptor.h"

namespace Corvane
{

/** What opens a modulation process gate: its own control source or the process input. */
class GateControlSourceModeParameterDescriptor : public FixedStringListParameterDescriptor
{
public:
    /** The storage converter is not owned. */
    GateControlSourceModeParameterDescriptor(const char* descriptorName,
                                             const ParameterStorageConverter* storageConverter);
};

} // namespace Corvane
