/*
 * Keeps the installed WaveSequencerVoices in one atomic pointer, so the voice model can install it
 * and audio code can read it; it is null until installed.
 */
#include "SubRate/Components/WaveSequencer/WaveSequencerVoices.h"

#include <atomic>

namespace Corvane
{

namespace
{
std::atomic<WaveSequencerVoices*> installedWaveSequencerVoices{nullptr};
}

WaveSequencerVoices* WaveSequencerVoices::GetInstance()
{
    return installedWaveSequencerVoices.load();
}

void WaveSequencerVoices::SetInstance(WaveSequencerVoices* voices)
{
    installedWaveSequencerVoices.store(voices);
}

} // namespace Corvane
