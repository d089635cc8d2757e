#pragma once

#include "Bank/Program/Macros/MacroParameterModulationSource.h"
#include "Bank/ProgramMacroModifiers.pb.h"
#include "Object/Storable/StorableServerObject.h"
#include "SubRate/Modulation/Macros/AssignableMacroParameterModulationList.h"
#include "SubRate/Modulation/Macros/EnvelopeMacroModifiers.h"

#include <array>
#include <cstdint>

namespace Corvane
{

class ModulationContext;
class ModulationSource;
class ModulationSourceData;

/** "Macro Modifiers" of a program: up to nine built-in macros in three groups (envelope, filter,
    pitch LFO), each group present only when the product asks for it, and the list "Assignable" of
    up to 32 assignable macros. Every macro is a modulation source of the program's context: the
    built-in ones are sources 271 to 279, assignable macro i is source 280 + i.

    All nine built-in macros exist; only those of the enabled groups are children, are stored and
    serve as sources. The product is asked again at every write, read, lookup and update.

    The envelopes of the program's voices read the envelope group through EnvelopeMacroModifiers.
*/
class ProgramMacroModifiers
    : public StorableServerObject<ZelmProtocolMessage::ProgramMacroModifiers, ServerObject, false>,
      public EnvelopeMacroModifiers
{
public:
    using AssignableList = AssignableMacroParameterModulationList<ProgramAssignableMacroParameterModulation>;

    /** The built-in macros, in child order. */
    enum class BuiltIn : int32_t
    {
        attack,
        decay,
        sustain,
        release,
        filterCutoff,
        filterResonance,
        filterEgIntensity,
        pitchLfoIntensity,
        pitchLfoFrequency
    };

    static constexpr int32_t numBuiltIns = 9;
    static constexpr int32_t firstBuiltInSourceId = 271;

    /** The macros serve as sources of the owner context. */
    explicit ProgramMacroModifiers(ModulationContext* ownerContext);

    //==============================================================================
    /** The macro that serves a source id from 271 to 311, or null: a built-in macro only while its
        group is enabled, an assignable one only from the product's first active assignable macro
        on. Null for every id without a product.
    */
    ModulationSource* FindMacroSource(int32_t sourceId);

    /** Takes the value of every enabled built-in macro (filter, envelope, then pitch-LFO group),
        then, unless the assignable list is paused, of each active assignable macro. Once per block,
        before the modulations read the macros.
    */
    void UpdateMacroValues(const ModulationSourceData* voices);

    /** The envelope group's values as the program's envelopes read them: -1 to 1. */
    float GetEnvelopeMacroValue(Macro macro, bool previous) const override;

    //==============================================================================
    void WriteToMessage(ZelmProtocolMessage::ProgramMacroModifiers& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::ProgramMacroModifiers& message) override;

    MacroParameterModulationSource& GetBuiltIn(BuiltIn macro);
    AssignableList& GetAssignableMacros() { return assignable; }

private:
    /** What the product enables now. */
    struct Groups
    {
        bool envelope = false;
        bool filter = false;
        bool pitchLfo = false;
        int32_t firstAssignable = 0;
        bool hasProduct = false;

        bool IsEnabled(BuiltIn macro) const;
    };

    static Groups GetProductGroups();

    void UpdateBuiltIn(const Groups& groups, BuiltIn macro, const ModulationSourceData* voices);

    std::array<MacroParameterModulationSource, numBuiltIns> builtIns;
    AssignableList assignable;
};

} // namespace Corvane
