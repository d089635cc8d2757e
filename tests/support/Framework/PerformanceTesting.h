#pragma once

// What the tests of performances share: the programs of a performance's instrument tracks, programs
// stored as rows of their own, and the clean-up of the process's sound library and file system after
// an engine on a temporary root.

#include "Bank/Performance/Performance.h"
#include "Bank/Program/Program.h"
#include "Bank/Track/DynamicTrack.h"
#include "Bank/Track/InstrumentTrack.h"
#include "Database/SoundLibrary/SoundLibrary.h"
#include "Object/Files/FileSystem.h"

#include <stdexcept>
#include <string>

namespace PerformanceTesting
{

using namespace Corvane;

/** The program of the performance's track at the position, which the track list grows to reach and
    which becomes an instrument track.
*/
inline Program& InstrumentProgram(Performance& performance, int32_t position)
{
    TrackList& tracks = performance.GetTrackList();
    const int32_t missing = position + 1 - tracks.GetNumChildren();
    if (missing > 0 && tracks.CreateChild(-1, missing, ServerObject::directChangeMode) != missing)
        throw std::runtime_error("the track list has no room for track " + std::to_string(position));
    tracks.GetEntry(position)->GetTypeParameter().SetValue(Value(DynamicTrack::instrumentType),
                                                           ServerObject::directChangeMode);
    auto* track = dynamic_cast<InstrumentTrack*>(tracks.GetEntry(position)->GetTrack());
    if (track == nullptr)
        throw std::runtime_error("no instrument track at " + std::to_string(position));
    return track->GetContainer().GetProgram();
}

inline std::string NameOf(Program& program)
{
    return program.GetNameParameter().GetValue().ToText();
}

inline void Rename(Program& program, const std::string& name)
{
    program.GetNameParameter().SetValue(Value(name), ServerObject::directChangeMode);
}

/** A program of the name and octave written as a row of its own; its row. */
inline int64_t StoreProgram(EngineContext* context, const std::string& name, int32_t octave = 0)
{
    Program program("Program", context, nullptr);
    Rename(program, name);
    program.GetOctave().SetValue(Value(octave), ServerObject::directChangeMode);
    return program.WriteToDatabase(0, nullptr);
}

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
