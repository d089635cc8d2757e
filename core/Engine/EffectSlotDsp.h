#pragma once

#include <cstddef>
#include <cstdint>

namespace Corvane
{

class EffectAlgorithmBase;

/** The per-block parameters that an effect object hands its DSP: the wet and dry gains, each as Q31
    and as float. Algorithms derive their own, no larger than EffectSlotControlBlock::paramsCapacity.
*/
class EffectBaseAudioRateParams
{
public:
    virtual ~EffectBaseAudioRateParams() = default;

    int32_t wetGainQ31 = 0;
    int32_t dryGainQ31 = 0;
    float wetGain = 0.0f;
    float dryGain = 0.0f;
};

/** The DSP object of an algorithm, built in place inside a DSP block. */
class EffectDspBase
{
public:
    virtual ~EffectDspBase() = default;
};

//==============================================================================
/** What the model writes for one effect DSP slot each block and the DSP reads: the rack it serves,
    whether it runs, a count of running changes, and the algorithm with its parameter object, built
    in place so that switching algorithms never allocates.
*/
struct alignas(64) EffectSlotControlBlock
{
    static constexpr uint8_t noRack = 0xFF;
    static constexpr size_t paramsCapacity = 256;

    EffectSlotControlBlock() = default;
    ~EffectSlotControlBlock();

    /** Selects the algorithm at the index; a new index rebuilds the parameter object. An index
        outside the algorithm list raises std::out_of_range and changes nothing.
    */
    void SetAlgorithm(int32_t index);

    uint32_t blockNumber = 0;
    uint8_t rackId = noRack;
    uint8_t running = 0;
    uint32_t changeCount = 0;
    int32_t algorithmIndex = -1;
    EffectBaseAudioRateParams* params = nullptr;
    alignas(16) std::byte paramsStorage[paramsCapacity];

    EffectSlotControlBlock(const EffectSlotControlBlock&) = delete;
    EffectSlotControlBlock& operator=(const EffectSlotControlBlock&) = delete;
};

//==============================================================================
/** One effect DSP slot's memory: a header, the control block the DSP works from, the algorithm's
    DSP object and the work area. Built once, 64-byte aligned, by the effect slot manager.
*/
struct alignas(64) EffectDspBlock
{
    static constexpr size_t workAreaFloats = 278528;
    static constexpr size_t dspCapacity = 512;
    static constexpr uint32_t hardBypassFlag = 1;

    explicit EffectDspBlock(int32_t slotNumber);
    ~EffectDspBlock();

    /** Back to hard bypass: the DSP object goes and the block passes its input. */
    void Reset();

    /** Takes over the slot's control block (rack, block, algorithm) and builds the algorithm's DSP
        object; the block leaves hard bypass.
    */
    void Prepare(const EffectSlotControlBlock& slotControl);

    /** The DSP object when the block runs the algorithm, else null. */
    EffectDspBase* GetDspFor(int32_t algorithmIndex) const;

    // The header.
    float* workArea = nullptr;
    size_t workAreaSize = workAreaFloats;
    int32_t slotNumber;
    uint32_t flags = hardBypassFlag;

    /** The change count of the control block that the DSP has seen stop running. */
    uint32_t acknowledgedChangeCount = 0;

    EffectSlotControlBlock control;
    int32_t dspAlgorithmIndex = -1;
    EffectDspBase* dsp = nullptr;
    alignas(16) std::byte dspStorage[dspCapacity];
    alignas(64) float work[workAreaFloats];

    EffectDspBlock(const EffectDspBlock&) = delete;
    EffectDspBlock& operator=(const EffectDspBlock&) = delete;
};

} // namespace Corvane
