#pragma once

// Voice vectors and performances that modulation sources read, as plain settable fields, and the
// channel values of a test owner.

#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/PercentParameterDescriptor.h"
#include "SubRate/Modulation/ChannelValues/ChannelValues.h"
#include "SubRate/Modulation/Modulators/ModulatorTrigger.h"
#include "SubRate/Modulation/Routing/ModulationContext.h"
#include "SubRate/Modulation/Routing/ModulationSource.h"

#include <array>
#include <map>

namespace ModulationDataTesting
{

using namespace Corvane;

/** The channel values of a test owner: the real channel state, with the performance and the sounding
    note count that an owner would answer.
*/
class TestChannelValues : public ChannelValues
{
public:
    TestChannelValues(ObjectTree* context = nullptr, int32_t valueBankIndex = 0)
        : ChannelValues(context, valueBankIndex)
    {
    }

    const PerformanceData* GetPerformanceData() const override { return performance; }
    int32_t GetTrackSoundingNoteCount() const override { return soundingNotes; }

    const PerformanceData* performance = nullptr;
    int32_t soundingNotes = 0;
};

class FakePerformance : public ModulationSourceData::PerformanceData
{
public:
    const ChannelValues* GetChannelValues(bool second) const override
    {
        return second ? &channel[1] : &channel[0];
    }
    int32_t GetVoiceCount() const override { return voices; }
    float GetTempo(bool second) const override { return tempo[second ? 1 : 0]; }
    float GetVectorEgOutput(int32_t outputIndex) const override
    {
        return vectorEg[static_cast<size_t>(outputIndex)];
    }
    float GetPhysicsOutput(int32_t outputIndex) const override
    {
        return physics[static_cast<size_t>(outputIndex)];
    }
    int32_t GetClockIndex() const override { return clockIndex; }
    int64_t GetClockAdvance(int32_t index) const override
    {
        return clockAdvance[static_cast<size_t>(index & 1)];
    }

    std::array<TestChannelValues, 2> channel{{{nullptr, 0}, {nullptr, 1}}};
    int32_t voices = 0;
    std::array<float, 2> tempo{};
    std::array<float, 4> vectorEg{};
    std::array<float, 4> physics{};
    int32_t clockIndex = 0;
    std::array<int64_t, 2> clockAdvance{}; // MIDI clocks per block, 32.32
};

/** Four voices of a voice vector, with their lane block, channel and performance. */
class FakeVoices : public ModulationSourceData
{
public:
    /** The channel's context gives the system preferences. */
    explicit FakeVoices(ObjectTree* context = nullptr)
        : channel(context, 0)
    {
    }

    const LaneBlock* GetLaneBlock() const override { return &block; }
    const ChannelValues* GetChannelValues() const override { return &channel; }
    int32_t GetTrackSoundingNoteCount() const override { return soundingNotes; }
    int32_t GetPatchVoiceCount() const override { return patchVoices; }
    const PerformanceData* GetPerformanceData() const override { return performance; }
    FloatLanes GetKeyValues() const override { return keys; }
    IntLanes GetNoteNumbers() const override { return notes; }
    IntLanes GetVelocities() const override { return velocities; }
    IntLanes GetReleaseVelocities() const override { return releaseVelocities; }
    FloatLanes GetPolyPressures() const override { return polyPressures; }

    LaneBlock block;
    TestChannelValues channel;
    const PerformanceData* performance = nullptr;
    int32_t soundingNotes = 0;
    int32_t patchVoices = 0;
    FloatLanes keys{60, 60, 60, 60};
    IntLanes notes{60, 60, 60, 60};
    IntLanes velocities{};
    IntLanes releaseVelocities{};
    FloatLanes polyPressures{};
};

/** A source of a category, one output. */
class CategorySource : public ModulationSource
{
public:
    CategorySource(const char* sourceName, int32_t sourceCategory)
        : ModulationSource(sourceName)
        , category(sourceCategory)
    {
    }
    FloatLanes GetValue(const ModulationSourceData*, int32_t) override { return {0.5f, 0.5f, 0.5f, 0.5f}; }
    int32_t GetCategory() override { return category; }

private:
    int32_t category;
};

/** A context that serves the ids it is given. */
class ServingContext : public ModulationContext
{
public:
    ServingContext(ModulationContext* parent, const char* sourceName, int32_t lastId = defaultLastSourceId)
        : ModulationContext(nullptr, parent, sourceName, "Modulation Target Test")
        , last(lastId)
    {
    }

    ModulationSource* FindModulationSource(int32_t id) override
    {
        const auto entry = served.find(id);
        return entry != served.end() ? entry->second : nullptr;
    }
    int32_t GetLastModulationSourceId() override { return last; }

    std::map<int32_t, ModulationSource*> served;
    int32_t last;
};

/** The descriptors a trigger takes: an on/off switch and "Percent Signed". */
inline const ModulatorTrigger::Descriptors& TriggerDescriptors()
{
    static BoolParameterDescriptor enable("Bool Non-Modulatable", false);
    static PercentParameterDescriptor threshold("Percent Signed", -100, 100, true);
    static const ModulatorTrigger::Descriptors descriptors{&enable, &threshold};
    return descriptors;
}

} // namespace ModulationDataTesting
