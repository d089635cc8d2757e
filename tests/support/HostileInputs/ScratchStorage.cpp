/*
 * Makes the scratch folder and the sound library once per process, on first call, through
 * function-local statics. The library's constructor calls ScratchStorageRoot, which calls
 * ScratchFolder, so the folder finishes construction first; statics are destroyed in reverse
 * order, so the library goes before the folder is deleted.
 */
#include "ScratchStorage.h"

#include "OutsideInputParsers.h"

#include "Object/Files/FileSystem.h"

namespace HostileInputs
{

using namespace Corvane;

const juce::File& ScratchFolder()
{
    struct Folder
    {
        Folder() { file.createDirectory(); }
        ~Folder() { file.deleteRecursively(); }
        // A fresh UUID in the name keeps concurrent processes out of each other's folders.
        const juce::File file = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                    .getChildFile("zelm-outside-input-" + juce::Uuid().toString());
    };
    static const Folder folder;
    return folder.file;
}

std::filesystem::path ScratchStorageRoot()
{
    return std::filesystem::path(ScratchFolder().getFullPathName().toStdString()) / "Home" / "Storage";
}

SoundLibrary& ScratchLibrary()
{
    struct Library
    {
        Library()
        {
            // Aborts here rather than letting later parsers run against storage that was never
            // made.
            Require(FileSystem::GetInstance()->Initialize(ScratchStorageRoot(), true),
                    "the storage root is made");
            library = SoundLibrary::GetInstance();
            library->Initialize();
            for (const char* name : {"Pad", "Piano", "Strings"})
            {
                SoundLibraryBase::Record record;
                record.set_data_type(ZelmProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM);
                // Sixteen copies of the name's second letter give distinct uuids: "Pad" gives 'a',
                // "Piano" 'i', "Strings" 't'.
                record.mutable_info()->set_uuid(std::string(16, name[1]));
                record.mutable_info()->set_name(name);
                record.mutable_info()->add_tag("Warm");
                record.mutable_info()->set_collection_name("Factory");
                library->GetDatabase()->InsertOrReplaceRecord(record);
            }
        }
        // The last engine root may have deleted it with the process's other singletons already.
        ~Library() { delete SoundLibrary::GetExistingInstance(); }
        SoundLibrary* library = nullptr;
    };
    static const Library scratch;
    return *scratch.library;
}

} // namespace HostileInputs
