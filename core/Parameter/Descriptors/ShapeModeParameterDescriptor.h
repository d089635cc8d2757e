#pragma once

#include "Parameter/FixedStringListParameterDescriptor.h"

namespace Corvane
{

/** Whether a shaping process bends both halves of its input alike or each on its own. */
class ShapeModeParameterDescriptor : public FixedStringListParameterDescriptor
{
public:
    /** The storage converter is not owned. */
    ShapeModeParameterDescriptor(const char* descriptorName,
                                 const ParameterStorageConverter* storageConverter);
};

} // namespace Corvane
