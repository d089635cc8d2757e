#pragma once

#include "Object/ServerObject.h"
#include "SubRate/Modulation/Modulators/ModulatorBaseSubRateParams.h"
#include "SubRate/Modulation/Routing/ModulatorCategory.h"

#include <string>

namespace Corvane
{

class Voice;

/** The base of every modulator type: an object of settings that computes control signals once per
    sub-rate block into a block of running state its caller supplies (ModulatorBaseSubRateParams).

    The slots drive a lane in this order: PrepareVoice and ResetLane when a voice starts (or
    StartVoiceFrom when the type continues from a previous voice), Process every block while the lane
    is active, NoteOff when the note ends, RetriggerVoice when it is retriggered, and NoteOnShared
    on a shared block when a voice starts while it runs. A common slot starts only lane 0, with
    ResetLane.
*/
class ModulatorBase : public ServerObject
{
public:
    /** updateInterval: the sub-rate blocks one update stands for (1 in the modulator lists). */
    ModulatorBase(const char* objectName, int32_t updateInterval);

    /** Builds the type's block in the buffer (bufferSize bytes) and returns it. */
    virtual ModulatorBaseSubRateParams* ConstructSubRateParams(void* buffer) = 0;

    virtual std::string GetTypeName() = 0;

    /** The type name here. */
    virtual std::string GetDefaultNameStem();

    /** The source category as its number (CategoryIndex): "Other" here. */
    virtual int32_t GetCategory();

    virtual bool SupportsSharedInstance();
    virtual bool IsSharedInstanceActive();

    /** Computes the lanes of the mask into the block's outputs. */
    virtual void Process(const ModulationSourceData* data, ModulatorBaseSubRateParams* params,
                         const IntLanes& laneMask) = 0;

    virtual bool ContinuesFromPreviousVoice(Voice* voice);

    /** PrepareVoice, then marks the voice's lane active. */
    virtual void StartVoiceFrom(Voice* voice, ModulatorBaseSubRateParams* params,
                                ModulatorBaseSubRateParams* previousParams, int32_t previousLane,
                                int32_t modulatorIndex);

    virtual void NoteOff(Voice* voice, ModulatorBaseSubRateParams* params);
    virtual void RetriggerVoice(Voice* voice, ModulatorBaseSubRateParams* params, bool skip);
    virtual void RetriggerVoiceFrom(Voice* voice, ModulatorBaseSubRateParams* params,
                                    ModulatorBaseSubRateParams* previousParams, int32_t previousLane,
                                    bool skip);
    virtual void NoteOnShared(const ModulationSourceData* data, ModulatorBaseSubRateParams* params);

    // The object tree's HasValue stays reachable beside the source's.
    using ServerObject::HasValue;
    /** Whether the modulator has a value to give as a source; true here. */
    virtual bool HasValue(const ModulationSourceData* data);

    /** Output 0 only, here. */
    virtual bool IsValidOutput(int32_t outputIndex);

    /** Empty here. */
    virtual std::string GetOutputName(int32_t outputIndex);

    /** The synthesis cost the slot reserves before the modulator runs. */
    virtual int32_t GetFixedCost() = 0;

    /** The fixed cost of most types. */
    static constexpr int32_t standardFixedCost = 1000;
    /** The fixed cost of the oscillating types, the LFO and the physics modulator. */
    static constexpr int32_t oscillatorFixedCost = 1300;

    virtual void AddSourceUser();
    virtual void RemoveSourceUser();

    virtual void PrepareVoice(Voice* voice, ModulatorBaseSubRateParams* params, int32_t modulatorIndex);

    /** Marks the lane active. */
    virtual void ResetLane(const ModulationSourceData* data, ModulatorBaseSubRateParams* params,
                           int32_t lane);

    int32_t GetUpdateInterval() const { return updateIntervalBlocks; }

    /** Sub-rate blocks per second: 64 frames at 48000 Hz. */
    static constexpr int32_t blocksPerSecond = 750;

private:
    int32_t updateIntervalBlocks;
};

//==============================================================================
/** The modulator of the type "Off": no parameters, no value, no cost; it computes nothing. */
class ModulatorOff : public ModulatorBase
{
public:
    ModulatorOff();

    ModulatorBaseSubRateParams* ConstructSubRateParams(void* buffer) override;
    std::string GetTypeName() override;
    int32_t GetCategory() override;
    void Process(const ModulationSourceData* data, ModulatorBaseSubRateParams* params,
                 const IntLanes& laneMask) override;
    bool HasValue(const ModulationSourceData* data) override;
    using ServerObject::HasValue;
    int32_t GetFixedCost() override;
};

} // namespace Corvane
