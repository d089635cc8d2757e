// Stand-ins for the imports of object-info, collection and sample-bank files until they join the
// library: each takes nothing.

#include "Database/SoundLibrary/SoundLibrary.h"

namespace Corvane
{

bool SoundLibrary::ImportObjectInfoFile(const std::filesystem::path&, ImportContext&)
{
    return false;
}

bool SoundLibrary::ImportCollectionFile(const std::filesystem::path&, const Poco::UUID&, ImportContext&)
{
    return false;
}

bool SoundLibrary::ImportPcmBankFile(const std::filesystem::path&, ImportContext&)
{
    return false;
}

} // namespace Corvane
