#pragma once

#include <Poco/UUID.h>

#include <array>
#include <cstdint>

namespace Corvane
{

class DynamicInsertEffect;
class EffectBase;
class EffectBaseAudioRateParams;
class EffectDspBase;
struct EffectSlotConfiguration;

/** An effect algorithm: what its list and the effect-type descriptor see (a display name, the 16
    identifier bytes that stored effects refer to it by, and its place in the list) and what an
    insert-effect slot asks of it: the effect object it edits, the DSP and parameter objects built
    in the engine's slot memory, and the fixed mixer cost and work memory its DSP needs.

    The base builds no effect object and no DSP; it costs nothing.
*/
class EffectAlgorithmBase
{
public:
    using IdBytes = std::array<uint8_t, 16>;

    /** name: a static text. */
    EffectAlgorithmBase(const char* name, const IdBytes& idBytes);
    virtual ~EffectAlgorithmBase();

    /** A new effect object for a slot; slotOrNull is the slot when the slot's container wants the
        effect switched off, not a warning, when its cost cannot be had. Null here.
    */
    virtual EffectBase* CreateEffect(const EffectSlotConfiguration& configuration,
                                     DynamicInsertEffect* slotOrNull);

    /** Builds the DSP object in the memory (EffectDspBlock::dspCapacity bytes); null here. */
    virtual EffectDspBase* ConstructDsp(void* memory);

    /** Builds the parameter object in the memory (EffectSlotControlBlock::paramsCapacity bytes);
        here the plain wet and dry gains.
    */
    virtual EffectBaseAudioRateParams* ConstructAudioRateParams(void* memory);

    /** The number in the last word of the factory effect identifier; 0 here. */
    virtual int32_t GetTypeNumber() const;

    /** The category shown before the name; none (null) here. */
    virtual const char* GetCategoryName() const;

    virtual const char* GetName() const { return name; }

    /** The identifier as a UUID. */
    virtual Poco::UUID GetTypeUuid() const;

    /** Processor cycles per block that the DSP takes from the mixer budget while enabled. */
    virtual int32_t GetFixedMixerCost() const;

    /** Floats of work memory (the delay memory) the DSP needs; a slot with less runs "Off" instead. */
    virtual int32_t GetRequiredWorkMemory() const;

    /** Whether the slot zeroes the DSP object's memory before building it; true here. */
    virtual bool ClearsStateArea() const;

    /** Whether the slot zeroes the work memory before the DSP starts; true here. */
    virtual bool ClearsDelayMemory() const;

    const IdBytes& GetIdBytes() const { return idBytes; }

    /** Set when the algorithm is registered; -1 before. */
    int32_t GetListIndex() const { return listIndex; }
    void SetListIndex(int32_t index) { listIndex = index; }

private:
    const char* name;
    IdBytes idBytes;
    int32_t listIndex = -1;

    EffectAlgorithmBase(const EffectAlgorithmBase&) = delete;
    EffectAlgorithmBase& operator=(const EffectAlgorithmBase&) = delete;
};

} // namespace Corvane
