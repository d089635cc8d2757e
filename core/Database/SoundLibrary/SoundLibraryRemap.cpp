/*
 * Rewrites stored sound files so that their references to multisamples point at multisamples found
 * by name in chosen target collections. GetMultiSampleRemapTable builds the old-to-new UUID table.
 * RemapMultiSampleReferences then runs RemapStoredObjects once for each of four stored kinds, each
 * described by a RemapKind that creates the right protobuf message and calls the matching
 * MultiSampleRemap function. Each object is read from its file, remapped in memory and written
 * back only when its remap changed something. Every step appends lines to one shared log that the
 * caller receives.
 */
#include "Database/SoundLibrary/SoundLibrary.h"

#include "Bank/PCM/MultiSampleSet.pb.h"
#include "Bank/Performance.pb.h"
#include "Bank/Program.pb.h"
#include "Database/SQLite/DatabaseErrorBoundary.h"
#include "Database/SoundDatabase.pb.h"
#include "Database/SoundLibrary/MultiSampleRemap.h"
#include "Object/Files/SafeFileSave.h"
#include "Object/Files/StoredObjectFile.h"
#include "SubRate/Components/XvdPianoType/XvdPianoType.pb.h"

#include <functional>
#include <memory>
#include <system_error>
#include <type_traits>

namespace Corvane
{

using DataType = ZelmProtocolMessage::SoundDatabase::DataType;

/** One kind of stored sound that refers to multisamples: how it is stored and how it is remapped. */
struct SoundLibrary::RemapKind
{
    // The data type whose UUIDs are listed, the type name and version the file is read and written
    // with, a factory for an empty message of that type, and the remap that returns how many
    // references it changed.
    DataType dataType;
    const char* typeName;
    int32_t version;
    std::function<std::unique_ptr<google::protobuf::Message>()> create;
    std::function<int32_t(google::protobuf::Message&, const RemapTable&, std::string&)> remap;
};

namespace
{

/** The message type that a remap operation works on. */
template <typename Message>
Message& RemapMessage(int32_t (*)(Message&, const MultiSampleRemap::RemapTable&, std::string&));

} // namespace

bool SoundLibrary::GetMultiSampleRemapTable(const std::map<Poco::UUID, std::string>& sources,
                                            const std::set<std::string>& targetCollections,
                                            std::map<Poco::UUID, Poco::UUID>& remapTable, std::string& log)
try
{
    const DatabaseErrorBoundary boundary;
    // Each source is a multisample UUID with its name. A name without a match is only logged, so
    // its UUID stays out of the table and its references are left unchanged.
    for (const auto& [from, name] : sources)
    {
        bool isUnique = false;
        const Poco::UUID to = database->FindUuidByNameInCollections(name, targetCollections, isUnique);
        if (to.isNull())
        {
            log += "No match found for '" + name + "'\n";
            continue;
        }
        // A name found more than once is still mapped, to the UUID the database returned, but the
        // log line says WITH DUPLICATE.
        log += "Matched '" + from.toString() + "' ('" + name + "') at " + to.toString() +
               (isUnique ? " uniquely\n" : " WITH DUPLICATE\n");
        remapTable[from] = to;
    }
    return true;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("GetMultiSampleRemapTable", error, false);
}

int32_t SoundLibrary::RemapMultiSampleReferences(const std::map<Poco::UUID, std::string>& sources,
                                                 const std::set<std::string>& targetCollections,
                                                 std::string& log)
try
{
    const DatabaseErrorBoundary boundary;
    RemapTable table;
    // The returned flag is not checked. After a Poco exception inside it, the table keeps whatever
    // was matched before the failure and the remap goes on with that.
    GetMultiSampleRemapTable(sources, targetCollections, table, log);

    // The message type is taken from the remap function's first parameter through RemapMessage,
    // which is only used inside decltype. This way each entry's factory, version and downcast
    // always match its function.
    const auto makeKind = [](DataType dataType, const char* typeName, auto remap)
    {
        using Message = std::remove_reference_t<decltype(RemapMessage(remap))>;
        return RemapKind{
            dataType, typeName, Message::CURRENT_VERSION, [] { return std::make_unique<Message>(); },
            [remap](google::protobuf::Message& message, const RemapTable& remapTable, std::string& lines)
            { return remap(static_cast<Message&>(message), remapTable, lines); }};
    };
    namespace Types = ZelmProtocolMessage::SoundDatabase;
    const RemapKind kinds[] = {
        makeKind(Types::DATA_TYPE_PERFORMANCE, "Performance", &MultiSampleRemap::RemapPerformance),
        makeKind(Types::DATA_TYPE_PROGRAM, "Program", &MultiSampleRemap::RemapProgram),
        makeKind(Types::DATA_TYPE_MULTISAMPLE_SET, "MultiSampleSet", &MultiSampleRemap::RemapMultiSampleSet),
        makeKind(Types::DATA_TYPE_PIANO_TYPE, "XvdPianoType", &MultiSampleRemap::RemapPcmPatch),
    };
    int32_t changed = 0;
    // The total counts remapped references, not files: two files with three and one changed
    // references give 4.
    for (const RemapKind& kind : kinds)
        changed += RemapStoredObjects(kind, table, log);
    // Storage is synchronised once, after all four kinds; a Poco exception anywhere above returns
    // -1 through the boundary instead.
    SynchronizeStorage(nullptr);
    return changed;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("RemapMultiSampleReferences", error, -1);
}

int32_t SoundLibrary::RemapStoredObjects(const RemapKind& kind, const RemapTable& table, std::string& log)
{
    std::set<Poco::UUID> uuids;
    database->GetUuidsForDataType(kind.dataType, uuids);
    int32_t changed = 0;
    for (const Poco::UUID& uuid : uuids)
    {
        const std::filesystem::path path = GetObjectFilePath(uuid);
        const std::unique_ptr<google::protobuf::Message> message = kind.create();
        ObjectInfo info;
        // A missing or unreadable file is logged and skipped, so one bad object does not stop the
        // rest of its kind.
        if (!ReadObjectForRemap(kind, path, *message, info, log))
            continue;
        const int32_t remappings = kind.remap(*message, table, log);
        // Only what reached the file counts as changed.
        if (remappings != 0 && RewriteRemappedObject(kind, path, *message, info, remappings, log))
            changed += remappings;
    }
    return changed;
}

bool SoundLibrary::ReadObjectForRemap(const RemapKind& kind, const std::filesystem::path& path,
                                      google::protobuf::Message& message, ObjectInfo& info, std::string& log)
{
    std::error_code error;
    // The error_code overload does not throw; a file-system error counts as the file not being
    // found.
    if (!std::filesystem::exists(path, error))
    {
        log += std::string("ERROR: Unable to find file for ") + kind.typeName + " at " + path.string() + "\n";
        return false;
    }
    // Reading fills info with the object's stored info, which the rewrite writes back beside the
    // remapped message.
    if (!ReadMessageFromFile(path.string(), message, kind.typeName, kind.version, &info))
    {
        log += std::string("ERROR: Unable to read file for ") + kind.typeName + " at " + path.string() + "\n";
        return false;
    }
    return true;
}

bool SoundLibrary::RewriteRemappedObject(const RemapKind& kind, const std::filesystem::path& path,
                                         const google::protobuf::Message& message, const ObjectInfo& info,
                                         int32_t remappings, std::string& log)
{
    // Through a safe save, so that a failed write leaves the stored sound as it was.
    std::string image;
    // The whole file is built in memory first, and WriteFileSafely is reached only when that
    // succeeded.
    if (!WriteMessageToMemory(image, message, kind.typeName, kind.version, &info) ||
        !WriteFileSafely(path.string(), image))
    {
        log += std::string("ERROR: Error rewriting modified file for ") + kind.typeName + "'" + info.name() +
               "' at " + path.string() + "\n";
        return false;
    }
    log += std::string("Success: Rewrote ") + kind.typeName + " '" + info.name() + "' with " +
           std::to_string(remappings) + " remappings at " + path.string() + "\n";
    return true;
}

} // namespace Corvane
