/*
 * Builds a program's macro modifiers: nine built-in macro parameters, each also a modulation
 * source, plus a list of assignable macros. A table in child order gives each built-in its name
 * and its message field accessors, so construction, writing and reading all walk the same index.
 * Which built-ins take part is asked of the current product through GetProductGroups at
 * construction and again at every lookup, update, write and read. A built-in outside the enabled
 * groups is still initialised, but it is not a child and is not stored, found or updated. The
 * envelope group is also read through the EnvelopeMacroModifiers interface.
 */
#include "Bank/Program/Macros/ProgramMacroModifiers.h"

#include "Object/Product/ProductBase.h"
#include "Parameter/Static/SharedDescriptors.h"

#include <algorithm>

namespace Corvane
{

namespace
{

using MacroModifiersMessage = ZelmProtocolMessage::ProgramMacroModifiers;
using FloatMessage = ZelmProtocolMessage::FloatParameter;

/** A built-in macro: its name and its field. */
struct BuiltInEntry
{
    const char* name;
    // Member pointer to the generated mutable accessor, used when writing.
    FloatMessage* (MacroModifiersMessage::*mutableField)();
    // Member pointer to the generated const accessor, used when reading.
    const FloatMessage& (MacroModifiersMessage::*field)() const;
};

// In child order (ProgramMacroModifiers::BuiltIn).
const BuiltInEntry builtInEntries[ProgramMacroModifiers::numBuiltIns] = {
    {"Attack", &MacroModifiersMessage::mutable_eg_attack_time_signed_percent,
     &MacroModifiersMessage::eg_attack_time_signed_percent},
    {"Decay", &MacroModifiersMessage::mutable_eg_decay_time_signed_percent,
     &MacroModifiersMessage::eg_decay_time_signed_percent},
    {"Sustain", &MacroModifiersMessage::mutable_eg_sustain_level_signed_percent,
     &MacroModifiersMessage::eg_sustain_level_signed_percent},
    {"Release", &MacroModifiersMessage::mutable_eg_release_time_signed_percent,
     &MacroModifiersMessage::eg_release_time_signed_percent},
    {"Filter Cutoff", &MacroModifiersMessage::mutable_filter_frequency_signed_percent,
     &MacroModifiersMessage::filter_frequency_signed_percent},
    {"Filter Resonance", &MacroModifiersMessage::mutable_filter_resonance_signed_percent,
     &MacroModifiersMessage::filter_resonance_signed_percent},
    {"Filter EG Intensity", &MacroModifiersMessage::mutable_filter_eg_intensity_signed_percent,
     &MacroModifiersMessage::filter_eg_intensity_signed_percent},
    {"Pitch LFO Intensity", &MacroModifiersMessage::mutable_pitch_lfo_intensity_signed_percent,
     &MacroModifiersMessage::pitch_lfo_intensity_signed_percent},
    {"Pitch LFO Frequency", &MacroModifiersMessage::mutable_pitch_lfo_frequency_signed_percent,
     &MacroModifiersMessage::pitch_lfo_frequency_signed_percent},
};

// Index of a built-in in builtIns and builtInEntries: the enum's value, from attack 0 to
// pitchLfoFrequency 8.
constexpr size_t MacroIndex(ProgramMacroModifiers::BuiltIn macro)
{
    return static_cast<size_t>(macro);
}

// The envelopes name their macros by the envelope group's place among the built-in macros.
static_assert(static_cast<int32_t>(EnvelopeMacroModifiers::Macro::attack) ==
              static_cast<int32_t>(ProgramMacroModifiers::BuiltIn::attack));
// Both ends of the envelope group are checked because GetEnvelopeMacroValue indexes builtIns
// directly by the envelope Macro value.
static_assert(static_cast<int32_t>(EnvelopeMacroModifiers::Macro::release) ==
              static_cast<int32_t>(ProgramMacroModifiers::BuiltIn::release));

} // namespace

//==============================================================================
bool ProgramMacroModifiers::Groups::IsEnabled(BuiltIn macro) const
{
    // Each built-in maps to one group flag; a value outside the enum falls through to false.
    switch (macro)
    {
    case BuiltIn::attack:
    case BuiltIn::decay:
    case BuiltIn::sustain:
    case BuiltIn::release:
        return envelope;
    case BuiltIn::filterCutoff:
    case BuiltIn::filterResonance:
    case BuiltIn::filterEgIntensity:
        return filter;
    case BuiltIn::pitchLfoIntensity:
    case BuiltIn::pitchLfoFrequency:
        return pitchLfo;
    }
    return false;
}

ProgramMacroModifiers::Groups ProgramMacroModifiers::GetProductGroups()
{
    // Without a current product every group stays off, firstAssignable stays 0 and hasProduct
    // stays false.
    Groups groups;
    if (const ProductBase* product = ProductBase::GetCurrentProduct())
    {
        groups.envelope = product->HasEnvelopeMacroModifiers();
        groups.filter = product->HasFilterMacroModifiers();
        groups.pitchLfo = product->HasPitchLfoMacroModifiers();
        // A negative first active assignable index is clamped, e.g. -1 becomes 0, so the loops
        // start at the list's first macro.
        groups.firstAssignable = std::max(product->GetFirstActiveAssignableMacro(), 0);
        groups.hasProduct = true;
    }
    return groups;
}

//==============================================================================
ProgramMacroModifiers::ProgramMacroModifiers(ModulationContext* ownerContext)
    : StorableServerObject("Macro Modifiers")
    , assignable(ownerContext)
{
    const Groups groups = GetProductGroups();
    // All nine share the signed tenths-of-a-percent descriptor and start at 0.
    ParameterDescriptor* descriptor = &SharedDescriptors::Get().percentTenthsSigned;
    for (int32_t i = 0; i < numBuiltIns; ++i)
    {
        const auto macro = static_cast<BuiltIn>(i);
        MacroParameterModulationSource& parameter = GetBuiltIn(macro);
        // Every macro is complete, so that a source handed out earlier never reads a bare one.
        parameter.Initialise(builtInEntries[i].name, descriptor, Value(0), 1);
        // Only enabled groups become children; the others stay out of the tree but remain valid
        // objects.
        if (groups.IsEnabled(macro))
            AddChild(&parameter);
    }
    assignable.SetName("Assignable");
    // The assignable list is added last, after the enabled built-ins.
    AddChild(&assignable);
}

MacroParameterModulationSource& ProgramMacroModifiers::GetBuiltIn(BuiltIn macro)
{
    return builtIns[MacroIndex(macro)];
}

//==============================================================================
ModulationSource* ProgramMacroModifiers::FindMacroSource(int32_t sourceId)
{
    // Asking at each lookup means a change of product takes effect without rebuilding the object.
    const Groups groups = GetProductGroups();
    if (!groups.hasProduct)
        return nullptr;

    // Example: source 274 gives built-in 3, release, and 271 gives attack. Ids below 271 come out
    // negative here, and later as negative indexes, which the firstAssignable check rejects.
    const int32_t builtIn = sourceId - firstBuiltInSourceId;
    if (builtIn >= 0 && builtIn < numBuiltIns)
    {
        const auto macro = static_cast<BuiltIn>(builtIn);
        return groups.IsEnabled(macro) ? &GetBuiltIn(macro) : nullptr;
    }

    // With the first assignable id of 280, id 285 asks for macro 5. It is returned only when
    // firstAssignable is at most 5 and the list has at least 6 children.
    const int32_t index = sourceId - ProgramAssignableMacroParameterModulation::firstSourceId;
    if (index < groups.firstAssignable || index >= assignable.GetNumChildren())
        return nullptr;
    return assignable.GetMacro(index);
}

void ProgramMacroModifiers::UpdateBuiltIn(const Groups& groups, BuiltIn macro,
                                          const ModulationSourceData* voices)
{
    if (groups.IsEnabled(macro))
        GetBuiltIn(macro).UpdateValue(voices);
}

void ProgramMacroModifiers::UpdateMacroValues(const ModulationSourceData* voices)
{
    const Groups groups = GetProductGroups();
    // A macro may follow another, so the order is fixed.
    for (BuiltIn macro : {BuiltIn::filterCutoff, BuiltIn::filterResonance, BuiltIn::filterEgIntensity,
                          BuiltIn::attack, BuiltIn::decay, BuiltIn::sustain, BuiltIn::release,
                          BuiltIn::pitchLfoFrequency, BuiltIn::pitchLfoIntensity})
        UpdateBuiltIn(groups, macro, voices);

    // A paused assignable list skips all assignable updates, while the built-ins above have
    // already been updated.
    if (assignable.GetPauseCount() != 0)
        return;
    const int32_t count = assignable.GetNumChildren();
    // Macros below firstAssignable are not updated, in line with FindMacroSource, which does not
    // hand them out.
    for (int32_t i = groups.firstAssignable; i < count; ++i)
        if (AssignableMacroParameterModulation* macro = assignable.GetMacro(i))
            macro->UpdateValue(voices);
}

float ProgramMacroModifiers::GetEnvelopeMacroValue(Macro macro, bool previous) const
{
    const MacroParameterModulationSource& source = builtIns[static_cast<size_t>(macro)];
    return previous ? source.GetPreviousValue() : source.GetLatestValue();
}

//==============================================================================
void ProgramMacroModifiers::WriteToMessage(ZelmProtocolMessage::ProgramMacroModifiers& message)
{
    const Groups groups = GetProductGroups();
    // Fields of disabled groups stay unset in the message.
    for (int32_t i = 0; i < numBuiltIns; ++i)
        if (groups.IsEnabled(static_cast<BuiltIn>(i)))
            builtIns[static_cast<size_t>(i)].CopyToFloatParameterMessage(
                *(message.*builtInEntries[i].mutableField)());
    // Cleared first so that the list writes into an empty repeated field.
    message.clear_assignable();
    assignable.WriteToMessages(*message.mutable_assignable());
}

void ProgramMacroModifiers::ReadFromMessage(const ZelmProtocolMessage::ProgramMacroModifiers& message)
{
    const Groups groups = GetProductGroups();
    // Fields of disabled groups are ignored, so those macros keep their current values.
    for (int32_t i = 0; i < numBuiltIns; ++i)
        if (groups.IsEnabled(static_cast<BuiltIn>(i)))
            builtIns[static_cast<size_t>(i)].CopyFromFloatParameterMessage(
                (message.*builtInEntries[i].field)());
    assignable.ReadFromMessages(message.assignable());
}

} // namespace Corvane
