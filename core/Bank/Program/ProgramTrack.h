#pragma once

#include <cstdint>

namespace Corvane
{

class EffectRackOwner;
class ModulationContext;
class Program;
class ServerObject;
class ThreeBandEQTrack;

/** What a program asks of the instrument track it sits on: its place in the tree, its performance
    and the performance's budgets in use.
*/
class ProgramTrack
{
public:
    virtual ~ProgramTrack() = default;

    /** The track as an object of the tree: the parent of its current program. */
    virtual ServerObject* GetTrackObject() = 0;

    /** The performance the track belongs to, or null. */
    virtual ServerObject* GetPerformance() = 0;

    /** The performance's modulation context, or null without a performance. */
    virtual ModulationContext* GetPerformanceContext() = 0;

    /** The patches of all tracks of the performance. */
    virtual int32_t CountPerformancePatches() = 0;

    /** The insert effects the performance uses. */
    virtual int32_t CountPerformanceInsertEffects() = 0;

    /** The track as the owner of its program's effect rack: warnings, and the performance the
        rack's effects count against.
    */
    virtual EffectRackOwner* GetEffectRackOwner() = 0;

    /** The track as the owner of its program's rack EQ. */
    virtual ThreeBandEQTrack* GetEqTrack() = 0;

    /** The program the track plays now, or null. */
    virtual Program* GetCurrentProgram() = 0;

    /** The track's program container, whose id its programs answer with; null before it exists. */
    virtual ServerObject* GetProgramContainer() = 0;

    /** The weight of the track's key and velocity zones for a note of the program (the track's octave
        shift taken off the key); 1 for a track without zones.
    */
    virtual float GetZoneGain(int32_t /*note*/, int32_t /*velocity*/) { return 1.0f; }

    /** Whether the track's standard arpeggiator runs; false for a track without one. */
    virtual bool IsArpeggiatorRunning() { return false; }

    /** Which of the performance vector envelope's volume weights (0 X+, 1 X-, 2 Y+, 3 Y-) the levels
        of the track's voices follow; -1 for none.
    */
    virtual int32_t GetVectorEGVolumeOutput() { return -1; }
};

} // namespace Corvane
