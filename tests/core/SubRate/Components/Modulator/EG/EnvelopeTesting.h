#pragma once

// What the envelope tests drive envelopes with: a voice vector of four test voices, a trigger source
// whose four lanes the test sets, the program's envelope macros as a double, and a block of state
// built in a modulator buffer.

#include "ModelTesting.h"
#include "ModulationDataTesting.h"
#include "ObjectValueTesting.h"

#include "Engine/Voices/SoundingVoiceVector.h"
#include "SubRate/Components/Modulator/EG/EGBase.h"
#include "SubRate/Modulation/Macros/EnvelopeMacroModifiers.h"
#include "SubRate/Modulation/Modulators/ModulatorBase.h"
#include "SubRate/Modulation/Modulators/Voice.h"

#include <array>

namespace EnvelopeTesting
{

using namespace Corvane;
using namespace ModelTesting;
using namespace ModulationDataTesting;

/** "Random 1 Unipolar": a global source that reads the first random row of the data's lane block,
    so that a test sets each lane's trigger source there.
*/
constexpr int32_t laneSourceId = 313;

/** The program's envelope macros, as values the test sets. */
class TestMacros : public EnvelopeMacroModifiers
{
public:
    float GetEnvelopeMacroValue(Macro macro, bool previous) const override
    {
        return (previous ? previousValues : values)[static_cast<size_t>(macro)];
    }

    std::array<float, 4> values{};
    std::array<float, 4> previousValues{};
};

class TestVoiceVector;

class TestVoice : public Voice
{
public:
    ModulationSourceData* GetVoiceVector() override;
    uint8_t GetVariationKey() const override { return variationKey; }
    int32_t GetLane() const override { return lane; }
    int32_t GetStartMode() const override { return startMode; }
    bool IsNoteInKeyZone() const override { return inKeyZone; }

    TestVoiceVector* vector = nullptr;
    int32_t lane = 0;
    int32_t startMode = 0;
    bool inKeyZone = true;
    uint8_t variationKey = 0;
};

/** Four voices in one vector; a lane can be left without a voice. */
class TestVoiceVector : public SoundingVoiceVector
{
public:
    TestVoiceVector()
    {
        for (int32_t lane = 0; lane < numLanes; ++lane)
        {
            voices[static_cast<size_t>(lane)].vector = this;
            voices[static_cast<size_t>(lane)].lane = lane;
        }
    }

    Voice* GetVoice(int32_t lane) const override
    {
        return present[static_cast<size_t>(lane & 3)]
                   ? const_cast<TestVoice*>(&voices[static_cast<size_t>(lane & 3)])
                   : nullptr;
    }
    const LaneBlock* GetLaneBlock() const override { return &block; }
    const EnvelopeMacroModifiers* GetMacroModifiers() const override { return macros; }
    bool UsesPreviousMacroValues() const override { return previousMacros; }
    float GetEnvelopeVariationAmount() const override { return envelopeVariation; }

    TestVoice& operator[](int32_t lane) { return voices[static_cast<size_t>(lane)]; }

    std::array<TestVoice, numLanes> voices;
    std::array<bool, numLanes> present{true, true, true, true};
    LaneBlock block;
    const EnvelopeMacroModifiers* macros = nullptr;
    bool previousMacros = false;
    float envelopeVariation = 0.0f;
};

inline ModulationSourceData* TestVoice::GetVoiceVector()
{
    return vector;
}

/** A modulator's state in its buffer, as a slot keeps it. */
template <typename Params> class StateBuffer
{
public:
    explicit StateBuffer(ModulatorBase& modulator)
        : state(static_cast<Params*>(modulator.ConstructSubRateParams(buffer)))
    {
    }
    ~StateBuffer() { state->~Params(); }

    Params* operator->() const { return state; }
    Params* get() const { return state; }

private:
    alignas(std::max_align_t) unsigned char buffer[ModulatorBaseSubRateParams::bufferSize];
    Params* state;
};

constexpr IntLanes allLanes{-1, -1, -1, -1};

/** The four stage times of an envelope, in ticks. */
inline void SetTimes(EGBase& envelope, int32_t attack, int32_t decay, int32_t slope, int32_t release)
{
    const int32_t times[] = {attack, decay, slope, release};
    for (int32_t record = 0; record < 4; ++record)
        ObjectTesting::Set(envelope.GetStageRecord(record).time, times[record]);
}

} // namespace EnvelopeTesting
