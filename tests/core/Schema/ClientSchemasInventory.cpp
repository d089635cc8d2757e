// Inventory rows of the client, notification, file-system, undo and event schemas.

#include "SchemaInventory.h"

namespace SchemaTest
{
namespace
{

// clang-format off
const SchemaInventoryRows clientRows({
    {"API/Message/ClientMessages.proto", MainPackage, {"API/Message/QueryResult.proto"},
     14, 0, 0, 0, "ClientService", 7},
    {"API/Message/EventMessages.proto", MainPackage, {"API/Message/QueryResult.proto"},
     6, 0, 0, 0, "EventService", 3},
    {"API/Message/FileSystemMessages.proto", MainPackage, {"API/Message/QueryResult.proto"},
     27, 1, 0, 0, "FileSystemService", 14},
    {"API/Message/ServerMessages.proto", MainPackage,
     {"API/Message/ObjectPath.proto", "API/Message/UndoStatus.proto", "Database/SoundDatabase.proto",
      "Database/SoundDatabaseRecord.proto", "Parameter/Value.proto", "Storage/ObjectInfo.proto"},
     32, 0, 2, 1, "", 0},
    {"API/Message/UndoMessages.proto", MainPackage, {"API/Message/QueryResult.proto", "API/Message/UndoStatus.proto"},
     14, 0, 0, 0, "UndoService", 7},
});
// clang-format on

} // namespace
} // namespace SchemaTest
