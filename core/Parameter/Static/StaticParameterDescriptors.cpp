#include "Parameter/Static/StaticParameterDescriptors.h"

#include "Parameter/ServerParameterDescriptor.h"
#include "Parameter/Static/ArpeggiatorDescriptors.h"
#include "Parameter/Static/MeterDescriptors.h"
#include "Parameter/Static/ModulationProcessorDescriptors.h"
#include "Parameter/Static/ModulatorDescriptors.h"
#include "Parameter/Static/PerformanceDescriptors.h"
#include "Parameter/Static/ProgramDescriptors.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "Parameter/Static/StepDescriptors.h"
#include "Parameter/Static/StepGeneratorDescriptors.h"
#include "Parameter/Static/SystemSettingDescriptors.h"
#include "Parameter/Static/TempoDescriptors.h"
#include "Parameter/Static/VoiceDescriptors.h"

namespace Corvane
{

namespace
{

// Builds the descriptors before the entry function runs, so that they hold the lowest ids.
[[maybe_unused]] const bool builtAtStartUp = (StaticParameterDescriptors::Get(), true);

int64_t NextDescriptorId()
{
    ParameterDescriptorMap* map = ParameterDescriptorMap::GetInstance();
    return map != nullptr ? map->GetNextId() : 0;
}

} // namespace

StaticParameterDescriptors& StaticParameterDescriptors::Get()
{
    static StaticParameterDescriptors descriptors;
    return descriptors;
}

// The groups are built one after the other in this order, which fixes every id.
StaticParameterDescriptors::StaticParameterDescriptors()
    : firstId(NextDescriptorId())
    , shared(std::make_unique<SharedDescriptors>())
    , performance(std::make_unique<PerformanceDescriptors>())
    , program(std::make_unique<ProgramDescriptors>())
    , arpeggiator(std::make_unique<ArpeggiatorDescriptors>())
    , modulators(std::make_unique<ModulatorDescriptors>())
    , tempo(std::make_unique<TempoDescriptors>())
    , stepGenerator(std::make_unique<StepGeneratorDescriptors>())
    , steps(std::make_unique<StepDescriptors>())
    , modulationProcessor(std::make_unique<ModulationProcessorDescriptors>())
    , voice(std::make_unique<VoiceDescriptors>())
    , systemSettings(std::make_unique<SystemSettingDescriptors>())
    , meters(std::make_unique<MeterDescriptors>())
    , endId(NextDescriptorId())
{
}

// The groups go in reverse order of construction, as members do.
StaticParameterDescriptors::~StaticParameterDescriptors() = default;

} // namespace Corvane
