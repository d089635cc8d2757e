// Inventory rows of the shared schemas: object path, result code, file info, modulation source, undo
// status, descriptor remapping, values and descriptors, object info and sound-database records.

#include "SchemaInventory.h"

namespace SchemaTest
{
namespace
{

const SchemaInventoryRows sharedRows({
    {"API/Client/ParameterDescriptorRemapping.proto",
     MainPackage,
     {"Parameter/ParameterDescriptor.proto", "Parameter/Value.proto"},
     2,
     1,
     1,
     1,
     "",
     0},
    {"API/Message/ObjectPath.proto", MainPackage, {}, 1, 0, 0, 0, "", 0},
    {"API/Message/QueryResult.proto", MainPackage, {}, 0, 0, 1, 0, "", 0},
    {"API/Message/UndoStatus.proto", MainPackage, {}, 1, 0, 0, 0, "", 0},
    {"Parameter/ControlTaper.proto", MainPackage, {"Parameter/Value.proto"}, 3, 1, 0, 0, "", 0},
    {"Parameter/ParameterDescriptor.proto",
     MainPackage,
     {"Parameter/Value.proto", "Parameter/ControlTaper.proto"},
     1,
     0,
     1,
     1,
     "",
     0},
    {"Parameter/Value.proto", MainPackage, {}, 1, 0, 0, 0, "", 0},
    {"Storage/FileInfo.proto", MainPackage, {}, 2, 0, 1, 1, "", 0},
    {"Storage/ObjectInfo.proto", MainPackage, {}, 1, 0, 1, 1, "", 0},
    {"SubRate/Modulation/ModulationSource.proto", MainPackage, {}, 1, 0, 1, 1, "", 0},
    {"Database/SoundDatabase.proto", DatabasePackage, {}, 2, 0, 2, 0, "", 0},
    {"Database/SoundDatabaseRecord.proto",
     DatabasePackage,
     {"Database/SoundDatabase.proto", "Storage/ObjectInfo.proto"},
     1,
     0,
     0,
     0,
     "",
     0},
});

} // namespace
} // namespace SchemaTest
