/*
 * Defines the directory's destructor out of line.
 */
#include "API/Server/ObjectDirectory.h"

namespace Corvane
{

ObjectDirectory::~ObjectDirectory() = default;

} // namespace Corvane
