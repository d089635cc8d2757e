/*
 * Defines the out-of-line virtual destructor of the abstract object directory interface.
 */
#include "Object/ObjectDirectory.h"

namespace Corvane
{

ObjectDirectory::~ObjectDirectory() = default;

} // namespace Corvane
