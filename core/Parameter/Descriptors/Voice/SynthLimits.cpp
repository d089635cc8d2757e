/*
 * Keeps the process-wide capacities in one set of atomics that hold the default Configuration from
 * constant initialization on. Install validates a whole Configuration and, only when every check
 * passes, overwrites each limit in turn; the getters read them one at a time. The Set functions
 * change a single limit without validation, and GetMaxNumNotes derives its value from the voice
 * count when the note limit is 0.
 */
#include "Parameter/Descriptors/Voice/SynthLimits.h"

#include <algorithm>
#include <atomic>
#include <iostream>

namespace Corvane
{

namespace
{

// Read by descriptors on any thread, so each limit is an atomic of its own. The limits are installed
// before other threads read them; the atomics only keep a late reader from reading a torn value.
struct InstalledLimits
{
    std::atomic<int32_t> nominalMaxInstrumentTracks;
    std::atomic<int32_t> nominalMaxAuxTracks;
    std::atomic<int32_t> maxNumVoices;
    std::atomic<int32_t> maxNumPatchesPerProgram;
    std::atomic<int32_t> maxNumPatchesPerPerformance;
    std::atomic<int32_t> maxNumInsertEffectsPerRack;
    std::atomic<int32_t> maxNumPerformanceEffects;
    std::atomic<int32_t> maxNumStreamingBuffers;
    std::atomic<int32_t> maxNumNotes;
    std::atomic<int32_t> numVoicesPerNote;
    std::atomic<float> maxProgramVolume;
};

// A default-constructed Configuration, so the atomics start from the same values a product gets
// when it installs nothing.
constexpr SynthLimits::Configuration defaults{};

// constinit puts the defaults in place before any dynamic initialization, so descriptors built as
// statics already read valid limits.
constinit InstalledLimits limits{defaults.nominalMaxInstrumentTracks,
                                 defaults.nominalMaxAuxTracks,
                                 defaults.maxNumVoices,
                                 defaults.maxNumPatchesPerProgram,
                                 defaults.maxNumPatchesPerPerformance,
                                 defaults.maxNumInsertEffectsPerRack,
                                 defaults.maxNumPerformanceEffects,
                                 defaults.maxNumStreamingBuffers,
                                 defaults.maxNumNotes,
                                 defaults.numVoicesPerNote,
                                 defaults.maxProgramVolume};

int32_t Read(const std::atomic<int32_t>& limit)
{
    // Relaxed order: each limit is read on its own and orders no other memory.
    return limit.load(std::memory_order_relaxed);
}

void Write(std::atomic<int32_t>& limit, int32_t value)
{
    limit.store(value, std::memory_order_relaxed);
}

/** Reports a failed check; the caller's result is already false. */
bool Check(bool withinBound, const char* message)
{
    // Writes nothing for a passing check; the flag is returned as given so each call both reports
    // and feeds Validate's result.
    if (!withinBound)
        std::cerr << "Error: SynthLimits::Configuration::Validate(): " << message << std::endl;
    return withinBound;
}

} // namespace

bool SynthLimits::Configuration::Validate() const
{
    // Sums and products in 64 bits: a huge field must fail its check, not wrap past it.
    const int64_t tracks = static_cast<int64_t>(nominalMaxInstrumentTracks) + nominalMaxAuxTracks;
    const int64_t patchSlots = static_cast<int64_t>(maxNumPatchesPerPerformance) * NumZqjPerformances;

    // Results are combined with &= rather than &&, so every check runs and each failing one
    // reports, not just the first. With the defaults: 4 + 1 = 5 tracks against 18, 96 voices
    // divisible by 4, and 4 * 2 = 8 patch slots against 320.
    bool valid = true;
    valid &= Check(nominalMaxInstrumentTracks <= UpperBounds::NumInstrumentTracks,
                   "nominalMaxInstrumentTracks > UpperBounds::NumInstrumentTracks");
    valid &= Check(tracks <= UpperBounds::NumPerformanceTracks,
                   "nominalMaxInstrumentTracks + nominalMaxAuxTracks > UpperBounds::NumPerformanceTracks");
    // A negative count can leave a negative remainder, so -3 voices fails this check while -4
    // passes.
    valid &= Check(maxNumVoices % NumVoiceLanes == 0,
                   "maxNumVoices isn't divisible by VoiceVector::NumVoiceLanes");
    valid &= Check(maxNumVoices <= UpperBounds::NumVoices, "maxNumVoices > UpperBounds::NumVoices");
    valid &= Check(maxNumPatchesPerProgram <= UpperBounds::NumPatchesPerProgram,
                   "maxNumPatchesPerProgram > UpperBounds::NumPatchesPerProgram");
    valid &= Check(patchSlots <= UpperBounds::NumPatchSlots,
                   "maxNumPatchesPerPerformance * NumZqjPerformances > UpperBounds::NumPatchSlots");
    valid &= Check(maxNumInsertEffectsPerRack <= UpperBounds::NumInsertEffectsPerRack,
                   "maxNumInsertEffectsPerRack > UpperBounds::NumInsertEffectsPerRack");
    valid &= Check(maxNumPerformanceEffects <= UpperBounds::NumPerformanceEffects,
                   "maxNumPerformanceEffects > UpperBounds::NumPerformanceEffects");
    valid &= Check(maxNumStreamingBuffers <= UpperBounds::NumStreamingBuffers,
                   "maxNumStreamingBuffers > UpperBounds::NumStreamingBuffers");
    // maxNumNotes, numVoicesPerNote and maxProgramVolume are not checked at all.
    return valid;
}

void SynthLimits::Install(const Configuration& configuration)
{
    // A refused configuration changes no limit.
    if (!configuration.Validate())
        return;
    Write(limits.nominalMaxInstrumentTracks, configuration.nominalMaxInstrumentTracks);
    Write(limits.nominalMaxAuxTracks, configuration.nominalMaxAuxTracks);
    Write(limits.maxNumVoices, configuration.maxNumVoices);
    Write(limits.maxNumPatchesPerProgram, configuration.maxNumPatchesPerProgram);
    Write(limits.maxNumPatchesPerPerformance, configuration.maxNumPatchesPerPerformance);
    Write(limits.maxNumInsertEffectsPerRack, configuration.maxNumInsertEffectsPerRack);
    Write(limits.maxNumPerformanceEffects, configuration.maxNumPerformanceEffects);
    Write(limits.maxNumStreamingBuffers, configuration.maxNumStreamingBuffers);
    Write(limits.maxNumNotes, configuration.maxNumNotes);
    Write(limits.numVoicesPerNote, configuration.numVoicesPerNote);
    // The float limit is stored directly, as Write takes only int32 limits.
    limits.maxProgramVolume.store(configuration.maxProgramVolume, std::memory_order_relaxed);
}

//==============================================================================
int32_t SynthLimits::GetNominalMaxInstrumentTracks()
{
    return Read(limits.nominalMaxInstrumentTracks);
}

int32_t SynthLimits::GetNominalMaxAuxTracks()
{
    return Read(limits.nominalMaxAuxTracks);
}

int32_t SynthLimits::GetNominalMaxTracks()
{
    // Two separate reads; with the defaults, 4 + 1 = 5.
    return GetNominalMaxInstrumentTracks() + GetNominalMaxAuxTracks();
}

int32_t SynthLimits::GetMaxNumVoices()
{
    return Read(limits.maxNumVoices);
}

int32_t SynthLimits::GetMaxNumPatchesPerProgram()
{
    return Read(limits.maxNumPatchesPerProgram);
}

int32_t SynthLimits::GetMaxNumPatchesPerPerformance()
{
    return Read(limits.maxNumPatchesPerPerformance);
}

int32_t SynthLimits::GetMaxNumInsertEffectsPerRack()
{
    return Read(limits.maxNumInsertEffectsPerRack);
}

int32_t SynthLimits::GetMaxNumPerformanceEffects()
{
    return Read(limits.maxNumPerformanceEffects);
}

int32_t SynthLimits::GetMaxNumStreamingBuffers()
{
    return Read(limits.maxNumStreamingBuffers);
}

int32_t SynthLimits::GetMaxNumNotes()
{
    const int32_t notes = Read(limits.maxNumNotes);
    // 0 means no fixed note limit: with the defaults this returns the 96 voices, and it follows
    // later changes of the voice count.
    return notes != 0 ? notes : GetMaxNumVoices();
}

int32_t SynthLimits::GetNumVoicesPerNote()
{
    return Read(limits.numVoicesPerNote);
}

float SynthLimits::GetMaxProgramVolume()
{
    return limits.maxProgramVolume.load(std::memory_order_relaxed);
}

//==============================================================================
void SynthLimits::SetMaxNumNotes(int32_t count)
{
    // Stored as given, with no clamp; passing 0 makes GetMaxNumNotes follow the voice count again.
    Write(limits.maxNumNotes, count);
}

void SynthLimits::SetMaxNumVoices(int32_t count)
{
    // A negative count such as -5 is stored as 0.
    Write(limits.maxNumVoices, std::max(0, count));
}

void SynthLimits::SetMaxNumStreamingBuffers(int32_t count)
{
    Write(limits.maxNumStreamingBuffers, std::max(0, count));
}

} // namespace Corvane
