/*
 * Builds and tears down the algorithm objects that effect slots hold in fixed in-place storage, so
 * changing algorithms never allocates. Prepare copies the rack and block number from the model's
 * control block and selects the algorithm. It rebuilds the DSP object only when that algorithm
 * differs from the one the DSP was built for, then clears hard bypass. Every object lives in byte
 * storage, so it is ended by an explicit destructor call, never by delete.
 */
#include "Engine/EffectSlotDsp.h"

#include "Parameter/Descriptors/Effect/EffectAlgorithmManager.h"

namespace Corvane
{

EffectSlotControlBlock::~EffectSlotControlBlock()
{
    // The parameter object was built in place inside paramsStorage, so only its destructor runs;
    // the storage belongs to the block.
    if (params != nullptr)
        params->~EffectBaseAudioRateParams();
}

void EffectSlotControlBlock::SetAlgorithm(int32_t index)
{
    if (index == algorithmIndex && params != nullptr)
        return;
    // Looked up first: a bad index leaves the block as it was.
    EffectAlgorithmBase* algorithm = EffectAlgorithmManager::GetInstance()->GetEntry(index).algorithm.get();
    if (params != nullptr)
        params->~EffectBaseAudioRateParams();
    // A null algorithm entry leaves params null, so a later call with the same index rebuilds
    // instead of returning early.
    params = algorithm != nullptr ? algorithm->ConstructAudioRateParams(paramsStorage) : nullptr;
    algorithmIndex = index;
}

//==============================================================================
EffectDspBlock::EffectDspBlock(int32_t number)
    : workArea(work)
    , slotNumber(number)
{
    control.SetAlgorithm(0);
}

EffectDspBlock::~EffectDspBlock()
{
    Reset();
}

void EffectDspBlock::Reset()
{
    if (dsp != nullptr)
        dsp->~EffectDspBase();
    dsp = nullptr;
    dspAlgorithmIndex = -1;
    flags |= hardBypassFlag;
}

void EffectDspBlock::Prepare(const EffectSlotControlBlock& slotControl)
{
    control.blockNumber = slotControl.blockNumber;
    control.rackId = slotControl.rackId;
    // A slot with no algorithm yet (-1) runs algorithm 0.
    control.SetAlgorithm(slotControl.algorithmIndex >= 0 ? slotControl.algorithmIndex : 0);
    // Compared with dspAlgorithmIndex, not the control's old index, because SetAlgorithm above has
    // already overwritten control.algorithmIndex.
    if (dspAlgorithmIndex != control.algorithmIndex)
    {
        Reset();
        EffectAlgorithmBase* algorithm =
            EffectAlgorithmManager::GetInstance()->GetEntry(control.algorithmIndex).algorithm.get();
        dsp = algorithm != nullptr ? algorithm->ConstructDsp(dspStorage) : nullptr;
        dspAlgorithmIndex = control.algorithmIndex;
    }
    flags &= ~hardBypassFlag;
}

EffectDspBase* EffectDspBlock::GetDspFor(int32_t algorithmIndex) const
{
    return algorithmIndex == dspAlgorithmIndex ? dsp : nullptr;
}

} // namespace Corvane
