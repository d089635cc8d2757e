#pragma once

// The stand-ins that the tests of performances share: a program that the performance's program
// reload can load from a row, a performance whose instrument tracks play the test's programs, and
// the clean-up of the process's sound library and file system after an engine on a temporary root.

#include "Bank/Performance/Performance.h"
#include "Bank/Program.pb.h"
#include "Database/SoundDatabase.pb.h"
#include "Database/SoundLibrary/SoundLibrary.h"
#include "Object/DatabaseObject.h"
#include "Object/Files/FileSystem.h"
#include "Object/StorableServerObject.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "Parameter/StringParameter.h"

#include <string>
#include <vector>

namespace PerformanceTesting
{

using namespace Corvane;

/** A program as the program reload sees it: a database object with a name. */
class TestProgram
    : public StorableServerObject<ZelmProtocolMessage::Program, DatabaseObject<ServerObject>, false>
{
public:
    TestProgram()
        : StorableServerObject("Program")
    {
        AddParameter(name, "Name", &SharedDescriptors::Get().nameString, Value(std::string()));
    }

    const int32_t* GetDatabaseTypes() override
    {
        static const int32_t types[] = {ZelmProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM, 0};
        return types;
    }

    void WriteToMessage(ZelmProtocolMessage::Program& message) override
    {
        message.set_name(name.GetValue().ToText());
    }

    void ReadFromMessage(const ZelmProtocolMessage::Program& message) override
    {
        name.SetValue(Value(message.name()), directChangeMode);
    }

    /** Also the name of its record, as a change of "Name" is. */
    void Rename(const std::string& text) { name.SetValue(Value(text), directChangeMode); }

    StringParameter name;
};

/** A performance whose instrument tracks play the programs the test gives it. */
class ProgramsPerformance : public Performance
{
public:
    using Performance::Performance;
    std::vector<TrackProgram> GetInstrumentTrackPrograms() override { return programs; }
    std::vector<TrackProgram> programs;
};

/** Deletes the library and the file system once the engine over them has gone: a member declared
    before the engine.
*/
struct LibraryCleanup
{
    ~LibraryCleanup()
    {
        delete SoundLibrary::GetExistingInstance();
        delete FileSystem::GetInstance();
    }
};

} // namespace PerformanceTesting
