#pragma once

#include "Parameter/Signal/ModulationSourceData.h"
#include "SubRate/Modulation/Routing/ModulatorCategory.h"

#include <array>
#include <cstdint>
#include <string>

namespace Corvane
{

class ModulationSourceSelector;
class ServerObject;

/** A source of modulation: gives four lanes of values, one per voice of a group, for the data it is
    asked about. Sources are shared objects, not server objects; a modulation names its source by id
    and resolves it through its modulation context.
*/
class ModulationSource
{
public:
    /** The name is not copied. */
    explicit ModulationSource(const char* sourceName);
    virtual ~ModulationSource();

    virtual FloatLanes GetValue(const ModulationSourceData* data, int32_t outputIndex) = 0;

    /** Two blocks of four lanes; here the value followed by four zero lanes. */
    virtual std::array<FloatLanes, 2> GetValueBlock(const ModulationSourceData* data, int32_t outputIndex);

    /** Whether the source has a current value for the data; true here. */
    virtual bool HasValue(const ModulationSourceData* data);

    /** Output 0 only, here. */
    virtual bool IsValidOutput(int32_t outputIndex);

    /** The source's name; four-output sources add the name of the selected output. */
    virtual std::string GetSourceName(int32_t sourceId);

    /** The source category as its number (CategoryIndex): "Other" here. */
    virtual int32_t GetCategory();

    /** The server object that provides the source, or null. */
    virtual ServerObject* GetSourceObject();

    /** A selector starts or stops pointing at the source; nothing here. */
    virtual void AddSelector(ModulationSourceSelector* selector);
    virtual void RemoveSelector(ModulationSourceSelector* selector);

    const char* GetName() const { return name; }

protected:
    /** For sources whose name is composed after construction; the text is not copied. */
    void SetName(const char* sourceName) { name = sourceName; }

private:
    const char* name;
};

//==============================================================================
/** Source 0: no source. Its value is 0 and it has none. */
class ModulationSourceOff : public ModulationSource
{
public:
    ModulationSourceOff();

    FloatLanes GetValue(const ModulationSourceData* data, int32_t outputIndex) override;
    bool HasValue(const ModulationSourceData* data) override;
    bool IsValidOutput(int32_t outputIndex) override;
    int32_t GetCategory() override;
};

//==============================================================================
/** Source 4: "Constant Max", 1.0 on every lane. */
class ModulationSourceConstantMax : public ModulationSource
{
public:
    ModulationSourceConstantMax();

    FloatLanes GetValue(const ModulationSourceData* data, int32_t outputIndex) override;
};

//==============================================================================
/** Source 1: "Tempo", the tempo record of the data's performance slot (0 without a performance). */
class ModulationSourceTempo : public ModulationSource
{
public:
    ModulationSourceTempo();

    FloatLanes GetValue(const ModulationSourceData* data, int32_t outputIndex) override;
};

/** Source 2: "Performance Note Count", the notes held in the performance's channel values. */
class ModulationSourceNoteCount : public ModulationSource
{
public:
    ModulationSourceNoteCount();

    FloatLanes GetValue(const ModulationSourceData* data, int32_t outputIndex) override;
};

/** Source 3: "Performance Voice Count", the voices of the performance's tracks. */
class ModulationSourceVoiceCount : public ModulationSource
{
public:
    ModulationSourceVoiceCount();

    FloatLanes GetValue(const ModulationSourceData* data, int32_t outputIndex) override;
};

/** Source 312: "Poly Legato", 1.0 on the lanes whose voices play legato. */
class ModulationSourcePolyLegato : public ModulationSource
{
public:
    ModulationSourcePolyLegato();

    FloatLanes GetValue(const ModulationSourceData* data, int32_t outputIndex) override;
};

/** Sources 313 to 316: the voice vector's random vectors, drawn when the voices start. */
template <int Index> class ModulationSourceRandom : public ModulationSource
{
public:
    ModulationSourceRandom();

    FloatLanes GetValue(const ModulationSourceData* data, int32_t outputIndex) override;
};

using ModulationSourceRandom1Unipolar = ModulationSourceRandom<0>;
using ModulationSourceRandom2Unipolar = ModulationSourceRandom<1>;
using ModulationSourceRandom3Bipolar = ModulationSourceRandom<2>;
using ModulationSourceRandom4Bipolar = ModulationSourceRandom<3>;

/** Source 317: "Patch Voice Count", the patch's voices not yet released; the voice-model context
    serves it.
*/
class PatchVoiceCount : public ModulationSource
{
public:
    PatchVoiceCount();

    FloatLanes GetValue(const ModulationSourceData* data, int32_t outputIndex) override;
};

//==============================================================================
/** A source of four outputs, named after the output the id selects. */
class FourOutputModulationSource : public ModulationSource
{
public:
    /** The output names are appended to the source's name; none are copied. */
    FourOutputModulationSource(const char* sourceName, const std::array<const char*, 4>& outputNames);

    bool IsValidOutput(int32_t outputIndex) override;
    std::string GetSourceName(int32_t sourceId) override;

private:
    std::array<const char*, 4> outputNames;
};

/** Sources 446 to 449: the performance vector envelope's outputs X+, X-, Y+, Y-. */
class ModulationSourcePerformanceVectorEG : public FourOutputModulationSource
{
public:
    ModulationSourcePerformanceVectorEG();

    FloatLanes GetValue(const ModulationSourceData* data, int32_t outputIndex) override;
};

/** Sources 450 to 453: the performance physics modulator's outputs X, Y, R, Theta. */
class ModulationSourcePerformanceOrbikPhysics : public FourOutputModulationSource
{
public:
    ModulationSourcePerformanceOrbikPhysics();

    FloatLanes GetValue(const ModulationSourceData* data, int32_t outputIndex) override;
};

/** Sources 454 to 457: X, -X, Y and -Y of the physics modulator, each clamped to 0 to 1. */
class ModulationSourcePerformanceOrbikPhysicsUnipolarOutputs : public FourOutputModulationSource
{
public:
    ModulationSourcePerformanceOrbikPhysicsUnipolarOutputs();

    FloatLanes GetValue(const ModulationSourceData* data, int32_t outputIndex) override;
};

/** The process-wide performance source of an id in 446 to 457, for the performance context to
    serve; null for other ids.
*/
ModulationSource* GetPerformanceModulationSource(int32_t id);

//==============================================================================
/** The process-wide source of a global id, created on first request; null for ids whose source is
    not global or not available in this process.
*/
ModulationSource* GetGlobalModulationSource(int32_t id);

/** Creates the process-wide global and performance sources, so that no engine block is the first to
    ask for one; the first engine root does it as it sets up the process.
*/
void CreateSharedModulationSources();

} // namespace Corvane
