#pragma once

#include <cstdint>
#include <string>

namespace Corvane
{

/** What a program container asks of its instrument track: loading a new program, which the track
    builds in the background and swaps in when it is ready. Failures of a load are the track's to
    report.
*/
class ProgramLoader
{
public:
    virtual ~ProgramLoader() = default;

    /** A stored Program message, already known to parse. */
    virtual void LoadProgramFromBuffer(const std::string& buffer) = 0;

    /** The program of a sound-database row. */
    virtual void LoadProgramFromDatabase(int64_t rowId) = 0;

    /** The track's default program. */
    virtual void RecallDefaultProgram() = 0;
};

} // namespace Corvane
