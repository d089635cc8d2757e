/*
 * Marks the string parameter as readable but never editable.
 */
#include "Parameter/ReadOnlyStringParameter.h"

namespace Corvane
{

bool ReadOnlyStringParameter::IsValueEditable()
{
    return false;
}

} // namespace Corvane
