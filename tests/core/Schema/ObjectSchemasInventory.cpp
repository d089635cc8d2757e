// Inventory rows of the object, parameter-descriptor and sound-library services and of the sound
// database's search and sort conditions.

#include "SchemaInventory.h"

namespace SchemaTest
{
namespace
{

// The import lists handed to the rows below; conditionImports is shared by both condition files,
// which import only SoundDatabase.proto.
const std::vector<std::string> objectImports{"API/Message/ObjectPath.proto", "API/Message/QueryResult.proto",
                                             "Parameter/Value.proto", "Storage/ObjectInfo.proto",
                                             "SubRate/Modulation/ModulationSource.proto"};
const std::vector<std::string> descriptorImports{"API/Message/QueryResult.proto", "Parameter/Value.proto",
                                                 "Parameter/ParameterDescriptor.proto"};
const std::vector<std::string> soundLibraryImports{
    "API/Message/QueryResult.proto",
    "Database/SoundDatabase.proto",
    "Database/SoundDatabaseRecord.proto",
    "Database/SoundDatabaseSearchCondition.proto",
    "Database/SoundDatabaseSortCondition.proto",
    "Storage/ObjectInfo.proto",
};
const std::vector<std::string> conditionImports{"Database/SoundDatabase.proto"};

// One row per schema file, in the same order as AllFiles in the layout tests. The last column
// matches the method tables tested there (36, 12 and 45); the two condition files have no service,
// so they get an empty name and 0. The descriptor file's 28 equals its 14 declared
// request/response pairs.
const SchemaInventoryRows objectRows({
    {"API/Message/ObjectMessages.proto", MainPackage, objectImports, 73, 1, 1, 0, "ObjectService", 36},
    {"API/Message/ParameterDescriptorMessages.proto", MainPackage, descriptorImports, 28, 0, 0, 0,
     "ParameterDescriptorService", 12},
    {"API/Message/SoundLibraryMessages.proto", MainPackage, soundLibraryImports, 95, 2, 1, 1,
     "SoundLibraryService", 45},
    {"Database/SoundDatabaseSearchCondition.proto", DatabasePackage, conditionImports, 4, 3, 2, 2, "", 0},
    {"Database/SoundDatabaseSortCondition.proto", DatabasePackage, conditionImports, 2, 1, 2, 2, "", 0},
});

} // namespace
} // namespace SchemaTest
