/*
 * MacroPerformance owns its macros in a vector, and the macro at index i serves modulation source
 * id 259 + i, which is how FindModulationSource finds it. AddMacro appends a macro, attaches it as
 * a child and names it by its index. RemoveMacro clears the macro's selectors, erases it and
 * renumbers the macros behind it, so the ids stay contiguous from 259. Every macro shares one set
 * of function-local static descriptors, built on the first call.
 */
#pragma once

// Performances that hold assignable macros as modulation sources 259 and up, with the descriptors
// the macros take.

#include "ModelTesting.h"

#include "Parameter/Conversion/ParameterStorageConverter.h"
#include "Parameter/FixedStringListParameterDescriptor.h"
#include "Parameter/ScaledValueParameterDescriptor.h"
#include "Parameter/StringParameterDescriptor.h"
#include "SubRate/Modulation/Macros/AssignableMacroParameterModulation.h"

#include <memory>
#include <vector>

namespace MacroTesting
{

using namespace Corvane;
using namespace ModelTesting;

inline const AssignableMacroParameterModulation::Descriptors& MacroDescriptors()
{
    static PercentTenthsParameterDescriptor signedValue("PercentTenths Signed", -100.0f, 100.0f, true);
    static PercentTenthsParameterDescriptor unsignedValue("PercentTenths Unsigned", 0.0f, 100.0f, true);
    static const char* const typeNames[] = {"Continuous (-/+)", "Continuous (+)", "Switch (-/+)",
                                            "Switch (0/+)"};
    static const TableMappingStorageConverter<4> typeCodes({0, 3, 2, 1});
    static FixedStringListParameterDescriptor type("Assignable Macro Type", typeNames, 4, &typeCodes, false);
    static NameStringParameterDescriptor name("Name String");
    static const AssignableMacroParameterModulation::Descriptors descriptors{&signedValue, &unsignedValue,
                                                                             &type, &name};
    return descriptors;
}

/** A performance whose macros serve ids 259 and up, and which holds selectors of its own. */
class MacroPerformance : public TestPerformance
{
public:
    explicit MacroPerformance(EngineContext* engine)
        : TestPerformance(engine)
    {
    }

    ~MacroPerformance() override
    {
        // Removing from the back means no macro needs renumbering, and each macro's selectors are
        // cleared before it is destroyed.
        while (!macros.empty())
            RemoveMacro(static_cast<int32_t>(macros.size()) - 1);
    }

    ModulationSource* FindModulationSource(int32_t sourceId) override
    {
        // For example, id 261 gives index 2 and is served only while there are at least three
        // macros. Ids below 259 give a negative index and return nullptr.
        const int32_t index = sourceId - 259;
        return index >= 0 && index < static_cast<int32_t>(macros.size())
                   ? macros[static_cast<size_t>(index)].get()
                   : nullptr;
    }

    PerformanceAssignableMacroParameterModulation& AddMacro()
    {
        // The size is read before push_back, so it equals the new macro's position, which its
        // default name uses.
        const auto index = static_cast<int32_t>(macros.size());
        macros.push_back(std::make_unique<PerformanceAssignableMacroParameterModulation>("Macro", this,
                                                                                         MacroDescriptors()));
        AddChild(macros.back().get());
        macros.back()->SetDefaultName(index);
        return *macros.back();
    }

    /** As the owner's list does: switch the macro's selectors off, then renumber those behind. */
    void RemoveMacro(int32_t index)
    {
        // Selectors are cleared while the macro still exists, because erase destroys it through
        // its unique_ptr. The index must lie between 0 and size - 1.
        macros[static_cast<size_t>(index)]->ClearSelectors();
        macros.erase(macros.begin() + index);
        // For example, erasing index 1 of three moves the last macro to index 1, and it is
        // renumbered to serve id 260.
        for (size_t i = static_cast<size_t>(index); i < macros.size(); ++i)
            macros[i]->RenumberSource(259, static_cast<int32_t>(i));
    }

    std::vector<std::unique_ptr<PerformanceAssignableMacroParameterModulation>> macros;
};

} // namespace MacroTesting
