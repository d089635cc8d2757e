#pragma once

#include <cstdint>

namespace Corvane
{

/** The capacities of the sound model that a product fixes once: tracks, voices, patches, insert
    effects and streaming buffers. Every part of the model and the engine reads the process-wide
    values through the getters.

    A product fills a Configuration and installs it before it builds any performance, engine or pool;
    structures sized from the limits read them when they are built. Without an installation the
    defaults apply. The upper bounds are the sizes for which the engine's static structures are made,
    so a configuration beyond them is refused as a whole.
*/
class SynthLimits
{
public:
    /** The sizes of the engine's static structures, named as Validate reports them. */
    struct UpperBounds
    {
        static constexpr int32_t NumInstrumentTracks = 16;
        static constexpr int32_t NumPerformanceTracks = 18;
        static constexpr int32_t NumVoices = 128;
        static constexpr int32_t NumPatchesPerProgram = 10;
        static constexpr int32_t NumPatchSlots = 320;
        static constexpr int32_t NumInsertEffectsPerRack = 4;
        static constexpr int32_t NumPerformanceEffects = 68;
        static constexpr int32_t NumStreamingBuffers = 256;
    };

    /** The two transition slots in which performances sound at once. */
    static constexpr int32_t NumZqjPerformances = 2;

    /** Voices are processed in vectors of this many lanes. */
    static constexpr int32_t NumVoiceLanes = 4;

    /** One set of capacities; a default-constructed one holds the defaults. */
    struct Configuration
    {
        int32_t nominalMaxInstrumentTracks = 4;
        int32_t nominalMaxAuxTracks = 1;
        int32_t maxNumVoices = 96;
        int32_t maxNumPatchesPerProgram = 1;
        int32_t maxNumPatchesPerPerformance = 4;
        int32_t maxNumInsertEffectsPerRack = 3;
        int32_t maxNumPerformanceEffects = 14;
        int32_t maxNumStreamingBuffers = 96;
        int32_t maxNumNotes = 0; // 0: as many as maxNumVoices
        int32_t numVoicesPerNote = 3;
        float maxProgramVolume = 0.0f; // dB

        /** True when every bounded field is within its bound. Runs every check and writes one line
            to the standard error stream for each that fails. Fields have no lower bound.
        */
        bool Validate() const;
    };

    /** Replaces the process-wide limits by the whole configuration when it validates; otherwise
        nothing changes. Meant to run once, before other threads read the limits.
    */
    static void Install(const Configuration& configuration);

    //==============================================================================
    static int32_t GetNominalMaxInstrumentTracks();
    static int32_t GetNominalMaxAuxTracks();

    /** Instrument and aux tracks together. */
    static int32_t GetNominalMaxTracks();

    static int32_t GetMaxNumVoices();
    static int32_t GetMaxNumPatchesPerProgram();
    static int32_t GetMaxNumPatchesPerPerformance();
    static int32_t GetMaxNumInsertEffectsPerRack();
    static int32_t GetMaxNumPerformanceEffects();
    static int32_t GetMaxNumStreamingBuffers();

    /** The most notes the model plays at once: maxNumNotes, or maxNumVoices when that is 0. */
    static int32_t GetMaxNumNotes();

    static int32_t GetNumVoicesPerNote();

    /** The top of a program's "Volume", in dB. */
    static float GetMaxProgramVolume();

    //==============================================================================
    /** Change one limit alone, without the upper bounds: for tests and tools that size a single
        structure. The voice and buffer counts take a negative count as 0.
    */
    static void SetMaxNumNotes(int32_t count);
    static void SetMaxNumVoices(int32_t count);
    static void SetMaxNumStreamingBuffers(int32_t count);
};

} // namespace Corvane
