/*
 * Builds the full modulation on top of the base routing: a second selector whose source scales the
 * intensity, and a free note text. Both are added as parameters in the constructor, next to the
 * base's "Source" and "Intensity". GetIntensity uses the second source only when it is not Off.
 * Writing and reading go through the base routines first and then handle the second selector and
 * the notes, in that order.
 */
#include "SubRate/Modulation/Routing/Modulation.h"

#include "Parameter/Signal/ModulationSourceIds.h"
#include "Parameter/StringParameterDescriptor.h"

namespace Corvane
{

// The context comes from the target's modulation scope; a null target leaves the modulation with a
// null context.
Modulation::Modulation(const char* modulationName, ServerObject* target)
    : StorableServerObject(modulationName, target, target != nullptr ? target->GetModulationScope() : nullptr,
                           -1)
    , intensityModSource(GetModulationContext(), -1)
{
    // The intensity-modulation source starts at Off, so a new modulation scales only by its plain
    // multiplier.
    AddParameter(intensityModSource, "Intensity Mod Source", intensityModSource.GetSourceDescriptor(),
                 Value(ModulationSourceIds::off));
    AddParameter(notes, "Notes", GetNotesDescriptor(), Value(std::string()));
}

ParameterDescriptor* Modulation::GetNotesDescriptor()
{
    // A function-local static built on the first call and shared by every modulation's notes
    // parameter.
    static StringParameterDescriptor descriptor("Modulation Note", 256);
    return &descriptor;
}

FloatLanes Modulation::GetIntensity(ServerObject* target, const ModulationSourceData* data)
{
    const FloatLanes multiplier = ModulationBase::GetIntensity(target, data);
    // When the source is Off, the lookup is skipped and the plain multiplier is returned on all
    // lanes.
    if (intensityModSource.GetSourceId() == ModulationSourceIds::off)
        return multiplier;
    // SourceAmount multiplies the second source's value by the multiplier lane by lane, and gives
    // zero lanes when the source does not resolve.
    return SourceAmount(intensityModSource, data, multiplier);
}

ModulationSourceSelector* Modulation::GetIntensityModSourceSelector()
{
    return &intensityModSource;
}

void Modulation::WriteToMessage(ZelmProtocolMessage::Modulation& message)
{
    WriteBaseToMessage(message);
    intensityModSource.WriteToMessage(*message.mutable_intensity_mod_source());
    // The output index is copied from the just-written selector message into its own field, so a
    // reader using that fallback field gets the same index.
    message.set_intensity_mod_source_output_index(message.intensity_mod_source().output_index());
    const Value text = notes.GetValue();
    message.set_notes(text.GetText());
}

void Modulation::ReadFromMessage(const ZelmProtocolMessage::Modulation& message)
{
    ReadBaseFromMessage(message);
    // The fallback output index is passed along with the selector message, matching what
    // WriteToMessage stores.
    intensityModSource.ReadFromMessage(message.intensity_mod_source(),
                                       message.intensity_mod_source_output_index());
    // The note is set in direct change mode.
    notes.SetValue(Value(message.notes()), directChangeMode);
}

} // namespace Corvane
