/*
 * Runs the main output stage. Initialise takes the level array and the processor from the
 * subclass. The first ProcessBlock has the subclass fill the levels, seeds the processor's gain at
 * master times output level and starts it; each block then updates the levels and, when a main mix
 * is set, has the processor clear, render and scale it. A MIDI Master Volume becomes a factor
 * written into levels[0] through the engine thread, the thread that reads the levels in
 * ProcessBlock.
 */
#include "Bank/Mixer/MainOutputBase.h"

#include "Engine/EngineContext.h"
#include "MIDI/DeviceControlSysEx.h"
#include "MIDI/Message/MidiMessage.h"
#include "Object/Product/SystemPreferencesSource.h"

#include <new>

namespace Corvane
{

namespace
{

// Allocation and deletion must pass the same alignment, since the aligned operator delete[] has to
// match the aligned operator new[].
constexpr std::align_val_t levelsAlignment{64};

} // namespace

//==============================================================================
void MainOutputBase::OutputProcessor::Start(const float*) {}

void MainOutputBase::OutputProcessor::Process(EngineContext* engine, const float* blockLevels,
                                              MixerBusBuffer& buffer)
{
    buffer.ClearIfNeeded();
    Render(engine, blockLevels, buffer);
    // With neither flag set the rendered block goes out unscaled and the gain does not move.
    if (!applyGain && !respondsToMasterVolume)
        return;

    const double target =
        static_cast<double>(blockLevels[masterVolumeLevel]) * static_cast<double>(blockLevels[outputLevel]);
    for (auto& frame : buffer.frames)
    {
        // The gain persists across blocks, so the smoothing continues over block boundaries; from
        // 0 toward 1 the first frame gets about 0.0039.
        gain += (target - gain) * gainSmoothing;
        const auto factor = static_cast<float>(gain);
        frame[0] *= factor;
        frame[1] *= factor;
    }
}

//==============================================================================
void MainOutputBase::LevelsDeleter::operator()(float* block) const
{
    ::operator delete[](block, levelsAlignment);
}

MainOutputBase::Levels MainOutputBase::AllocateLevels(int32_t count)
{
    // A count of zero or less still allocates one float, so the array is never null.
    const size_t size = static_cast<size_t>(count > 0 ? count : 1);
    auto* memory = static_cast<float*>(::operator new[](size * sizeof(float), levelsAlignment));
    for (size_t i = 0; i < size; ++i)
        memory[i] = 0.0f;
    return Levels(memory);
}

//==============================================================================
MainOutputBase::MainOutputBase()
    : ServerObject("Main Output")
{
}

MainOutputBase::~MainOutputBase() = default;

void MainOutputBase::Initialise()
{
    levels = CreateLevels();
    processor = CreateProcessor();
}

void MainOutputBase::ProcessBlock()
{
    // Skips blocks before Initialise, or when the subclass returned no levels or processor.
    if (levels == nullptr || processor == nullptr)
        return;

    if (initialised == 0)
    {
        initialised = 1;
        InitialiseLevels(levels.get());
        // Seeding the gain at its target makes the first block start at full level instead of
        // fading in from 0.
        processor->gain =
            static_cast<double>(levels[masterVolumeLevel]) * static_cast<double>(levels[outputLevel]);
        processor->Start(levels.get());
    }
    UpdateLevels(levels.get());
    // Without a main mix the levels still update each block, but nothing is rendered.
    if (mainMix != nullptr)
        processor->Process(EngineContextOf(GetObjectTree()), levels.get(), *mainMix);
}

void MainOutputBase::ProcessBlock(MixerBusBuffer& blockMainMix)
{
    // The driver's output may differ from block to block.
    SetMainMixBuffer(&blockMainMix);
    ProcessBlock();
}

void MainOutputBase::HandleMidiMessage(const MidiMessage& message)
{
    if (levels == nullptr || processor == nullptr || !processor->respondsToMasterVolume)
        return;
    const int32_t volume = GetMasterVolume(message);
    if (volume < 0)
        return;

    // Squares the 14-bit volume: 16383 gives about 1.0, 8192 about 0.25.
    const auto factor = static_cast<float>(static_cast<double>(volume) * volume * masterVolumeScale);
    float* target = levels.get();
    // The lambda holds copies of the pointer and the factor, so it stays valid when it runs later
    // on the engine thread.
    const auto write = [target, factor] { target[masterVolumeLevel] = factor; };
    CallOnEngineThread(write);
}

int32_t MainOutputBase::GetMasterVolume(const MidiMessage& message)
{
    using SysEx = DeviceControlSysEx;
    const std::optional<SysEx> parsed = SysEx::Parse(message, SysEx::Length::exactly);
    if (!parsed || parsed->subId != SysEx::masterVolume)
        return -1;

    // Without preferences the global channel is its default, the first.
    EngineContext* context = EngineContextOf(GetObjectTree());
    SystemPreferencesSource* preferences =
        context != nullptr ? context->GetSystemPreferencesSource() : nullptr;
    const int32_t globalChannel = preferences != nullptr ? preferences->GetGlobalMidiChannel() : 0;
    return parsed->IsAddressedTo(globalChannel) ? parsed->value : -1;
}

} // namespace Corvane
