// Stand-in for the import of object-info files until it joins the library: it takes nothing.

#include "Database/SoundLibrary/SoundLibrary.h"

namespace Corvane
{

bool SoundLibrary::ImportObjectInfoFile(const std::filesystem::path&, ImportContext&)
{
    return false;
}

} // namespace Corvane
