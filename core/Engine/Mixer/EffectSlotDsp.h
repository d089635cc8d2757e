#pragma once

#include "Engine/Mixer/StereoBlock.h"
#include "Parameter/Descriptors/Effect/EffectBaseAudioRateParams.h"

#include <cstddef>
#include <cstdint>

namespace Corvane
{

class EffectAlgorithmBase;
class EngineContext;
struct EffectDspBlock;

/** The DSP object of an algorithm, built in place inside a DSP block. This one passes its input
    unchanged, which is all that "Off" does.
*/
class EffectDspBase
{
public:
    virtual ~EffectDspBase() = default;

    /** One block; hands the block to ProcessBlock here. */
    virtual void Process(EngineContext* context, EffectDspBlock& slot, const StereoBlock& input,
                         StereoBlock& output);

    /** One block without the engine; copies the input here. */
    virtual void ProcessBlock(EffectDspBlock& slot, const StereoBlock& input, StereoBlock& output);

    /** Called once, after the delay memory was cleared and before the DSP fades in; nothing here. */
    virtual void Initialise(EffectDspBlock& slot);

    /** The wet and dry gains of the parameters the slot held when the DSP was initialised. */
    double initialWetGain = 0.0;
    double initialDryGain = 0.0;
};

//==============================================================================
/** What the model writes for one effect DSP slot each block and the DSP reads: the rack it serves,
    whether it runs, a count of running changes, and the algorithm with its parameter object, built
    in place so that switching algorithms never allocates.

    The block number changes whenever the model wants its settings re-read; a rack id with its top
    bit set (noRack) puts the slot into hard bypass when the slot takes the header over.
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

    /** Takes the header and a copy of the parameter object of another block; without a parameter
        object there, the algorithm index becomes -1.
    */
    void CopyFrom(const EffectSlotControlBlock& source);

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
/** One effect DSP slot: its delay memory, the algorithm it runs with the DSP object built in place,
    and the state of its changes of algorithm. Built once, 64-byte aligned, by the effect slot
    manager; nothing here allocates afterwards.

    Each block the mixer calls Process with the slot's control block. A change of algorithm, or an
    effect switched on or off, never clicks: the slot fades the old algorithm out, switches, clears
    the new algorithm's delay memory 2048 samples a block, initialises the DSP and fades it in, over
    a time constant of 256 samples. The model learns that the slot has settled when the
    acknowledged change count equals its own.

    States, in order: "Off" (passes the input; selects the algorithm once enabled), "ClrDly" (clears
    the delay memory), "Init" (initialises the DSP), "DryToWet" (fades in), "On" (runs the DSP),
    "WetToDry" (fades out, then back to "Off"). Only "Init", "DryToWet" and "On" read the model's
    parameters.

    Process runs on the thread of the slot's mixer chain; the control block is read there without a
    lock, and the snapshot taken when its block number changes.
*/
struct alignas(64) EffectDspBlock
{
    static constexpr size_t workAreaFloats = 278528;
    static constexpr size_t dspCapacity = 16128;
    static constexpr uint32_t hardBypassFlag = 1;
    static constexpr int32_t clearSamplesPerBlock = 2048;
    static constexpr double fadeTimeConstant = 256.0;

    enum class State : uint8_t
    {
        off,
        clearDelay,
        init,
        dryToWet,
        on,
        wetToDry
    };

    explicit EffectDspBlock(int32_t slotNumber);
    ~EffectDspBlock();

    /** Back to hard bypass and "Off": the DSP object goes and the block passes its input. */
    void Reset();

    /** Takes over the slot's control block when an insert effect takes the slot: hard bypass as the
        control's rack id says, the change before the control's as the acknowledged one, meters 0.
    */
    void ApplyControlHeader(const EffectSlotControlBlock& slotControl);

    /** One block from the input into the output (which may not be the same block). */
    void Process(EngineContext* context, const EffectSlotControlBlock& slotControl, const StereoBlock& input,
                 StereoBlock& output);

    /** The DSP object when the block runs that algorithm, else null. */
    EffectDspBase* GetDspFor(int32_t algorithmIndex) const;

    State GetState() const { return state; }
    static const char* GetStateName(State state);

    /** Whether the state reads the model's parameters and sounds the DSP. */
    static bool IsActive(State state);

    // The header.
    float* workArea = nullptr;
    size_t workAreaSize = workAreaFloats;
    int32_t slotNumber;
    uint32_t flags = hardBypassFlag;

    /** 0: the slot reads silence wherever it would read its input, except in hard bypass. */
    uint8_t hasInput = 1;

    /** The change count of the control block that the DSP has settled on. */
    uint32_t acknowledgedChangeCount = 0;

    /** The snapshot of the control block that the DSP works from. */
    EffectSlotControlBlock control;
    uint32_t lastAppliedBlockNumber = 0;
    uint8_t applied = 0;

    // The algorithm and its DSP object.
    EffectAlgorithmBase* algorithm = nullptr;
    int32_t algorithmListIndex = 0; // of `algorithm`: 0 where "Off" stands in for the request
    int32_t dspAlgorithmIndex = -1;
    EffectDspBase* dsp = nullptr;

    State state = State::off;
    float* clearPosition = nullptr;
    int32_t samplesToClear = 0;
    double crossfadeLevel = 0.0;

    float inputPeak[2] = {0.0f, 0.0f};
    float outputPeak[2] = {0.0f, 0.0f};

    alignas(64) std::byte dspStorage[dspCapacity];
    alignas(64) float work[workAreaFloats];

    EffectDspBlock(const EffectDspBlock&) = delete;
    EffectDspBlock& operator=(const EffectDspBlock&) = delete;

private:
    void RunControlStep(const EffectSlotControlBlock& slotControl);
    void RunAudioStep(EngineContext* context, const StereoBlock& input, StereoBlock& output);

    /** The requested algorithm (or "Off" when the delay memory is too small for it) with a new DSP
        object; then clearing or "Init".
    */
    void SelectAlgorithm(const EffectSlotControlBlock& slotControl);
    void StartClearDelay(int32_t samples);
    void ClearDelayStep();
    void InitialiseDsp();
    void FadeInInput(const StereoBlock& input, StereoBlock& faded) const;
    void Crossfade(double target, const StereoBlock& dry, StereoBlock& output);
    void RunDsp(EngineContext* context, const StereoBlock& input, StereoBlock& output);

    /** "Off" with the bypass algorithm and no DSP object, leaving hard bypass as it is. */
    void ResetToOff();
    void DestroyDsp();
};

} // namespace Corvane
