#pragma once

// Stand-ins for what a program's settings meet above them: a product whose macro groups the test
// switches, and a program context that serves the program's macros as its modulation sources.

#include "ModelTesting.h"

#include "Bank/Program/Macros/ProgramMacroModifiers.h"

namespace ProgramTesting
{

using namespace Corvane;
using namespace ModelTesting;

/** A product with the program macro groups and the first active assignable macro the test sets. */
class MacroProduct : public TestProduct
{
public:
    MacroProduct(bool envelopeMacros, bool filterMacros, bool pitchLfoMacros, int32_t firstAssignable = 0)
        : envelope(envelopeMacros)
        , filter(filterMacros)
        , pitchLfo(pitchLfoMacros)
        , firstActiveAssignable(firstAssignable)
    {
    }

    bool HasEnvelopeMacroModifiers() const override { return envelope; }
    bool HasFilterMacroModifiers() const override { return filter; }
    bool HasPitchLfoMacroModifiers() const override { return pitchLfo; }
    int32_t GetFirstActiveAssignableMacro() const override { return firstActiveAssignable; }

    bool envelope;
    bool filter;
    bool pitchLfo;
    int32_t firstActiveAssignable;
};

/** Stands in for a program: a modulation context that owns the macro modifiers and answers its
    macro source ids with them.
*/
class ProgramContext : public TestPerformance
{
public:
    explicit ProgramContext(EngineContext* engine)
        : TestPerformance(engine, "Program")
        , modifiers(this)
    {
        AddChild(&modifiers);
    }

    ModulationSource* FindModulationSource(int32_t sourceId) override
    {
        return modifiers.FindMacroSource(sourceId);
    }

    ProgramMacroModifiers modifiers;
};

} // namespace ProgramTesting
