#pragma once

// Storable objects, file images and failing file operations for the tests of object files, safe
// save and defaults.

#include "ModelTesting.h"
#include "TempFolder.h"

#include "Object/Files/CodedStreamOutput.h"
#include "Object/Files/FileInfo.h"
#include "Object/Files/FileOperations.h"
#include "Object/Files/StoredObjectFile.h"

#include "Storage/ObjectInfo.pb.h"

#include <functional>
#include <sstream>
#include <string>

namespace ObjectFileTesting
{

using namespace ModelTesting;
using namespace ObjectTesting;

/** A note that stores one extra payload ("Extra", one blob item) after its own item. */
class NoteWithExtra : public TestNote
{
public:
    using TestNote::TestNote;

    void AddExtraPayloadInfo(FileInfo& header) override
    {
        FileInfo::AddPayloadInfo(header.GetHeader(), "Extra", 0, 1);
    }

    void WriteExtraPayloads(CodedStreamOutput& output) override { output.WriteBlob(extra); }

    bool CanReadExtraPayload(const FileInfo& header, int payloadIndex) override
    {
        return acceptExtra && header.GetHeader().payload_info(payloadIndex).type() == "Extra";
    }

    bool ReadExtraPayload(CodedStreamInput& input, const ZelmProtocolMessage::PayloadInfo&) override
    {
        return input.ReadBlob(extra);
    }

    std::string extra;
    bool acceptExtra = true;
};

inline void SetNote(TestNote& note, int32_t noteValue, int32_t velocityValue)
{
    note.note.SetValue(Value(noteValue), ServerObject::directChangeMode);
    note.velocity.SetValue(Value(velocityValue), ServerObject::directChangeMode);
}

/** The note and velocity, as "note/velocity". */
inline std::string NoteText(TestNote& note)
{
    return std::to_string(note.note.GetValue().ToInt()) + "/" +
           std::to_string(note.velocity.GetValue().ToInt());
}

/** The object file of a storable object: its header without object info, then its item. */
inline std::string ObjectFileImage(ServerObject& object)
{
    std::ostringstream stream;
    CodedStreamOutput output;
    output.AttachStream(&stream);
    object.WriteFileHeader(output, nullptr);
    object.WriteToStream(output);
    output.Close();
    return stream.str();
}

/** The object file of a note with these values. */
inline std::string NoteFileImage(int32_t noteValue, int32_t velocityValue)
{
    TestNote note("image");
    SetNote(note, noteValue, velocityValue);
    return ObjectFileImage(note);
}

inline ZelmProtocolMessage::ObjectInfo MakeInfo(const std::string& name)
{
    ZelmProtocolMessage::ObjectInfo info;
    info.set_name(name);
    return info;
}

//==============================================================================
/** File operations of which one chosen step fails with an I/O error; every other call reaches the
    system. Installed for the lifetime of the object.
*/
class FailingFileOperations : public FileOperations
{
public:
    enum class Step
    {
        none,
        sync,
        exchange,        // the new file and the old swapping names
        copyToBackup,    // the old file copied for the backup (without an exchange)
        renameToBackup,  // the old file becoming the backup
        renameIntoPlace, // the temporary file becoming the file (without an exchange)
        renameFromBackup // the backup going back in place
    };

    explicit FailingFileOperations(Step step = Step::none, bool canExchange = true)
        : failing(step)
        , exchangeSupported(canExchange)
    {
        SetCurrent(this);
    }

    ~FailingFileOperations() override { SetCurrent(nullptr); }

    std::error_code SyncDescriptor(int fd) override
    {
        ++syncs;
        return failing == Step::sync ? Failure() : FileOperations::SyncDescriptor(fd);
    }

    std::error_code Copy(const std::string& from, const std::string& to) override
    {
        return Stepped(failing == Step::copyToBackup ? Failure() : FileOperations::Copy(from, to));
    }

    std::error_code Rename(const std::string& from, const std::string& to) override
    {
        const bool toBackup = EndsWith(to, ".bak");
        const bool intoPlace = EndsWith(from, ".tmp") && !toBackup;
        const bool fromBackup = EndsWith(from, ".bak");
        if ((failing == Step::renameToBackup && toBackup) ||
            (failing == Step::renameIntoPlace && intoPlace) ||
            (failing == Step::renameFromBackup && fromBackup))
            return Stepped(Failure());
        return Stepped(FileOperations::Rename(from, to));
    }

    std::error_code Exchange(const std::string& first, const std::string& second) override
    {
        if (!exchangeSupported)
            return std::make_error_code(std::errc::invalid_argument);
        return Stepped(failing == Step::exchange ? Failure() : FileOperations::Exchange(first, second));
    }

    Step failing;
    bool exchangeSupported;
    int syncs = 0;

    /** Called after every copy, rename and exchange, so that a test can look at the files between
        the steps.
    */
    std::function<void()> afterEachStep;

private:
    static std::error_code Failure() { return std::make_error_code(std::errc::io_error); }

    std::error_code Stepped(std::error_code result)
    {
        if (afterEachStep)
            afterEachStep();
        return result;
    }

    static bool EndsWith(const std::string& text, const std::string& end)
    {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }
};

} // namespace ObjectFileTesting
