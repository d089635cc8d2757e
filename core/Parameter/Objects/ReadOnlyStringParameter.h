#pragma once

#include "Parameter/Objects/StringParameter.h"

namespace Corvane
{

/** A text that clients read but cannot edit (addresses, versions). Its value starts empty. */
class ReadOnlyStringParameter : public StringParameter
{
public:
    bool IsValueEditable() override;
};

} // namespace Corvane
