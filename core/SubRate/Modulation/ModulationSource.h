#pragma once

#include "SubRate/Modulation/ModulationSourceData.h"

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

    /** 0 "Off", 1 "EG", 2 "LFO", 3 "KeyTrack", 4 "Other" (here). */
    virtual int32_t GetCategory();

    /** The server object that provides the source, or null. */
    virtual ServerObject* GetSourceObject();

    /** A selector starts or stops pointing at the source; nothing here. */
    virtual void AddSelector(ModulationSourceSelector* selector);
    virtual void RemoveSelector(ModulationSourceSelector* selector);

    const char* GetName() const { return name; }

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

/** The process-wide source of a global id, created on first request; null for ids whose source is
    not global or not available in this process.
*/
ModulationSource* GetGlobalModulationSource(int32_t id);

} // namespace Corvane
