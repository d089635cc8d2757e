#pragma once

// The folders that the storage tests of the object service and of its client's proxies share: a
// storage root of the test's own, and a folder that holds a sound library.
#include "PerformanceTesting.h"
#include "TempFolder.h"

#include <filesystem>

namespace ObjectServiceTesting
{

/** A storage root of the test's own and a folder outside it, made before the engine root and gone
    after it (the root writes its preferences there as it ends).
*/
struct StorageFolders
{
    ObjectTesting::TempFolder storage;
    ObjectTesting::TempFolder outside;
    std::filesystem::path root = storage.path / "Storage";
};

/** A library in a folder of the test's own, made before the engine root and gone after it. */
struct LibraryFolder
{
    ObjectTesting::TempFolder libraryFolder;
    PerformanceTesting::LibraryCleanup cleanup;
};

} // namespace ObjectServiceTesting
