#pragma once

// Parameters inside a performance-like modulation context, for the parameter tests.

#include "ModelTesting.h"

#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Modulation/Routing/Modulation.h"
#include "SubRate/Modulation/Routing/ModulationMatrix.h"

#include <string>
#include <vector>

namespace ParameterTesting
{

using namespace ModelTesting;

/** A modulatable range of -64..63, as a filter cutoff offset. */
inline IntegerParameterDescriptor& CutoffDescriptor()
{
    static IntegerParameterDescriptor descriptor("Test Cutoff", -64, 63, true, true);
    return descriptor;
}

/** A plain range that cannot be modulated. */
inline IntegerParameterDescriptor& FixedDescriptor()
{
    static IntegerParameterDescriptor descriptor("Test Fixed", 0, 10, false, true);
    return descriptor;
}

/** A performance-like context holding parameters of the test's choice. */
class ParameterFixture
{
public:
    ParameterFixture() { root.AddChild(&performance); }

    /** Adds a modulation from a source id with an intensity and a note to a parameter. */
    static Modulation& AddModulation(ParameterBase& parameter, int32_t sourceId, int32_t intensity,
                                     const std::string& notes = {}, int32_t intensityModSource = 0)
    {
        const int32_t index = parameter.GetNumChildren();
        if (parameter.CreateChild(-1, 1, ServerObject::directChangeMode) != 1)
            throw std::runtime_error("no modulation created");
        Modulation& modulation = *parameter.GetModulation(index);
        modulation.GetSourceSelector().SetValue(Value(sourceId), ServerObject::directChangeMode);
        modulation.GetIntensityParameter().SetValue(Value(intensity), ServerObject::directChangeMode);
        modulation.GetIntensityModSourceSelector()->SetValue(Value(intensityModSource),
                                                             ServerObject::directChangeMode);
        modulation.GetNotesParameter().SetValue(Value(notes), ServerObject::directChangeMode);
        return modulation;
    }

    std::unique_ptr<EngineContext> context = MakeEngineContext();
    TestRoot root{context.get()};
    TestPerformance performance{context.get()};
};

} // namespace ParameterTesting
