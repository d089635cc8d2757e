#pragma once

#include "Bank/Program.pb.h"
#include "Bank/Program/Program.h"
#include "Object/DatabaseObject.h"
#include "Object/ServerObject.h"
#include "Object/Storable/StorableServerObject.h"

#include <functional>
#include <memory>
#include <string>

namespace Corvane
{

class ProgramLoader;
class ProgramTrack;

/** An instrument track's child "Program": it stands in the tree, in storage and in the sound
    database for the program the track plays, which it holds by shared ownership, so that the track
    can load a new program in the background and swap it in without changing the tree.

    It lists the program's children, forwards storage and database identity to it, and hands
    loading requests (a buffer, a database row, the defaults) to the track. The current program's
    parent is the track and it answers with the container's id, so that the two are one object to
    clients.
*/
class ProgramContainer
    : public StorableServerObject<ZelmProtocolMessage::Program, DatabaseObject<ServerObject>, true>
{
public:
    /** Builds the first program, "Program", with the track's engine context and the track. */
    ProgramContainer(ProgramTrack* track, ProgramLoader* loader);

    /** The program no longer hangs below the track; the container's share of it goes. */
    ~ProgramContainer() override;

    /** Before a swap: attaches the new program to the track (trimming it to the performance's
        budgets) and names it "Program".
    */
    void PrepareProgram(Program& newProgram);

    /** Puts the new program in place (engine thread); the argument then holds the former one, which
        no longer has a parent.
    */
    void SwapProgram(std::shared_ptr<Program>& newProgram);

    Program& GetProgram() const { return *program; }
    std::shared_ptr<Program> GetProgramShare() const { return program; }

    //==============================================================================
    int32_t GetStorageVersion() const override;
    ObjectInfo* GetObjectInfo() override;
    void SetObjectInfo(const ObjectInfo& info) override;

    /** Hands a buffer that parses as a program to the track; false for one that does not. */
    bool ReadFromBuffer(const std::string& buffer) override;

    /** Asks the track for its default program. */
    bool RecallDefaultSettings() override;

    const int32_t* GetDatabaseTypes() override;
    Poco::UUID GetDatabaseUuid() override;
    int64_t GetDatabaseRowId() override;
    Poco::UUID GetCopiedFromDatabaseUuid() override;
    int64_t GetCopiedFromDatabaseRowId() override;
    int64_t WriteToDatabase(int64_t rowId, const Poco::UUID* uuid) override;

    /** Mode 0 through the undo manager; any other mode hands the row to the track. */
    bool CopyFromDatabase(int64_t rowId, ChangeMode changeMode) override;

    void PrepareObjectInfoForWrite(ObjectInfo& info) override;
    void SetDatabaseRowId(int64_t rowId) override;
    bool LoadFromDatabase(int64_t rowId, bool asItself) override;

    int32_t GetNumChildren() override;
    ServerObject* GetChild(int32_t index) override;

    /** At once: the container is not the program's way up. */
    void PerformEdit(const std::function<void()>& edit) override;

    void WriteToMessage(ZelmProtocolMessage::Program& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::Program& message) override;

private:
    ProgramTrack* track;
    ProgramLoader* loader;
    std::shared_ptr<Program> program;
};

} // namespace Corvane
