/*
 * Keeps a tree node named "Program" that owns the track's current program through a shared
 * pointer. It forwards storage, object info, database identity and child listing to that program.
 * The program's parent is the track's object, not the container. Buffer loads, non-undoable
 * database loads and default recalls are handed to the ProgramLoader rather than applied here.
 * PrepareProgram and then SwapProgram install a new program, and the swap exchanges parents so
 * only the installed program hangs below the track.
 */
#include "Bank/Program/ProgramContainer.h"

#include "Bank/Program/ProgramLoader.h"
#include "Bank/Program/ProgramTrack.h"

#include <cstring>

namespace Corvane
{

namespace
{

ServerObject* TrackObjectOf(ProgramTrack* track)
{
    return track != nullptr ? track->GetTrackObject() : nullptr;
}

// Null at either step gives null, so without a track the first program is built without an engine
// context.
EngineContext* EngineContextOf(ProgramTrack* track)
{
    ServerObject* trackObject = TrackObjectOf(track);
    return trackObject != nullptr ? EngineContextOf(trackObject->GetObjectTree()) : nullptr;
}

} // namespace

ProgramContainer::ProgramContainer(ProgramTrack* owningTrack, ProgramLoader* programLoader)
    : StorableServerObject("Program")
    , track(owningTrack)
    , loader(programLoader)
    , program(std::make_shared<Program>("Program", EngineContextOf(owningTrack), owningTrack))
{
    // With a null track the program starts without a parent.
    program->SetParent(TrackObjectOf(track));
}

ProgramContainer::~ProgramContainer()
{
    // The parent link is cut before the share is dropped, so any other holder of the program keeps
    // an object with no parent.
    program->SetParent(nullptr);
    program.reset();
}

void ProgramContainer::PrepareProgram(Program& newProgram)
{
    newProgram.AttachToTrack(track);
    const char* current = newProgram.GetName();
    // A null name is also replaced.
    if (current == nullptr || std::strcmp(current, "Program") != 0)
        newProgram.SetName("Program");
}

void ProgramContainer::SwapProgram(std::shared_ptr<Program>& newProgram)
{
    // A null program is ignored, and the current one stays.
    if (newProgram == nullptr)
        return;
    // The old program loses its parent before the new one gains it, so the track does not hold
    // both at once.
    program->SetParent(nullptr);
    newProgram->SetParent(TrackObjectOf(track));
    program.swap(newProgram);
}

//==============================================================================
int32_t ProgramContainer::GetStorageVersion() const
{
    return program->GetStorageVersion();
}

ProgramContainer::ObjectInfo* ProgramContainer::GetObjectInfo()
{
    return program->GetObjectInfo();
}

void ProgramContainer::SetObjectInfo(const ObjectInfo& info)
{
    program->SetObjectInfo(info);
}

bool ProgramContainer::ReadFromBuffer(const std::string& buffer)
{
    // The load itself runs later; a buffer that is no program must not be reported as loading.
    ZelmProtocolMessage::Program parsed;
    // Parsing here only checks the buffer; the loader receives the raw buffer, not the parsed
    // message.
    if (!parsed.ParseFromString(buffer))
        return false;
    if (loader != nullptr)
        loader->LoadProgramFromBuffer(buffer);
    return true;
}

bool ProgramContainer::RecallDefaultSettings()
{
    // True is returned whether or not a loader exists.
    if (loader != nullptr)
        loader->RecallDefaultProgram();
    return true;
}

const int32_t* ProgramContainer::GetDatabaseTypes()
{
    return program->GetDatabaseTypes();
}

Poco::UUID ProgramContainer::GetDatabaseUuid()
{
    return program->GetDatabaseUuid();
}

int64_t ProgramContainer::GetDatabaseRowId()
{
    return program->GetDatabaseRowId();
}

Poco::UUID ProgramContainer::GetCopiedFromDatabaseUuid()
{
    return program->GetCopiedFromDatabaseUuid();
}

int64_t ProgramContainer::GetCopiedFromDatabaseRowId()
{
    return program->GetCopiedFromDatabaseRowId();
}

int64_t ProgramContainer::WriteToDatabase(int64_t rowId, const Poco::UUID* uuid)
{
    return program->WriteToDatabase(rowId, uuid);
}

bool ProgramContainer::CopyFromDatabase(int64_t rowId, ChangeMode changeMode)
{
    // An undoable change takes the base class's path.
    if (changeMode == undoableChangeMode)
        return StorableServerObject::CopyFromDatabase(rowId, changeMode);
    // The result reports only that the request was handed over, not that the load succeeded.
    if (loader != nullptr)
        loader->LoadProgramFromDatabase(rowId);
    return true;
}

void ProgramContainer::PrepareObjectInfoForWrite(ObjectInfo& info)
{
    program->PrepareObjectInfoForWrite(info);
}

void ProgramContainer::SetDatabaseRowId(int64_t rowId)
{
    program->SetDatabaseRowId(rowId);
}

bool ProgramContainer::LoadFromDatabase(int64_t rowId, bool asItself)
{
    return program->LoadFromDatabase(rowId, asItself);
}

int32_t ProgramContainer::GetNumChildren()
{
    // The base's destructor asks once the program is gone.
    return program != nullptr ? program->GetNumChildren() : 0;
}

ServerObject* ProgramContainer::GetChild(int32_t index)
{
    // For the same reason as the child count, null is returned once the program is gone.
    return program != nullptr ? program->GetChild(index) : nullptr;
}

void ProgramContainer::PerformEdit(const std::function<void()>& edit)
{
    // The edit runs at once on the caller's thread.
    edit();
}

void ProgramContainer::WriteToMessage(ZelmProtocolMessage::Program& message)
{
    program->WriteToMessage(message);
}

void ProgramContainer::ReadFromMessage(const ZelmProtocolMessage::Program& message)
{
    program->ReadFromMessage(message);
}

} // namespace Corvane
