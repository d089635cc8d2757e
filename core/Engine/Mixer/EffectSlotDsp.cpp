/*
 * Runs one effect DSP slot block by block. The mixer calls EffectDspBlock::Process with the
 * model's EffectSlotControlBlock. A control step weighs the request against the slot's state and
 * may select an algorithm or start a fade-out. The slot's own snapshot of the control block is
 * then refreshed, and an audio step clears delay memory, initialises, fades, runs the DSP or
 * passes the input. Parameter and DSP objects are built in place in the blocks' own storage and
 * ended by explicit destructor calls. The model learns that the slot has settled through the
 * acknowledged change count, written only when the state matches the running flag.
 */
#include "Engine/Mixer/EffectSlotDsp.h"

#include "Parameter/Descriptors/Effect/EffectAlgorithmManager.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Corvane
{

namespace
{

constexpr int32_t numFrames = StereoBlock::numFrames;

// A fade ends once the level, as a float, is this close to its target; tested once per block, so a
// fade-in from 0 takes 55 blocks and a fade-out from 1 takes 56.
constexpr float fadeInEnd = 0.999999f;
constexpr float fadeOutEnd = 0.000001f;

void Copy(const StereoBlock& input, StereoBlock& output)
{
    // Calls on the same block copy nothing, since memcpy on overlapping memory is undefined;
    // processing in place then leaves the block as it is.
    if (&input != &output)
        std::memcpy(&output, &input, sizeof(StereoBlock));
}

EffectAlgorithmBase* AlgorithmAt(int32_t index)
{
    // Borrowed from the manager's entry; nothing here owns or frees it.
    return EffectAlgorithmManager::GetInstance()->GetEntry(index).algorithm.get();
}

} // namespace

//==============================================================================
void EffectDspBase::Process(EngineContext*, EffectDspBlock& slot, const StereoBlock& input,
                            StereoBlock& output)
{
    // A DSP that has no use for the engine context can override only ProcessBlock; the context is
    // dropped here.
    ProcessBlock(slot, input, output);
}

void EffectDspBase::ProcessBlock(EffectDspBlock&, const StereoBlock& input, StereoBlock& output)
{
    Copy(input, output);
}

void EffectDspBase::Initialise(EffectDspBlock&) {}

//==============================================================================
EffectSlotControlBlock::~EffectSlotControlBlock()
{
    // The object lives in paramsStorage, so only its destructor runs and there is nothing to free.
    if (params != nullptr)
        params->~EffectBaseAudioRateParams();
}

void EffectSlotControlBlock::SetAlgorithm(int32_t index)
{
    // Selecting the current algorithm again keeps the existing parameter object and its values;
    // with no object yet, one is built.
    if (index == algorithmIndex && params != nullptr)
        return;
    // Looked up first: a bad index leaves the block as it was.
    EffectAlgorithmBase* algorithm = AlgorithmAt(index);
    if (params != nullptr)
        params->~EffectBaseAudioRateParams();
    // An entry without an algorithm leaves params null while the index below is still recorded, so
    // a later call with that index tries again.
    params = algorithm != nullptr ? algorithm->ConstructAudioRateParams(paramsStorage) : nullptr;
    algorithmIndex = index;
}

void EffectSlotControlBlock::CopyFrom(const EffectSlotControlBlock& source)
{
    blockNumber = source.blockNumber;
    rackId = source.rackId;
    running = source.running;
    changeCount = source.changeCount;
    // The own object is ended first and the source's is copied into this block's storage, so the
    // two blocks never share one; algorithmIndex follows only when a copy exists.
    if (params != nullptr)
        params->~EffectBaseAudioRateParams();
    params = source.params != nullptr ? source.params->CopyTo(paramsStorage) : nullptr;
    algorithmIndex = params != nullptr ? source.algorithmIndex : -1;
}

//==============================================================================
EffectDspBlock::EffectDspBlock(int32_t number)
    : workArea(work)
    , slotNumber(number)
{
    // The snapshot gets a parameter object for algorithm 0 before the first Process; then hard
    // bypass and "Off".
    control.SetAlgorithm(0);
    Reset();
}

EffectDspBlock::~EffectDspBlock()
{
    DestroyDsp();
}

const char* EffectDspBlock::GetStateName(State which)
{
    switch (which)
    {
    case State::off:
        return "Off";
    case State::clearDelay:
        return "ClrDly";
    case State::init:
        return "Init";
    case State::dryToWet:
        return "DryToWet";
    case State::on:
        return "On";
    case State::wetToDry:
        return "WetToDry";
    }
    return "";
}

bool EffectDspBlock::IsActive(State which)
{
    return which == State::init || which == State::dryToWet || which == State::on;
}

void EffectDspBlock::Reset()
{
    // Set here because ResetToOff, which also ends every fade-out, must leave hard bypass
    // untouched.
    flags |= hardBypassFlag;
    ResetToOff();
}

void EffectDspBlock::ResetToOff()
{
    state = State::off;
    // A level of 0 makes the next fade-in start from fully dry.
    crossfadeLevel = 0.0;
    DestroyDsp();
    algorithm = AlgorithmAt(0);
    algorithmListIndex = 0;
    // With both indices 0 and no DSP object, GetDspFor returns null until an algorithm is selected
    // again.
    dspAlgorithmIndex = 0;
}

void EffectDspBlock::DestroyDsp()
{
    if (dsp != nullptr)
        dsp->~EffectDspBase();
    // Cleared so that a second call does nothing.
    dsp = nullptr;
}

void EffectDspBlock::ApplyControlHeader(const EffectSlotControlBlock& slotControl)
{
    // noRack (0xFF) has the top bit set, so a slot that serves no rack goes into hard bypass.
    if ((slotControl.rackId & 0x80) != 0)
        flags |= hardBypassFlag;
    else
        flags &= ~hardBypassFlag;
    // One behind the control's count, so the model sees the slot unsettled until Process reaches
    // the requested state; a count of 0 wraps to 0xFFFFFFFF, still unequal.
    acknowledgedChangeCount = slotControl.changeCount - 1;
    inputPeak[0] = inputPeak[1] = 0.0f;
    outputPeak[0] = outputPeak[1] = 0.0f;
}

EffectDspBase* EffectDspBlock::GetDspFor(int32_t algorithmIndex) const
{
    // A slot that stands in "Off" for an algorithm too large for it has no DSP of that algorithm.
    return algorithmIndex == algorithmListIndex && algorithmIndex == dspAlgorithmIndex ? dsp : nullptr;
}

//==============================================================================
void EffectDspBlock::Process(EngineContext* context, const EffectSlotControlBlock& slotControl,
                             const StereoBlock& input, StereoBlock& output)
{
    // Hard bypass passes the real input even when hasInput is 0 and skips the states and the
    // meters, so state, snapshot and peaks stay as they were.
    if ((flags & hardBypassFlag) != 0)
    {
        Copy(input, output);
        return;
    }

    // First, so that a state it sets is handled this block: "Off" with running set goes to "Init"
    // (or "ClrDly"), and "Init" then takes the snapshot below before the audio step initialises
    // from it.
    RunControlStep(slotControl);
    // Refreshed only in states that read parameters, and only the first time or when the model's
    // block number moved; otherwise the slot keeps the copy it has.
    if (IsActive(state) && (applied == 0 || slotControl.blockNumber != lastAppliedBlockNumber))
    {
        control.CopyFrom(slotControl);
        lastAppliedBlockNumber = slotControl.blockNumber;
        applied = 1;
    }

    // Without input, the DSP, the dry path and the input meter all take silence.
    const StereoBlock& source = hasInput != 0 ? input : GetSilenceBlock();
    RunAudioStep(context, source, output);

    // Settled is "On" when running and "Off" when not. Switching off from "On" goes to "WetToDry"
    // first and is acknowledged only once the fade ends in "Off".
    const State settled = slotControl.running != 0 ? State::on : State::off;
    if (state == settled)
        acknowledgedChangeCount = slotControl.changeCount;

    MeasurePeaks(source, inputPeak[0], inputPeak[1]);
    MeasurePeaks(output, outputPeak[0], outputPeak[1]);
}

void EffectDspBlock::RunControlStep(const EffectSlotControlBlock& slotControl)
{
    // Compared with dspAlgorithmIndex, which keeps the requested index even when "Off" stands in,
    // so a request too large for the work area is not selected again each block.
    const bool requestStands = slotControl.running != 0 && slotControl.algorithmIndex == dspAlgorithmIndex;
    switch (state)
    {
    case State::off:
        // Not running while "Off": nothing changes.
        if (slotControl.running != 0)
            SelectAlgorithm(slotControl);
        break;
    case State::init:
        // Nothing was heard yet, so a changed request needs no fade.
        if (!requestStands)
            ResetToOff();
        break;
    case State::dryToWet:
    case State::on:
        // The new algorithm is chosen only once the fade-out reaches "Off"; a request that returns
        // mid fade-out still lets it finish.
        if (!requestStands)
            state = State::wetToDry;
        break;
    // Clearing and fading out run to their end; the request is weighed again in "Init" or "Off".
    case State::clearDelay:
    case State::wetToDry:
        break;
    }
}

void EffectDspBlock::RunAudioStep(EngineContext* context, const StereoBlock& input, StereoBlock& output)
{
    switch (state)
    {
    case State::off:
        Copy(input, output);
        break;
    case State::clearDelay:
        Copy(input, output);
        // The dry signal passes while the delay memory is cleared chunk by chunk.
        ClearDelayStep();
        break;
    case State::init:
        // This block stays dry; the fade-in starts next block from crossfadeLevel 0.
        Copy(input, output);
        InitialiseDsp();
        state = State::dryToWet;
        break;
    case State::dryToWet:
    {
        StereoBlock faded;
        // The DSP gets a ramped copy of the input instead of a step, and its output is then mixed
        // against the dry input toward fully wet.
        FadeInInput(input, faded);
        RunDsp(context, faded, output);
        Crossfade(1.0, input, output);
        // The level only approaches 1, so it ends at the threshold and is set to exactly 1.
        if (static_cast<float>(crossfadeLevel) >= fadeInEnd)
        {
            state = State::on;
            crossfadeLevel = 1.0;
        }
        break;
    }
    case State::on:
        RunDsp(context, input, output);
        break;
    case State::wetToDry:
        // The DSP keeps running on the full input while the mix goes back to dry, so its tail
        // fades out instead of being cut.
        RunDsp(context, input, output);
        Crossfade(0.0, input, output);
        // Below the threshold the DSP object is destroyed and the slot is "Off", with hard bypass
        // as it was.
        if (static_cast<float>(crossfadeLevel) <= fadeOutEnd)
            ResetToOff();
        break;
    }
}

//==============================================================================
void EffectDspBlock::SelectAlgorithm(const EffectSlotControlBlock& slotControl)
{
    EffectAlgorithmBase* chosen = AlgorithmAt(slotControl.algorithmIndex);
    algorithmListIndex = slotControl.algorithmIndex;
    // A negative requirement counts as none. When the work area is too small, algorithm 0 runs
    // instead while dspAlgorithmIndex still records the request.
    if (workAreaSize < static_cast<size_t>(std::max(chosen->GetRequiredWorkMemory(), 0)))
    {
        chosen = AlgorithmAt(0);
        algorithmListIndex = 0;
    }

    DestroyDsp();
    // Zeroed before construction when the algorithm asks for it.
    if (chosen->ClearsStateArea())
        std::memset(dspStorage, 0, sizeof(dspStorage));
    algorithm = chosen;
    dsp = chosen->ConstructDsp(dspStorage);
    // The request's index even when "Off" stands in, so that the slot does not retry while the
    // request stands.
    dspAlgorithmIndex = slotControl.algorithmIndex;

    const int32_t samples = chosen->GetRequiredWorkMemory();
    // With nothing to clear, the slot goes straight to "Init".
    if (chosen->ClearsDelayMemory() && samples > 0)
        StartClearDelay(samples);
    else
        state = State::init;
}

void EffectDspBlock::StartClearDelay(int32_t samples)
{
    state = State::clearDelay;
    float* position = workArea;
    // Single samples up to an 8-byte boundary at the start and down to a multiple of four at the
    // end, so that each block clears aligned groups of four.
    while (reinterpret_cast<uintptr_t>(position) % 8 != 0 && samples > 0)
    {
        *position++ = 0.0f;
        --samples;
    }
    // From an aligned start, 4099 samples zero 4098, 4097 and 4096 here, leaving 4096 for
    // ClearDelayStep: two blocks of 2048.
    while (samples % 4 != 0)
    {
        position[samples - 1] = 0.0f;
        --samples;
    }
    clearPosition = position;
    samplesToClear = samples;
}

void EffectDspBlock::ClearDelayStep()
{
    // The last chunk may be short; when head and tail took every sample, the first step goes to
    // "Init".
    const int32_t count = std::min(samplesToClear, clearSamplesPerBlock);
    if (count > 0)
    {
        std::memset(clearPosition, 0, static_cast<size_t>(count) * sizeof(float));
        clearPosition += count;
        samplesToClear -= count;
    }
    if (samplesToClear <= 0)
        state = State::init;
}

void EffectDspBlock::InitialiseDsp()
{
    // Without a DSP object nothing is initialised; the state still moves on to "DryToWet".
    if (dsp == nullptr)
        return;
    // The snapshot taken this block, so the initial gains are the model's current ones; 0 without
    // a parameter object.
    const EffectBaseAudioRateParams* params = control.params;
    dsp->initialWetGain = params != nullptr ? params->wetGain : 0.0;
    dsp->initialDryGain = params != nullptr ? params->dryGain : 0.0;
    dsp->Initialise(*this);
}

void EffectDspBlock::RunDsp(EngineContext* context, const StereoBlock& input, StereoBlock& output)
{
    // An algorithm without a DSP object passes its input, as "Off" does.
    if (dsp != nullptr)
        dsp->Process(context, *this, input, output);
    else
        Copy(input, output);
}

void EffectDspBlock::FadeInInput(const StereoBlock& input, StereoBlock& faded) const
{
    // The level runs ahead as Crossfade will move it, without being kept.
    double level = crossfadeLevel;
    // The same per-frame gains that Crossfade computes this block from crossfadeLevel, so the
    // DSP's input ramps in step with the wet mix.
    for (int32_t frame = 0; frame < numFrames; ++frame)
    {
        // From 0, frame 1 gets 1/256 (about 0.0039) and frame 2 about 0.0078; after n frames the
        // gain is 1 - (255/256)^n.
        level += (1.0 - level) / fadeTimeConstant;
        const auto gain = static_cast<float>(level);
        faded.frames[frame][0] = input.frames[frame][0] * gain;
        faded.frames[frame][1] = input.frames[frame][1] * gain;
    }
}

void EffectDspBlock::Crossfade(double target, const StereoBlock& dry, StereoBlock& output)
{
    double level = crossfadeLevel;
    for (int32_t frame = 0; frame < numFrames; ++frame)
    {
        // One-pole step per frame toward the target with a 256-frame time constant, so the gain
        // never jumps between frames.
        level += (target - level) / fadeTimeConstant;
        const auto gain = static_cast<float>(level);
        for (int32_t channel = 0; channel < 2; ++channel)
        {
            const float drySample = dry.frames[frame][channel];
            // Equals gain * wet + (1 - gain) * dry; the DSP output in output is replaced by the
            // mix.
            output.frames[frame][channel] = gain * (output.frames[frame][channel] - drySample) + drySample;
        }
    }
    // Kept so that the next block carries on the curve from here.
    crossfadeLevel = level;
}

} // namespace Corvane
