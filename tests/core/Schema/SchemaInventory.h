#pragma once

// The expected shape of each registered schema file. Test files contribute the rows of the schema files
// they cover with a static SchemaInventoryRows; InventoryTest checks every row against the generated
// descriptor pool.

#include <string>
#include <vector>

namespace SchemaTest
{

struct SchemaFileRow
{
    std::string file;                 // registered name, e.g. "API/Message/ObjectPath.proto"
    std::string package;              // "ZelmProtocolMessage" or "ZelmProtocolMessage.SoundDatabase"
    std::vector<std::string> imports; // in declared order
    int messages = 0;                 // nested ones included
    int nestedMessages = 0;
    int enums = 0;                    // nested ones included
    int nestedEnums = 0;
    std::string service;              // empty when the file declares none
    int rpcs = 0;
};

std::vector<SchemaFileRow>& SchemaInventory();

struct SchemaInventoryRows
{
    explicit SchemaInventoryRows(std::vector<SchemaFileRow> rows)
    {
        for (auto& row : rows)
            SchemaInventory().push_back(std::move(row));
    }
};

inline const char* const MainPackage = "ZelmProtocolMessage";
inline const char* const DatabasePackage = "ZelmProtocolMessage.SoundDatabase";

} // namespace SchemaTest
