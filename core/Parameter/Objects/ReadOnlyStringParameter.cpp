/*
 * Stores text exactly as StringParameter does, but refuses edits.
 */
#include "Parameter/Objects/ReadOnlyStringParameter.h"

namespace Corvane
{

bool ReadOnlyStringParameter::IsValueEditable()
{
    return false;
}

} // namespace Corvane
