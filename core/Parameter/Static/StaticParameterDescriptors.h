#pragma once

#include <cstdint>
#include <memory>

namespace Corvane
{

struct ArpeggiatorDescriptors;
struct MeterDescriptors;
struct ModulationProcessorDescriptors;
struct ModulatorDescriptors;
struct PerformanceDescriptors;
struct ProgramDescriptors;
struct SharedDescriptors;
struct StepDescriptors;
struct StepGeneratorDescriptors;
struct SystemSettingDescriptors;
struct TempoDescriptors;
struct VoiceDescriptors;

/** The instrument's fixed parameter vocabulary: every static descriptor, grouped by the area that
    owns it.

    All groups are built together, in one fixed order, by the first call of Get (which start-up makes
    before the entry function runs), so every descriptor takes the same id in every run whichever
    unit asks first. They live until exit and are destroyed in the reverse order.
*/
class StaticParameterDescriptors
{
public:
    /** The descriptors, built on first use. */
    static StaticParameterDescriptors& Get();

    ~StaticParameterDescriptors();

    /** The id of the first static descriptor and the id after the last one (intensity descriptors
        included): the static descriptors hold exactly the ids in between.
    */
    int64_t GetFirstId() const { return firstId; }
    int64_t GetEndId() const { return endId; }

    SharedDescriptors& GetShared() { return *shared; }
    PerformanceDescriptors& GetPerformance() { return *performance; }
    ProgramDescriptors& GetProgram() { return *program; }
    ArpeggiatorDescriptors& GetArpeggiator() { return *arpeggiator; }
    ModulatorDescriptors& GetModulators() { return *modulators; }
    TempoDescriptors& GetTempo() { return *tempo; }
    StepGeneratorDescriptors& GetStepGenerator() { return *stepGenerator; }
    StepDescriptors& GetSteps() { return *steps; }
    ModulationProcessorDescriptors& GetModulationProcessor() { return *modulationProcessor; }
    VoiceDescriptors& GetVoice() { return *voice; }
    SystemSettingDescriptors& GetSystemSettings() { return *systemSettings; }
    MeterDescriptors& GetMeters() { return *meters; }

private:
    StaticParameterDescriptors();

    int64_t firstId = 0;
    std::unique_ptr<SharedDescriptors> shared;
    std::unique_ptr<PerformanceDescriptors> performance;
    std::unique_ptr<ProgramDescriptors> program;
    std::unique_ptr<ArpeggiatorDescriptors> arpeggiator;
    std::unique_ptr<ModulatorDescriptors> modulators;
    std::unique_ptr<TempoDescriptors> tempo;
    std::unique_ptr<StepGeneratorDescriptors> stepGenerator;
    std::unique_ptr<StepDescriptors> steps;
    std::unique_ptr<ModulationProcessorDescriptors> modulationProcessor;
    std::unique_ptr<VoiceDescriptors> voice;
    std::unique_ptr<SystemSettingDescriptors> systemSettings;
    std::unique_ptr<MeterDescriptors> meters;
    int64_t endId = 0;

    StaticParameterDescriptors(const StaticParameterDescriptors&) = delete;
    StaticParameterDescriptors& operator=(const StaticParameterDescriptors&) = delete;
};

} // namespace Corvane
